// Network identity of the machine: its network adapters with their IPv4 addresses and hardware
// addresses, the host name and the address it resolves to, and new random UUIDs. The install
// event report identifies the machine and the run with these.
//
// Adapters come from the kernel's interface list (getifaddrs), one adapter per interface, in
// interface-index order. The adapter type follows the numbers the installer knows: Ethernet 6,
// IEEE 802.11 71, loopback 24, PPP 23, tunnel 131, anything else 1. A wireless interface is an
// Ethernet-framed interface with /sys/class/net/<name>/wireless or .../phy80211; virtual
// Ethernet devices (bridges, veth) count as Ethernet, as they do on Windows.
//
// Tests that need a machine with particular adapters install a list of their own
// (testing::SetAdapters); the address-to-MAC lookup then answers from that list too.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class AdapterType : uint32_t {
  Other = 1,
  Ethernet = 6,
  Ppp = 23,
  Loopback = 24,
  Wireless = 71,
  Tunnel = 131,
};

struct NetAdapter {
  std::string name;
  AdapterType type = AdapterType::Other;
  std::array<uint8_t, 6> mac{};
  std::vector<std::string> ipv4;  // dotted addresses, in the order the kernel lists them
};

// Every adapter of the machine (or the test's list). Empty when the list cannot be read.
std::vector<NetAdapter> GetAdapters();

// The hardware address that belongs to an IPv4 address (dotted text): the adapter's own when the
// machine holds the address, else the kernel's neighbour table entry. False when the text is not
// an IPv4 address or no hardware address is known. Nothing is sent on the network.
bool GetMacForAddress(std::string_view ipv4, std::array<uint8_t, 6>& mac);

// The machine's host name; false when it cannot be read.
bool GetHostName(std::string& name);
// The first IPv4 address the name resolves to, as dotted text; false when it does not resolve.
bool ResolveIPv4(const std::string& name, std::string& address);

// A new random (version 4) UUID, laid out as Windows' UUID.
struct Uuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  std::array<uint8_t, 8> data4{};
};
// False when the kernel's random source cannot be read.
bool CreateUuid(Uuid& uuid);

namespace testing {
// Replaces the machine's adapters with this list until called with nothing.
void SetAdapters(std::optional<std::vector<NetAdapter>> adapters);
}  // namespace testing

}  // namespace platform
