// Host identity: which adapters count and in which order their addresses come, the MAC text,
// the run identifier's shape, and one pass over the real machine's adapters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/system/NetIdentity.h"
#include "service_client/HostIdentity.h"
#include "service_client/InstallerReportData.h"

namespace {

using platform::AdapterType;
using platform::NetAdapter;

// Builds a fake adapter holding only the fields the identity code reads: name, kind, MAC and IPv4
// addresses as text.
NetAdapter Adapter(const std::string& name, AdapterType type, std::array<uint8_t, 6> mac,
                   std::vector<std::string> addresses) {
  NetAdapter adapter;
  adapter.name = name;
  adapter.type = type;
  adapter.mac = mac;
  adapter.ipv4 = std::move(addresses);
  return adapter;
}

class FakeAdapters : public ::testing::Test {
 protected:
  // SetAdapters replaces what the identity code sees as the machine's adapters; TearDown passes
  // nullopt so that later tests see the real adapters again.
  void Use(std::vector<NetAdapter> adapters) { platform::testing::SetAdapters(std::move(adapters)); }
  void TearDown() override { platform::testing::SetAdapters(std::nullopt); }
};

TEST_F(FakeAdapters, LocalAddressesAreOrderedAsTextAndTheSmallestGivesTheReportsMac) {
  struct Case {
    const char* what;
    std::vector<NetAdapter> adapters;
    std::vector<std::wstring> list;
    std::string reportMac;
  };
  const std::array<uint8_t, 6> macA = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const std::array<uint8_t, 6> macB = {0xf0, 0xde, 0xad, 0xbe, 0xef, 0x01};
  const Case cases[] = {
      {"private ranges: 10.0.0.7 sorts before 192.168.1.5",
       {Adapter("eth0", AdapterType::Ethernet, macA, {"192.168.1.5"}),
        Adapter("eth1", AdapterType::Ethernet, macB, {"10.0.0.7"})},
       {L"10.0.0.7", L"192.168.1.5"},
       "F0:DE:AD:BE:EF:01"},
      {"text order, not numeric order: 10.0.0.7 sorts before 9.1.2.3",
       {Adapter("eth0", AdapterType::Ethernet, macA, {"9.1.2.3"}),
        Adapter("wlan0", AdapterType::Wireless, macB, {"10.0.0.7"})},
       {L"10.0.0.7", L"9.1.2.3"},
       "F0:DE:AD:BE:EF:01"},
      {"loopback, PPP, tunnel and other adapters do not count",
       {Adapter("lo", AdapterType::Loopback, {}, {"127.0.0.1", "127.0.0.2"}),
        Adapter("ppp0", AdapterType::Ppp, {}, {"10.64.0.1"}),
        Adapter("tun0", AdapterType::Tunnel, {}, {"10.8.0.2"}),
        Adapter("ib0", AdapterType::Other, {}, {"10.9.0.2"}),
        Adapter("eth0", AdapterType::Ethernet, macA, {"172.16.4.4"})},
       {L"172.16.4.4"},
       "00:1A:2B:3C:4D:5E"},
      {"0.0.0.0 and 127.0.0.1 are dropped even on Ethernet, duplicates kept once",
       {Adapter("eth0", AdapterType::Ethernet, macA, {"0.0.0.0", "127.0.0.1", "10.1.1.1"}),
        Adapter("eth1", AdapterType::Ethernet, macB, {"10.1.1.1"})},
       {L"10.1.1.1"},
       "00:1A:2B:3C:4D:5E"},
      {"only loopback: no address and no MAC",
       {Adapter("lo", AdapterType::Loopback, {}, {"127.0.0.1"})}, {}, ""},
      {"adapters holding only 0.0.0.0: no address and no MAC",
       {Adapter("eth0", AdapterType::Ethernet, macA, {"0.0.0.0"})}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Use(c.adapters);
    // The result is a std::set of wide strings, so order is lexicographic and duplicates collapse;
    // copying it into a vector makes the comparison check order as well as content.
    std::set<std::wstring> list = GetLocalAddressList();
    EXPECT_EQ(std::vector<std::wstring>(list.begin(), list.end()), c.list);
    // The report is built after Use so that it gathers its MAC from this case's fake adapters.
    CInstallerReportData report;
    EXPECT_EQ(report.MacAddress(), c.reportMac);
  }
}

TEST_F(FakeAdapters, MacTextIsUpperCaseWithColonsAndEmptyWhenUnknown) {
  Use({Adapter("eth0", AdapterType::Ethernet, {0x0a, 0xbc, 0xde, 0xf0, 0x00, 0x09},
               {"10.0.0.7"})});
  EXPECT_EQ(GetMacByIp("10.0.0.7"), L"0A:BC:DE:F0:00:09");
  EXPECT_EQ(GetMacByIp(""), L"");
  EXPECT_EQ(GetMacByIp("10.0.0.8"), L"") << "an address no adapter holds";
  EXPECT_EQ(GetMacByIp("not an address"), L"");
  EXPECT_EQ(GetMacByIp("10.0.0.7" + std::string(40, ' ')), L"") << "only 31 characters are read";
}

TEST(RunId, Has32LowerCaseHexDigitsWithZerosWhereTheShortWordsWereWidened) {
  // 32 characters: 8 hex digits, four zeros, 4 hex digits, four zeros, a 4, then 11 more hex
  // digits; the two zero runs start at offsets 8 and 16.
  const std::regex shape("[0-9a-f]{8}0000[0-9a-f]{4}00004[0-9a-f]{3}[0-9a-f]{8}");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    std::string id = MakeRunId();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    EXPECT_EQ(id.substr(8, 4), "0000");
    EXPECT_EQ(id.substr(16, 4), "0000");
    seen.insert(id);
  }
  // Fifty calls must give fifty distinct identifiers, which the set counts.
  EXPECT_EQ(seen.size(), 50u) << "every run gets an identifier of its own";
}

// The real machine: whatever adapters it has, the list holds only addresses of its Ethernet
// and wireless interfaces, and each address's MAC is the one the kernel shows for that
// interface.
TEST(RealMachine, AddressesAndMacsMatchTheKernelsInterfaces) {
  std::vector<NetAdapter> adapters = platform::GetAdapters();
  // The real adapter list is not filtered: loopback must appear in it, although
  // GetLocalAddressList leaves it out.
  ASSERT_FALSE(adapters.empty()) << "every machine has at least a loopback interface";
  bool sawLoopback = std::any_of(adapters.begin(), adapters.end(), [](const NetAdapter& a) {
    return a.type == AdapterType::Loopback;
  });
  EXPECT_TRUE(sawLoopback);

  for (const std::wstring& wide : GetLocalAddressList()) {
    // The addresses are dotted decimal ASCII, so narrowing each wide character back to char
    // rebuilds the text exactly.
    std::string address(wide.begin(), wide.end());
    auto holder = std::find_if(adapters.begin(), adapters.end(), [&](const NetAdapter& a) {
      return std::find(a.ipv4.begin(), a.ipv4.end(), address) != a.ipv4.end();
    });
    ASSERT_NE(holder, adapters.end()) << address;
    // Every listed address must belong to an Ethernet or wireless adapter, the same filter the
    // fake-adapter cases check.
    EXPECT_TRUE(holder->type == AdapterType::Ethernet || holder->type == AdapterType::Wireless);

    // The kernel shows the interface's MAC in sysfs as lower-case colon-separated text;
    // upper-casing it gives the form GetMacByIp returns.
    std::ifstream sysAddress("/sys/class/net/" + holder->name + "/address");
    std::string kernelMac;
    sysAddress >> kernelMac;
    std::transform(kernelMac.begin(), kernelMac.end(), kernelMac.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    std::wstring mac = GetMacByIp(address);
    EXPECT_EQ(std::string(mac.begin(), mac.end()), kernelMac) << holder->name;
  }

  char hostAddress[32] = {};
  // GetHostAddress can report failure, so the dotted-quad shape is checked only when it succeeds.
  if (GetHostAddress(hostAddress)) {
    EXPECT_TRUE(std::regex_match(std::string(hostAddress),
                                 std::regex(R"((\d{1,3}\.){3}\d{1,3})")))
        << hostAddress;
  }
}

TEST(RealMachine, TheReportCarriesTheRunIdAndHostAddressItGathered) {
  CInstallerReportData report;
  EXPECT_EQ(report.RunId().size(), 32u);
  char hostAddress[32] = {};
  if (GetHostAddress(hostAddress)) {
    // The address the report gathered must be the one GetHostAddress gives in the same process.
    EXPECT_EQ(report.HostAddress(), hostAddress);
  }
  // A second report built in the same run must get a fresh run identifier.
  CInstallerReportData second;
  EXPECT_NE(second.RunId(), report.RunId());
}

}  // namespace
