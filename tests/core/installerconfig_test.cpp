// The configuration store: where dat.ini and the channel file come from in normal and repair
// runs, what lookups answer, and the channel file the executable carries.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/TempMachine.h"
#include "core/ChannelCipher.h"
#include "core/InstallerConfig.h"
#include "core/ResourceFiles.h"
#include "core/UIHelp.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Resource.h"
#include "platform/system/Text.h"

namespace {

// Copies a resource's bytes into a string. A missing or zero-size resource gives an empty string,
// which lets tests compare files on disk with what the executable carries.
std::string ResourceBytes(const char* type, int id) {
  const platform::ResourceEntry* r = platform::FindResource(type, id);
  if (!r || platform::SizeofResource(r) == 0) return {};
  return std::string(static_cast<const char*>(platform::LoadResource(r)),
                     platform::SizeofResource(r));
}

// Encodes wide text in the GBK code page, which is how these tests write dat.ini so that its
// non-ASCII values read back intact.
std::string Gbk(const std::wstring& text) {
  std::string out;
  platform::WideToMultiByte(platform::CP_GBK, text, out);
  return out;
}

// Enciphers with the installer's default key. A refused text fails the current test through
// EXPECT_TRUE and yields an empty string, so the test can go on.
std::string Enciphered(const std::string& plain) {
  std::optional<std::string> cipher = EncipherChannelText(plain, kChannelFileKey);
  EXPECT_TRUE(cipher);
  return cipher.value_or("");
}

// A fresh machine with the start-up files in its temporary folder and an executable at
// C:\app\Installer.exe.
class InstallerConfigTest : public ::testing::Test {
 protected:
  // Held by pointer so that FreshMachine can replace the machine in the middle of a test.
  std::unique_ptr<qvtest::TempMachine> machine;
  // The same instance serves every test, so each test calls Load before reading from it.
  CInstallerConfig* config = CInstallerConfig::Instance();
  std::string hostTemp;
  std::string hostApp;

  void SetUp() override { FreshMachine(); }
  // Undoes the module-path and resource-table overrides made here and by individual tests, so they
  // do not leak into later tests.
  void TearDown() override {
    platform::testing::SetModuleHostPath("");
    platform::testing::RestoreResourceTable();
  }

  // Writes the start-up files into the new machine's temporary folder. It then points the module
  // path at drive_c/app/Installer.exe, so anything looked up beside the executable is found in
  // hostApp.
  void FreshMachine() {
    machine.reset();  // the old one gives back QV_PREFIX before the new one takes it
    machine = std::make_unique<qvtest::TempMachine>();
    // GetTempPath gives a Windows-style path; ToHostPath maps it to the host folder that the tests
    // read directly.
    std::wstring temp = platform::GetTempPath();
    hostTemp = *platform::ToHostPath(temp);
    WriteStartupFiles(temp);
    hostApp = machine->MakeHostFolder("drive_c/app");
    platform::testing::SetModuleHostPath(hostApp + "/Installer.exe");
  }

  // Each accessor asks for one key and returns the caller's default when the key is absent.
  std::wstring Title() { return config->GetValue(kDatIniFile, KEY_INSTALLER_ATTRIBUTE, L"霁峦云电脑安装程序"); }
  std::wstring Channel() { return config->GetValue(kNetLinkIniFile, KEY_CHANNEL, L""); }
  std::wstring EpCode() { return config->GetValue(kNetLinkIniFile, KEY_EP_CODE, L""); }
};

// Resource 152 must be NetLink.ini in enciphered form: its size is rounded up to 8 and no plain
// section header is visible. Load must decipher it into the temporary folder with the shipped
// contents.
TEST_F(InstallerConfigTest, TheEmbeddedChannelFileDeciphersToTheShippedNetLinkIni) {
  std::string shipped = qvtest::ReadHostFile(QV_SOURCE_DIR "/resources/NetLink.ini");
  std::string embedded = ResourceBytes("DATA", 152);
  ASSERT_FALSE(embedded.empty());
  EXPECT_EQ(embedded.size(), (shipped.size() + 7) / 8 * 8);
  EXPECT_EQ(embedded.find("[Public]"), std::string::npos);  // carried enciphered

  ASSERT_TRUE(config->Load(false));
  EXPECT_EQ(config->NetLinkIniPath(), platform::GetTempPath() + L"\\NetLink.ini");
  EXPECT_TRUE(qvtest::ReadHostFile(hostTemp + "/NetLink.ini") == shipped);
  EXPECT_EQ(Channel(), L"1001");
  EXPECT_EQ(EpCode(), L"QV2024DEMO");
}

// With only the template present, absent values return the caller's default. Keys of the other
// file, file ids 2 and -1, and key ids 9 and -1 all fall back to "d" rather than failing.
TEST_F(InstallerConfigTest, TheTemplateAloneGivesTheCallersDefaults) {
  ASSERT_TRUE(config->Load(false));
  EXPECT_EQ(config->DatIniPath(), platform::GetTempPath() + L"\\dat.ini");
  EXPECT_EQ(Title(), L"霁峦云电脑安装程序");
  EXPECT_EQ(config->GetValue(kDatIniFile, KEY_INSTALLER_SHORTCUT, L"霁峦云电脑"), L"霁峦云电脑");
  EXPECT_EQ(config->GetValue(kDatIniFile, KEY_DISPLAY_NAME, L""), L"");
  EXPECT_EQ(config->GetValue(kDatIniFile, KEY_INSTALLER_PATH, L""), L"");
  // Keys of the other file, unknown files and unknown keys.
  EXPECT_EQ(config->GetValue(kDatIniFile, KEY_CHANNEL, L"d"), L"d");
  EXPECT_EQ(config->GetValue(kNetLinkIniFile, KEY_INSTALLER_ATTRIBUTE, L"d"), L"d");
  EXPECT_EQ(config->GetValue(2, KEY_CHANNEL, L"d"), L"d");
  EXPECT_EQ(config->GetValue(-1, KEY_CHANNEL, L"d"), L"d");
  EXPECT_EQ(config->GetValue(kNetLinkIniFile, 9, L"d"), L"d");
  EXPECT_EQ(config->GetValue(kNetLinkIniFile, -1, L"d"), L"d");
}

// dat.ini is rewritten after Load and the new values are seen, so GetValue reads the file on each
// call. A leading blank line, a lowercase section name and spaces around '=' and the value are all
// accepted. A 5000-character value comes back as 4095 characters.
TEST_F(InstallerConfigTest, LookupsReadTheFilesAnewAndTrimValues) {
  ASSERT_TRUE(config->Load(false));
  qvtest::WriteHostFile(hostTemp + "/dat.ini",
                        Gbk(L"\r\n[installer]\r\nInstallerAttribute =  云电脑 安装  \r\n"
                            L"DisPlayName=Cloud\r\nInstallerPath=" + std::wstring(5000, L'p')));
  EXPECT_EQ(Title(), L"云电脑 安装");
  EXPECT_EQ(config->GetValue(kDatIniFile, KEY_DISPLAY_NAME, L""), L"Cloud");
  EXPECT_EQ(config->GetValue(kDatIniFile, KEY_INSTALLER_PATH, L""), std::wstring(4095, L'p'));
  // Reading from a file that does not exist gives an empty string.
  EXPECT_EQ(ReadIniValue(L"C:\\absent.ini", L"Installer", L"DisPlayName"), L"");
}

// Only repair runs use files beside the executable, and each file is chosen on its own. A folder
// named dat.ini is not a regular file and is passed over. Without repair, both files beside the
// executable are ignored.
TEST_F(InstallerConfigTest, RepairPrefersRegularFilesBesideTheExecutable) {
  const std::string besideDat = Gbk(L"[Installer]\r\nInstallerAttribute=旁边\r\n");
  const std::string besideChannel = Enciphered("[Public]\r\nchannel=2002\r\nepCode=SIDE\r\n");
  struct Case {
    const char* what;
    bool repair;
    bool datIniBeside;
    bool datIniFolderBeside;
    bool netLinkBeside;
    std::wstring title;
    std::wstring channel;
  } cases[] = {
      {"repair, both beside", true, true, false, true, L"旁边", L"2002"},
      {"repair, only dat.ini beside", true, true, false, false, L"旁边", L"1001"},
      {"repair, only NetLink.dat beside", true, false, false, true, L"霁峦云电脑安装程序", L"2002"},
      {"repair, a folder named dat.ini", true, false, true, false, L"霁峦云电脑安装程序", L"1001"},
      {"no repair, both beside", false, true, false, true, L"霁峦云电脑安装程序", L"1001"},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh machine, so files from an earlier case cannot linger.
    FreshMachine();
    if (c.datIniBeside) qvtest::WriteHostFile(hostApp + "/dat.ini", besideDat);
    if (c.datIniFolderBeside) machine->MakeHostFolder("drive_c/app/dat.ini");
    if (c.netLinkBeside) qvtest::WriteHostFile(hostApp + "/NetLink.dat", besideChannel);

    ASSERT_TRUE(config->Load(c.repair)) << c.what;
    EXPECT_EQ(Title(), c.title) << c.what;
    EXPECT_EQ(Channel(), c.channel) << c.what;
    // A dat.ini beside the executable is read in place, so the reported path moves to C:\app only
    // in that case.
    bool besideUsed = c.repair && c.datIniBeside;
    EXPECT_EQ(config->DatIniPath(),
              besideUsed ? L"C:\\app\\dat.ini" : platform::GetTempPath() + L"\\dat.ini")
        << c.what;
    // The deciphered channel file always goes to the temporary folder.
    EXPECT_EQ(config->NetLinkIniPath(), platform::GetTempPath() + L"\\NetLink.ini") << c.what;
  }
}

// The channel and epCode lookups read the [Public] section, so a file with only [Private] gives
// empty values for both.
TEST_F(InstallerConfigTest, AChannelFileWithoutSectionPublicGivesAnEmptyChannel) {
  qvtest::WriteHostFile(hostApp + "/NetLink.dat",
                        Enciphered("[Private]\r\nchannel=3003\r\nepCode=X\r\n"));
  ASSERT_TRUE(config->Load(true));
  EXPECT_EQ(Channel(), L"");
  EXPECT_EQ(EpCode(), L"");
}

// With the start-up NetLink.dat deleted, Load still succeeds but writes no NetLink.ini, and the
// channel is empty.
TEST_F(InstallerConfigTest, AMissingChannelFileLeavesTheChannelEmpty) {
  platform::DeleteFile(platform::GetTempPath() + L"NetLink.dat");
  ASSERT_TRUE(config->Load(false));
  EXPECT_FALSE(qvtest::HostPathExists(hostTemp + "/NetLink.ini"));
  EXPECT_EQ(Channel(), L"");
}

// dat.ini is made read-only before Load. Afterwards both configuration files must report normal
// attributes.
TEST_F(InstallerConfigTest, LoadMakesBothIniFilesWritable) {
  ASSERT_TRUE(platform::SetFileAttributes(platform::GetTempPath() + L"dat.ini",
                                          platform::FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(config->Load(false));
  EXPECT_EQ(platform::GetFileAttributes(config->DatIniPath()), platform::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(platform::GetFileAttributes(config->NetLinkIniPath()), platform::FILE_ATTRIBUTE_NORMAL);
}

// CUIHelp is one object for the whole process, so this fixture saves installPath and restores it
// in TearDown before the base teardown runs.
class WriteNetLinkFileTest : public InstallerConfigTest {
 protected:
  void TearDown() override {
    CUIHelp::Instance()->installPath = savedPath;
    InstallerConfigTest::TearDown();
  }
  // Captured when the fixture is constructed, before any test body changes installPath.
  std::wstring savedPath = CUIHelp::Instance()->installPath;
};

// An existing 200-byte NetLink.dat is replaced by the resource bytes exactly as stored, so the
// file stays enciphered. The second run shows that an install path without a trailing backslash
// works as well.
TEST_F(WriteNetLinkFileTest, PlacesTheEmbeddedChannelFileAsStored) {
  std::string folder = machine->MakeHostFolder("drive_c/Program Files/ViviVadaZeduz");
  qvtest::WriteHostFile(folder + "/NetLink.dat", std::string(200, 'o'));
  CUIHelp::Instance()->installPath = L"C:\\Program Files\\ViviVadaZeduz\\";
  ASSERT_TRUE(WriteNetLinkFile());
  EXPECT_TRUE(qvtest::ReadHostFile(folder + "/NetLink.dat") == ResourceBytes("DATA", 152));

  CUIHelp::Instance()->installPath = L"C:\\Program Files\\ViviVadaZeduz";  // no backslash yet
  ASSERT_TRUE(platform::DeleteFile(std::wstring_view(L"C:\\Program Files\\ViviVadaZeduz\\NetLink.dat")));
  ASSERT_TRUE(WriteNetLinkFile());
  EXPECT_TRUE(qvtest::ReadHostFile(folder + "/NetLink.dat") == ResourceBytes("DATA", 152));
}

// WriteNetLinkFile must fail for a missing folder, for a resource whose begin equals its end, and
// for an empty table, and must create no file.
TEST_F(WriteNetLinkFileTest, FailsWithoutAFolderOrWithoutTheResource) {
  CUIHelp::Instance()->installPath = L"C:\\missing\\";
  EXPECT_FALSE(WriteNetLinkFile());

  machine->MakeHostFolder("drive_c/inst");
  CUIHelp::Instance()->installPath = L"C:\\inst\\";
  static const unsigned char none[] = {0};
  static const platform::ResourceEntry empty[] = {{"DATA", 152, none, none}};
  platform::testing::SetResourceTable(empty, 1);
  EXPECT_FALSE(WriteNetLinkFile());
  platform::testing::SetResourceTable(nullptr, 0);
  EXPECT_FALSE(WriteNetLinkFile());
  EXPECT_FALSE(qvtest::HostPathExists(machine->DriveC() + "/inst/NetLink.dat"));
}

}  // namespace
