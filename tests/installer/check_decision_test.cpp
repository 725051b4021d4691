// The installation check's decision against the real cloud-service on loopback and a real
// registry hive in the test's own machine folder: what an earlier installation left behind,
// the service's answer and the command line decide between install, upgrade, start, repair and
// the fallback package.
#include <gtest/gtest.h>

#include "InstallerTestKit.h"
#include "common/TempMachine.h"
#include "core/UIHelp.h"
#include "installer/CheckWnd.h"
#include "platform/system/Registry.h"

namespace {

using installertest::ServiceTest;

// Ends in a backslash, so kFolder + kClient is the client's full Windows path with no separator
// added, e.g. "C:\Program Files\ViviVadaZeduz\qvClient.exe".
constexpr wchar_t kFolder[] = L"C:\\Program Files\\ViviVadaZeduz\\";
constexpr wchar_t kClient[] = L"qvClient.exe";

// DecideCheckType reads and writes the CUIHelp singleton, which outlives each case and each test.
// So every case first puts back its defaults and deletes the registry hive.
class CheckDecisionTest : public ServiceTest {
 protected:
  // These are the defaults the decision starts from. Note the folder has no trailing backslash,
  // unlike kFolder. The tests compare installPath with this default to tell whether the registry
  // was read at all.
  void ResetState() {
    CUIHelp* state = CUIHelp::Instance();
    state->installPath = L"C:\\Program Files\\ViviVadaZeduz";
    state->clientExe = L"qvClient.exe";
  }
  // Deleting the current user's hive file removes the product key and everything else in it. When
  // the file is missing, std::remove just returns nonzero, and that result is ignored.
  void ClearRegistry() {
    std::remove(platform::HiveFilePath(platform::Hive::CurrentUser).c_str());
  }
};

// One row of the decision table. The three optionals are the product key's values: an empty one is
// left out, and when all three are empty no key is written. The row also gives whether the client
// file exists, the command line and the expected mode.
struct DecisionCase {
  const char* what;
  std::optional<std::wstring> installDir, start, version;
  bool clientPresent;
  std::string commandLine;
  _CHECKTYPE expected;
};

TEST_F(CheckDecisionTest, RegistryServiceVersionAndCommandLineDecideTheMode) {
  ASSERT_TRUE(StartService(CatalogueOffering("packages/qvClient.7z", installertest::kServiceVersion)))
      << service_->Log();
  // The same text as kServiceVersion, so rows using it take the "current version" path.
  const std::wstring same = L"1.2.4.0";
  const DecisionCase cases[] = {
      {"no product key", {}, {}, {}, false, "", CHECK_INSTALL},
      {"installDir only", kFolder, {}, {}, true, "", CHECK_INSTALL},
      {"no Version", kFolder, kClient, {}, true, "", CHECK_INSTALL},
      {"no Start", kFolder, {}, same, true, "", CHECK_INSTALL},
      {"current, client present", kFolder, kClient, same, true, "", CHECK_START},
      {"current, client deleted", kFolder, kClient, same, false, "", CHECK_INSTALL},
      {"newer installed version", kFolder, kClient, L"2.0", true, "", CHECK_UPGRADE},
      {"older installed version", kFolder, kClient, L"1.2.3.9", true, "", CHECK_UPGRADE},
      {"version with a trailing blank", kFolder, kClient, L"1.2.4.0 ", true, "", CHECK_UPGRADE},
      {"repair, current", kFolder, kClient, same, true, "repair", CHECK_REPAIR},
      {"Repair in another case", kFolder, kClient, same, true, "Repair", CHECK_REPAIR},
      {"REPAIR, other version", kFolder, kClient, L"0.9", false, "REPAIR", CHECK_REPAIR},
      {"repair without a key", {}, {}, {}, false, "repair", CHECK_INSTALL},
      {"repair with an incomplete key", kFolder, kClient, {}, true, "repair", CHECK_INSTALL},
      {"repair with a trailing blank", kFolder, kClient, same, true, "repair ", CHECK_START},
      {"repair and a second word", kFolder, kClient, same, true, "repair now", CHECK_START},
      {"other command line, other version", kFolder, kClient, L"2.0", true, "/S", CHECK_UPGRADE},
  };
  // The rows share one service and one machine folder, so each row clears what an earlier row
  // left.
  for (const DecisionCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetState();
    ClearRegistry();
    // Host maps the Windows path into the test's machine folder. Removing the client first stops a
    // file placed by an earlier row from turning a "client deleted" row into start.
    std::remove(Host(std::wstring(kFolder) + kClient).c_str());
    // Writing only when some value is given keeps the "no product key" rows keyless. A key with no
    // values would be a different case.
    if (c.installDir || c.start || c.version) WriteProductKey(c.installDir, c.start, c.version);
    if (c.clientPresent) PlaceFile(std::wstring(kFolder) + kClient);

    EXPECT_EQ(CCheckWnd::DecideCheckType(c.commandLine), c.expected);
    CUIHelp* state = CUIHelp::Instance();
    // installPath takes the registry's installDir when there is one, else it stays at the reset
    // default. clientExe is checked only when the folder was read; for "installDir only" it stays
    // "qvClient.exe".
    EXPECT_EQ(state->installPath, c.installDir.value_or(L"C:\\Program Files\\ViviVadaZeduz"));
    if (c.installDir) {
      EXPECT_EQ(state->clientExe, c.start.value_or(L"qvClient.exe"));
    }
  }
}

// The registry folder "C:\Apps\Cloud" has no trailing backslash. Finding the placed client, and so
// getting CHECK_START, shows a separator is added between folder and Start.
TEST_F(CheckDecisionTest, AClientInAFolderWithoutTrailingBackslashIsFoundAndStartable) {
  ASSERT_TRUE(StartService(CatalogueOffering("packages/qvClient.7z", "1.2.4.0"))) << service_->Log();
  WriteProductKey(L"C:\\Apps\\Cloud", L"cloud.exe", L"1.2.4.0");
  PlaceFile(L"C:\\Apps\\Cloud\\cloud.exe");
  EXPECT_EQ(CCheckWnd::DecideCheckType(""), CHECK_START);
  EXPECT_EQ(CUIHelp::Instance()->clientExe, L"cloud.exe");
}

// fits is "C:\" plus 127 letters, i.e. 130 UTF-16 units or 260 bytes. The 400-letter folder with
// the current version gives install only because no client was placed there.
TEST_F(CheckDecisionTest, RegistryValuesAreReadWholeWhateverTheirLength) {
  ASSERT_TRUE(StartService(CatalogueOffering("packages/qvClient.7z", "1.2.4.0"))) << service_->Log();
  // 130 UTF-16 units filled the old 260-byte buffer exactly; longer folders and versions, which
  // an install writes as readily, are recognised too.
  const std::wstring fits = L"C:\\" + std::wstring(127, L'a');
  struct Case {
    std::wstring installDir;
    std::wstring version;
    _CHECKTYPE expected;
  } cases[] = {
      {fits, L"0.1", CHECK_UPGRADE},
      {fits + L"b\\", L"0.1", CHECK_UPGRADE},
      {L"C:\\" + std::wstring(400, L'c') + L"\\", L"0.1", CHECK_UPGRADE},
      {L"C:\\" + std::wstring(400, L'c') + L"\\", L"1.2.4.0", CHECK_INSTALL},  // no client there
      {fits, std::wstring(200, L'9'), CHECK_UPGRADE},
  };
  for (const Case& c : cases) {
    ResetState();
    ClearRegistry();
    // Stored without a terminator, so the first case is exactly 260 bytes.
    platform::RegistryKey key;
    // Written directly rather than through WriteProductKey so the value holds exactly the bytes of
    // Utf16Bytes. Create returns 0 on success.
    ASSERT_EQ(platform::RegistryKey::Create(platform::Hive::CurrentUser, kProductKey, key), 0u);
    std::vector<uint8_t> bytes = platform::Utf16Bytes(c.installDir);
    key.SetValue(L"installDir", platform::REG_SZ, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // With installDir empty, only Start and Version are written, so the raw installDir value stays
    // as set above.
    WriteProductKey({}, kClient, c.version);
    // Streaming the folder's length tells which row failed.
    EXPECT_EQ(CCheckWnd::DecideCheckType(""), c.expected) << c.installDir.size();
    EXPECT_EQ(CUIHelp::Instance()->installPath, c.installDir);
  }
  // Resets once more so the 400-letter folder does not stay in the singleton for later tests.
  ResetState();
}

// No StartService here. Both command lines give CHECK_REQUEST_FAILED even with a complete key and
// the client present. Each call logs one failure, which makes two lines.
TEST_F(CheckDecisionTest, AnUnreachableServiceOffersTheFallbackWhateverTheRegistrySays) {
  // No service: the endpoints point at closed loopback ports.
  WriteProductKey(kFolder, kClient, L"1.2.4.0");
  PlaceFile(std::wstring(kFolder) + kClient);
  for (const char* commandLine : {"", "repair"}) {
    EXPECT_EQ(CCheckWnd::DecideCheckType(commandLine), CHECK_REQUEST_FAILED) << commandLine;
    // The registry is not read after a failed request.
    EXPECT_EQ(CUIHelp::Instance()->installPath, L"C:\\Program Files\\ViviVadaZeduz");
  }
  EXPECT_EQ(CountLogLines(L"Error", L" Get /pc/UpdateRequest Failed "), 2);
}

// The catalogue offers an empty package. Even "repair" with a complete key yields
// CHECK_NO_PACKAGE, with one "dwSize 0" log line.
TEST_F(CheckDecisionTest, AnEmptyPackageOffersTheFallback) {
  ASSERT_TRUE(StartService(CatalogueOffering("packages/empty.7z", "1.2.4.0"))) << service_->Log();
  WriteProductKey(kFolder, kClient, L"1.2.4.0");
  EXPECT_EQ(CCheckWnd::DecideCheckType("repair"), CHECK_NO_PACKAGE);
  EXPECT_EQ(CountLogLines(L"Error", L" Get /pc/UpdateRequest dwSize 0 "), 1);
}

// Each answer has the wrong shape: HTML instead of JSON, data as an array, fields of the wrong
// types, a size that is not a number, and a truncated body with non-text bytes. Every one must end
// in CHECK_REQUEST_FAILED.
TEST_F(CheckDecisionTest, AnAnswerOfTheWrongShapeOffersTheFallbackWithoutACrash) {
  const char* answers[] = {
      "<html>busy</html>",
      R"({"isSuccess": true, "data": [1, 2, 3]})",
      R"({"isSuccess": true, "data": {"state": "1", "downUrl": 7, "size": {}, "crc": null}})",
      R"({"isSuccess": true, "data": {"state": "1", "downUrl": "https://x/p.7z", "size": "many", "crc": "1", "version": "1"}})",
      "{\"isSuccess\": true, \"data\": {\"version\": \"\xff\xfe\"",
  };
  // A fresh server per answer, so Hits counts only this answer's requests. SetPorts points HTTPS
  // at a closed port and HTTP at this server. At least one hit shows the request arrived, so the
  // failure comes from the answer's content.
  for (const char* answer : answers) {
    nettest::LoopbackServer server;
    server.Http().Post("/pc/UpdateRequest", [&](const httplib::Request&, httplib::Response& res) {
      server.Hit();
      res.set_content(answer, "application/json");
    });
    server.Start();
    SetPorts(nettest::ClosedPort(), server.Port());
    EXPECT_EQ(CCheckWnd::DecideCheckType(""), CHECK_REQUEST_FAILED) << answer;
    EXPECT_GE(server.Hits(), 1) << answer;
  }
}

// The hive file is overwritten with text that is not a hive. The decision must fall back to
// install and log error 1009 for the product key.
TEST_F(CheckDecisionTest, AnUnreadableRegistryHiveIsLoggedAndTreatedAsNoInstallation) {
  ASSERT_TRUE(StartService(CatalogueOffering("packages/qvClient.7z", "1.2.4.0"))) << service_->Log();
  WriteProductKey(kFolder, kClient, L"1.2.4.0");
  const std::string hive = platform::HiveFilePath(platform::Hive::CurrentUser);
  qvtest::WriteHostFile(hive, "this is not a registry\n[Software\\Quorvane");
  EXPECT_EQ(CCheckWnd::DecideCheckType(""), CHECK_INSTALL);
  EXPECT_NE(LogText().find(L"Software\\Quorvane\\ZidedIR cannot be read (error 1009)"),
            std::wstring::npos)
      << LogText();
  // The damaged hive is left as it was for whoever repairs it.
  EXPECT_EQ(qvtest::ReadHostFile(hive), "this is not a registry\n[Software\\Quorvane");
}

}  // namespace
