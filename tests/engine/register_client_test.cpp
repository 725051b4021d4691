// Registration of the client in a real registry under the test's own machine folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/TempMachine.h"
#include "engine/RegisterClient.h"
#include "platform/system/Machine.h"
#include "platform/system/Registry.h"

namespace {

using platform::Hive;

// present stays false whenever the key cannot be opened or the value cannot be queried; the other
// fields are then left at zero or empty.
struct Stored {
  bool present = false;
  uint32_t type = 0;
  uint32_t size = 0;
  std::wstring text;
};

// Queries into a 4096-byte buffer and decodes the returned bytes as UTF-16. The tests compare
// size, the byte count the query reports back, against twice the character count.
Stored Read(Hive hive, const wchar_t* key, const wchar_t* name) {
  Stored out;
  platform::RegistryKey k;
  if (platform::RegistryKey::Open(hive, key, platform::KEY_QUERY_VALUE, k) != 0) return out;
  std::vector<uint8_t> data(4096);
  uint32_t size = static_cast<uint32_t>(data.size());
  if (k.QueryValue(name, &out.type, data.data(), &size) != 0) return out;
  out.present = true;
  out.size = size;
  out.text = platform::TextFromUtf16Bytes(data.data(), size);
  return out;
}

// A key that exists but holds no values still counts as existing, since only an open for query is
// attempted.
bool KeyExists(Hive hive, const wchar_t* key) {
  platform::RegistryKey k;
  return platform::RegistryKey::Open(hive, key, platform::KEY_QUERY_VALUE, k) == 0;
}

class RegisterClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the D drive letter used by Example's paths at a folder of this test's own machine.
    setenv("QV_DRIVES", ("D=" + machine_.MakeHostFolder("drive_d")).c_str(), 1);
    // Places the installer on drive C, which is where the expected InstallSource value
    // C:\setup\Installer.exe comes from.
    platform::testing::SetModuleHostPath(machine_.DriveC() + "/setup/Installer.exe");
  }
  // Undoes everything SetUp and the tests change; -1 is the value that lifts an injected write
  // failure.
  void TearDown() override {
    unsetenv("QV_DRIVES");
    platform::testing::SetModuleHostPath("");
    platform::testing::FailRegistryWritesAfter(Hive::CurrentUser, -1);
    platform::testing::FailRegistryWritesAfter(Hive::LocalMachine, -1);
  }

  // The install folder ends in a backslash because file names are joined straight onto it. The
  // empty last field, the display-name setting, makes DisplayName fall back to its default.
  static ClientRegistration Example() { return {L"D:\\Apps\\Cloud\\", L"qvClient.exe", L"2.3.1", L""}; }

  qvtest::TempMachine machine_;
};

TEST_F(RegisterClientTest, WritesProductKeyAndUninstallEntryWithTheirExactValues) {
  RegisterClient(Example());

  // InstallLocation always joins the folder with qvClient.exe, ModifyPath, UninstallString and
  // DisplayIcon all name Uninstaller.exe in that folder, and InstallSource is the installer path
  // in Windows form.
  struct Expected {
    Hive hive;
    const wchar_t* key;
    const wchar_t* name;
    std::wstring text;
  } expected[] = {
      {Hive::CurrentUser, kProductKey, L"installDir", L"D:\\Apps\\Cloud\\"},
      {Hive::CurrentUser, kProductKey, L"Start", L"qvClient.exe"},
      {Hive::CurrentUser, kProductKey, L"Version", L"2.3.1"},
      {Hive::LocalMachine, kUninstallKey, L"DisplayName", L"霁峦云电脑"},
      {Hive::LocalMachine, kUninstallKey, L"InstallSource", L"C:\\setup\\Installer.exe"},
      {Hive::LocalMachine, kUninstallKey, L"DisplayVersion", L"2.3.1"},
      {Hive::LocalMachine, kUninstallKey, L"InstallLocation", L"D:\\Apps\\Cloud\\qvClient.exe"},
      {Hive::LocalMachine, kUninstallKey, L"ModifyPath", L"D:\\Apps\\Cloud\\Uninstaller.exe"},
      {Hive::LocalMachine, kUninstallKey, L"UninstallString", L"D:\\Apps\\Cloud\\Uninstaller.exe"},
      {Hive::LocalMachine, kUninstallKey, L"DisplayIcon", L"D:\\Apps\\Cloud\\Uninstaller.exe"},
      {Hive::LocalMachine, kUninstallKey, L"Publisher", L"quorvane cloud"},
  };
  for (const auto& e : expected) {
    // Narrows the wide name to chars one by one, which keeps the text only because every name in
    // the table is ASCII.
    SCOPED_TRACE(std::string(e.name, e.name + wcslen(e.name)));
    Stored value = Read(e.hive, e.key, e.name);
    ASSERT_TRUE(value.present);
    EXPECT_EQ(value.type, platform::REG_SZ);
    EXPECT_EQ(value.text, e.text);
    // For example "2.3.1" must take 10 bytes; a stored terminator would make it 12.
    EXPECT_EQ(value.size, 2 * e.text.size());  // UTF-16, no terminator
  }
}

TEST_F(RegisterClientTest, UninstallValuesAreWrittenInTheirFixedOrder) {
  RegisterClient(Example());
  // Order is judged by the byte offset of each quoted name's first occurrence in the raw hive
  // file.
  std::string hive = qvtest::ReadHostFile(platform::HiveFilePath(Hive::LocalMachine));
  const char* order[] = {"\"DisplayName\"", "\"InstallSource\"", "\"DisplayVersion\"", "\"InstallLocation\"",
                         "\"ModifyPath\"", "\"UninstallString\"", "\"DisplayIcon\"", "\"Publisher\""};
  size_t last = 0;
  for (const char* name : order) {
    size_t at = hive.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    // last starts at 0, so even DisplayName must not sit at the very start of the file.
    EXPECT_GT(at, last) << name;
    last = at;
  }
}

TEST_F(RegisterClientTest, DisplayNameComesFromTheSettingWhenItIsSet) {
  ClientRegistration r = Example();
  r.displayNameSetting = L"Vivi Cloud PC";
  RegisterClient(r);
  EXPECT_EQ(Read(Hive::LocalMachine, kUninstallKey, L"DisplayName").text, L"Vivi Cloud PC");
}

// The client name feeds only Start; InstallLocation keeps naming qvClient.exe.
TEST_F(RegisterClientTest, OtherClientNameChangesStartButNotInstallLocation) {
  ClientRegistration r = Example();
  r.clientExe = L"oldClient.exe";
  RegisterClient(r);
  EXPECT_EQ(Read(Hive::CurrentUser, kProductKey, L"Start").text, L"oldClient.exe");
  EXPECT_EQ(Read(Hive::LocalMachine, kUninstallKey, L"InstallLocation").text, L"D:\\Apps\\Cloud\\qvClient.exe");
}

TEST_F(RegisterClientTest, EmptyVersionAndUnnamableInstallerGiveZeroByteValues) {
  ClientRegistration r = Example();
  r.version.clear();
  // A 33001-character module path leaves the installer without a usable name, yet InstallSource
  // must still be written, with zero bytes rather than left out.
  platform::testing::SetModuleHostPath("/" + std::string(33000, 'x'));  // longer than the buffer
  RegisterClient(r);
  // Empty version yields zero-byte Version and DisplayVersion; the unnamable installer yields a
  // zero-byte InstallSource.
  for (auto [hive, key, name] : {std::tuple{Hive::CurrentUser, kProductKey, L"Version"},
                                 std::tuple{Hive::LocalMachine, kUninstallKey, L"DisplayVersion"},
                                 std::tuple{Hive::LocalMachine, kUninstallKey, L"InstallSource"}}) {
    Stored value = Read(hive, key, name);
    EXPECT_TRUE(value.present);
    EXPECT_EQ(value.size, 0u);
  }
}

// Creates the product key beforehand with an old Version and an unrelated Extra value, so the run
// has to update one and leave the other alone.
TEST_F(RegisterClientTest, EarlierValuesAreOverwrittenAndOthersKept) {
  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryKey::Create(Hive::CurrentUser, kProductKey, key), 0u);
  auto old = platform::Utf16Bytes(L"1.0");
  key.SetValue(L"Version", platform::REG_SZ, old.data(), static_cast<uint32_t>(old.size()));
  auto extra = platform::Utf16Bytes(L"kept");
  key.SetValue(L"Extra", platform::REG_SZ, extra.data(), static_cast<uint32_t>(extra.size()));

  RegisterClient(Example());
  EXPECT_EQ(Read(Hive::CurrentUser, kProductKey, L"Version").text, L"2.3.1");
  EXPECT_EQ(Read(Hive::CurrentUser, kProductKey, L"Extra").text, L"kept");
}

// Which writes succeed decides what is left: each case lets a number of writes (key creations
// and values) through in one hive and fails the rest.
TEST_F(RegisterClientTest, FailedWritesStopWhereTheyHappen) {
  // writesAllowed counts key creations and value writes in the chosen hive before failures begin.
  // "Start fails" with 2 lets the product key and installDir through; the run then stops, so
  // neither Version nor the uninstall key appear. A failed product key creation, by contrast,
  // still lets every uninstall value be written.
  struct Case {
    const char* name;
    Hive hive;
    int writesAllowed;
    std::vector<const wchar_t*> productValues;
    std::vector<const wchar_t*> uninstallValues;
    bool uninstallKey;
  } cases[] = {
      {"product key cannot be created", Hive::CurrentUser, 0, {},
       {L"DisplayName", L"InstallSource", L"DisplayVersion", L"InstallLocation", L"ModifyPath", L"UninstallString",
        L"DisplayIcon", L"Publisher"}, true},
      {"Start fails", Hive::CurrentUser, 2, {L"installDir"}, {}, false},
      {"uninstall key cannot be created", Hive::LocalMachine, 0, {L"installDir", L"Start", L"Version"}, {}, false},
      {"DisplayVersion fails", Hive::LocalMachine, 3, {L"installDir", L"Start", L"Version"},
       {L"DisplayName", L"InstallSource"}, true},
  };
  const wchar_t* allProduct[] = {L"installDir", L"Start", L"Version"};
  const wchar_t* allUninstall[] = {L"DisplayName", L"InstallSource", L"DisplayVersion", L"InstallLocation",
                                   L"ModifyPath", L"UninstallString", L"DisplayIcon", L"Publisher"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvtest::TempMachine fresh;  // a registry of its own
    platform::testing::FailRegistryWritesAfter(c.hive, c.writesAllowed);
    RegisterClient(Example());
    // Lifted straight after the run so the failure count of this case cannot carry into the next
    // one.
    platform::testing::FailRegistryWritesAfter(c.hive, -1);

    for (const wchar_t* name : allProduct) {
      // Turning the name into a wstring_view makes find compare text rather than pointer values.
      bool expected = std::find(c.productValues.begin(), c.productValues.end(), std::wstring_view(name)) !=
                      c.productValues.end();
      EXPECT_EQ(Read(Hive::CurrentUser, kProductKey, name).present, expected);
    }
    EXPECT_EQ(KeyExists(Hive::LocalMachine, kUninstallKey), c.uninstallKey);
    for (const wchar_t* name : allUninstall) {
      bool expected = std::find(c.uninstallValues.begin(), c.uninstallValues.end(), std::wstring_view(name)) !=
                      c.uninstallValues.end();
      EXPECT_EQ(Read(Hive::LocalMachine, kUninstallKey, name).present, expected);
    }
  }
}

// The user hive file is replaced with bytes that are not a hive; the run must leave them untouched
// and still write the machine-wide uninstall entry.
TEST_F(RegisterClientTest, DamagedUserHiveIsSkippedAndKeptAsItWas) {
  std::string path = platform::HiveFilePath(Hive::CurrentUser);
  qvtest::WriteHostFile(path, "this is not a registry\n");

  RegisterClient(Example());
  EXPECT_EQ(qvtest::ReadHostFile(path), "this is not a registry\n");
  EXPECT_EQ(Read(Hive::LocalMachine, kUninstallKey, L"Publisher").text, L"quorvane cloud");
}

}  // namespace
