/*
 * Gathers host identity values from the platform layer: adapter IPv4 addresses, the MAC for an
 * address, the address the host name resolves to, and a run id built from a fresh UUID. Each one
 * falls back to empty text or false.
 */
#include "service_client/HostIdentity.h"

#include <cstring>

#include "platform/system/NetIdentity.h"
#include "support/FormatString.h"
#include "support/TextHelpers.h"

namespace {

constexpr size_t kAddressBuffer = 32;

bool AcceptedAdapter(platform::AdapterType type) {
  return type == platform::AdapterType::Ethernet || type == platform::AdapterType::Wireless;
}

}  // namespace

std::set<std::wstring> GetLocalAddressList() {
  std::set<std::wstring> addresses;
  for (const platform::NetAdapter& adapter : platform::GetAdapters()) {
    if (!AcceptedAdapter(adapter.type)) continue;
    for (const std::string& address : adapter.ipv4)
      addresses.insert(std::wstring(address.begin(), address.end()));
  }
  // Removed after collection, so these two never appear even when an accepted adapter reports
  // them.
  addresses.erase(L"0.0.0.0");
  addresses.erase(L"127.0.0.1");
  return addresses;
}

std::wstring GetMacByIp(const std::string& address) {
  if (address.empty()) return {};
  std::string bounded = address.substr(0, kAddressBuffer - 1);
  std::array<uint8_t, 6> mac{};
  if (!platform::GetMacForAddress(bounded, mac)) return {};
  // The bytes are formatted as lower-case hex and then upper-cased, so {0x0a, 0x1b, ...} becomes
  // "0A:1B:...".
  return ToUpperWide(FormatString(L"%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                                  mac[3], mac[4], mac[5]));
}

bool GetHostAddress(char address[32]) {
  std::string name;
  if (!platform::GetHostName(name)) return false;
  std::string resolved;
  if (!platform::ResolveIPv4(name, resolved)) return false;
  std::strncpy(address, resolved.c_str(), kAddressBuffer - 1);
  // strncpy leaves a 31-character result unterminated, so the last byte is set explicitly.
  address[kAddressBuffer - 1] = '\0';
  return true;
}

std::string MakeRunId() {
  platform::Uuid uuid;
  if (!platform::CreateUuid(uuid)) return {};
  // data4 bytes 01 02 03 04 assemble to 0x04030201, which is printed as "04030201".
  uint32_t tail = static_cast<uint32_t>(uuid.data4[0]) |
                  static_cast<uint32_t>(uuid.data4[1]) << 8 |
                  static_cast<uint32_t>(uuid.data4[2]) << 16 |
                  static_cast<uint32_t>(uuid.data4[3]) << 24;
  return FormatString("%08x%08x%08x%08x", uuid.data1, static_cast<uint32_t>(uuid.data2),
                      static_cast<uint32_t>(uuid.data3), tail);
}
