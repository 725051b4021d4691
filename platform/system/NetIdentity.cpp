/*
 * Network identity for the host. GetAdapters lists interfaces from getifaddrs, merging all entries
 * of one interface by index. GetMacForAddress looks for an IPv4 address among those adapters and
 * then in the kernel's ARP table. Other functions give the host name, the first IPv4 address a
 * name resolves to, and random version-4 UUIDs. testing::SetAdapters swaps in a fixed adapter list
 * under fakeLock; while one is set, the neighbour table is never read.
 */
#include "platform/system/NetIdentity.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace platform {
namespace {

// Guards fakeAdapters, which SetAdapters writes and GetAdapters and GetMacForAddress read.
std::mutex fakeLock;
std::optional<std::vector<NetAdapter>> fakeAdapters;

bool HostPathExists(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0;
}

AdapterType TypeOf(const std::string& name, unsigned short hardwareType, unsigned flags) {
  // The loopback flag wins over the hardware type.
  if (flags & IFF_LOOPBACK) return AdapterType::Loopback;
  switch (hardwareType) {
    case ARPHRD_ETHER: {
      // Wireless cards often report Ethernet framing, so sysfs entries for wireless or phy80211
      // decide instead.
      const std::string sys = "/sys/class/net/" + name;
      if (HostPathExists(sys + "/wireless") || HostPathExists(sys + "/phy80211"))
        return AdapterType::Wireless;
      return AdapterType::Ethernet;
    }
    case ARPHRD_IEEE80211:
      return AdapterType::Wireless;
    case ARPHRD_LOOPBACK:
      return AdapterType::Loopback;
    case ARPHRD_PPP:
      return AdapterType::Ppp;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_NONE:  // tun devices, WireGuard
      return AdapterType::Tunnel;
    default:
      return AdapterType::Other;
  }
}

// One adapter per interface: the packet entry gives type and hardware address, the AF_INET
// entries the addresses.
std::vector<NetAdapter> ReadKernelAdapters() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  // Keyed by interface index so one interface's packet and address entries merge into one adapter;
  // the result comes out in index order.
  std::map<unsigned, NetAdapter> byIndex;
  std::map<std::string, unsigned> indexOf;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name || !entry->ifa_addr) continue;
    const std::string name = entry->ifa_name;
    unsigned index = if_nametoindex(entry->ifa_name);
    NetAdapter& adapter = byIndex[index];
    adapter.name = name;
    if (entry->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      adapter.type = TypeOf(name, link->sll_hatype, entry->ifa_flags);
      // Only 6-byte hardware addresses are copied; otherwise mac keeps the value it had.
      if (link->sll_halen == 6) std::copy_n(link->sll_addr, 6, adapter.mac.begin());
    } else if (entry->ifa_addr->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      // IPv6 and other families add nothing; an interface may collect several IPv4 addresses.
      if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text))) adapter.ipv4.push_back(text);
      // An interface without a packet entry (rare) still says whether it is the loopback.
      if ((entry->ifa_flags & IFF_LOOPBACK) != 0) adapter.type = AdapterType::Loopback;
    }
  }
  freeifaddrs(list);
  std::vector<NetAdapter> adapters;
  for (auto& [index, adapter] : byIndex) adapters.push_back(std::move(adapter));
  return adapters;
}

bool ParseMac(const std::string& text, std::array<uint8_t, 6>& mac) {
  unsigned bytes[6];
  char tail = 0;
  // %c catches trailing text. "aa:bb:cc:dd:ee:ff" converts 6 fields and passes, while
  // "aa:bb:cc:dd:ee:ffx" converts 7 and fails, as does any line with fewer than six fields.
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%c", &bytes[0], &bytes[1], &bytes[2],
                  &bytes[3], &bytes[4], &bytes[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i) {
    // %x accepts larger numbers, so a field such as 100 is rejected here.
    if (bytes[i] > 255) return false;
    mac[i] = static_cast<uint8_t>(bytes[i]);
  }
  return true;
}

// The kernel's neighbour table: "IP address  HW type  Flags  HW address  Mask  Device".
bool NeighbourMac(const std::string& address, std::array<uint8_t, 6>& mac) {
  std::ifstream table("/proc/net/arp");
  std::string line;
  std::getline(table, line);  // header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string ip, hwType, flags, hw;
    // Only the first four columns are read; a shorter line is skipped.
    if (!(fields >> ip >> hwType >> flags >> hw)) continue;
    if (ip != address) continue;
    // Flags 0x0 marks an incomplete entry: no answer came for the address.
    if (flags == "0x0") return false;
    return ParseMac(hw, mac);
  }
  return false;
}

}  // namespace

std::vector<NetAdapter> GetAdapters() {
  {
    std::lock_guard<std::mutex> guard(fakeLock);
    if (fakeAdapters) return *fakeAdapters;
  }
  return ReadKernelAdapters();
}

bool GetMacForAddress(std::string_view ipv4, std::array<uint8_t, 6>& mac) {
  const std::string address(ipv4);
  in_addr parsed{};
  // Text that is not a dotted IPv4 address ("1.2.3", a host name) fails before any lookup.
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  for (const NetAdapter& adapter : GetAdapters()) {
    if (std::find(adapter.ipv4.begin(), adapter.ipv4.end(), address) == adapter.ipv4.end())
      continue;
    // A local adapter that holds the address gives its own hardware address.
    mac = adapter.mac;
    return true;
  }
  {
    std::lock_guard<std::mutex> guard(fakeLock);
    if (fakeAdapters) return false;  // a test's machine has no neighbours
  }
  return NeighbourMac(address, mac);
}

bool GetHostName(std::string& name) {
  char buffer[256] = {};
  // The buffer starts zeroed and one byte is held back, so the name stays terminated even if
  // gethostname truncates it.
  if (gethostname(buffer, sizeof(buffer) - 1) != 0) return false;
  name = buffer;
  return true;
}

bool ResolveIPv4(const std::string& name, std::string& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  // Only the first result is used, whatever order the resolver returns.
  if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) return false;
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(result->ai_addr);
  bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text)) != nullptr;
  freeaddrinfo(result);
  if (ok) address = text;
  return ok;
}

bool CreateUuid(Uuid& uuid) {
  uint8_t bytes[16];
  size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop collects all 16; EINTR retries, and
  // any other failure or a zero return fails the call.
  while (got < sizeof(bytes)) {
    ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  // Version 4 in the top nibble of data3, variant 10xx in the top bits of data4[0].
  uuid.data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  // data1 and data2 take bytes 0 to 5 in big-endian order.
  uuid.data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  // Version nibble: with bytes[6] 0xAB, (0x0B | 0x40) gives 0x4B, the high byte of data3.
  uuid.data3 = static_cast<uint16_t>(((bytes[6] & 0x0F) | 0x40) << 8 | bytes[7]);
  std::copy_n(bytes + 8, 8, uuid.data4.begin());
  // Variant bits: 0xFF becomes 0xBF and 0x00 becomes 0x80.
  uuid.data4[0] = static_cast<uint8_t>((uuid.data4[0] & 0x3F) | 0x80);
  return true;
}

namespace testing {
// Passing nothing goes back to reading the kernel's adapters and neighbour table.
void SetAdapters(std::optional<std::vector<NetAdapter>> adapters) {
  std::lock_guard<std::mutex> guard(fakeLock);
  fakeAdapters = std::move(adapters);
}
}  // namespace testing

}  // namespace platform
