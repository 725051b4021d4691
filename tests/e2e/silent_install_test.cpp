// The unattended command lines run as real installer processes against cloud-service on
// loopback, each case in a machine folder (and a home folder) of its own: the silent install with
// each of its exit codes, --dir, the upgrade over a running client, the desktop entries it
// leaves, and the uninstall that takes everything away again.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "InstallerRun.h"
#include "PackageKit.h"
#include "common/WaitUntil.h"
#include "reference_service/testkit/PackageSignatures.h"
#include "reference_service/testkit/StoredReports.h"
#include "platform/system/Machine.h"
#include "platform/system/NamedMutex.h"
#include "platform/system/Registry.h"
#include "platform/system/Text.h"

namespace {

namespace fs = std::filesystem;
using cloudservice::testkit::ChildProcess;
using cloudservice::testkit::CommandResult;
using cloudservice::testkit::RunCommand;
using e2etest::InstallerRun;
using e2etest::RegistryText;

constexpr wchar_t kProductKey[] = L"Software\\Quorvane\\ZidedIR";
constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{96DAA793-3C61-4D7A-875E-0B3C7A4A10D2}";
constexpr char kEntry[] = "quorvane-cloud-pc";
constexpr int kIconSizes[] = {16, 24, 32, 48, 64};

std::string Host(const std::wstring& windowsPath) { return platform::ToHostPath(windowsPath).value_or(""); }
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A client name of this process's own, so that no other test's client is stopped by name.
std::string OwnClientName() { return "qv" + std::to_string(getpid()) + "s.exe"; }

bool KeyExists(platform::Hive hive, const std::wstring& key) {
  platform::RegistryKey opened;
  return platform::RegistryKey::Open(hive, key, platform::KEY_QUERY_VALUE, opened) == 0;
}

// Width and height from a PNG file's header; 0 x 0 when it is no PNG.
std::pair<int, int> PngSize(const std::string& path) {
  const std::string bytes = qvtest::ReadHostFile(path);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](size_t at) {
    return (static_cast<uint8_t>(bytes[at]) << 24) | (static_cast<uint8_t>(bytes[at + 1]) << 16) |
           (static_cast<uint8_t>(bytes[at + 2]) << 8) | static_cast<uint8_t>(bytes[at + 3]);
  };
  return {static_cast<int>(be32(16)), static_cast<int>(be32(20))};
}

// Whether the process has ended (a zombie counts: it is this test's child).
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  return !(stat >> pidText >> name >> state) || state == "Z";
}

bool EndsSoon(pid_t pid) { return qvtest::WaitUntil([&] { return Ended(pid); }); }

class SilentInstallTest : public ::testing::Test {
 protected:
  // The client's name comes from the product key's Start when the key has no Version yet (a
  // fresh install all the same): every install here handles the stand-in client under this
  // process's own name, so no other test's client is stopped by name.
  void SetUp() override {
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(platform::Hive::CurrentUser, kProductKey, key), 0u);
    auto set = [&](const wchar_t* name, const std::wstring& value) {
      std::vector<uint8_t> bytes = platform::Utf16Bytes(value);
      ASSERT_EQ(key.SetValue(name, platform::REG_SZ, bytes.data(), static_cast<uint32_t>(bytes.size())), 0u);
    };
    set(L"installDir", L"C:\\Nowhere\\");
    set(L"Start", platform::FromUtf8(OwnClientName()));
  }
  void TearDown() override {
    // Stand-in clients run in sessions of their own: stopped by the pids they logged.
    std::regex started(" started \\S+ pid=(\\d+)");
    const std::string log = qvtest::ReadHostFile(ClientLog());
    for (std::sregex_iterator it(log.begin(), log.end(), started), end; it != end; ++it)
      kill(std::stoi((*it)[1].str()), SIGTERM);
  }

  std::string ClientLog() const { return installer_.Machine().Folder() + "/client.log"; }

  CommandResult Run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    env.push_back("QV_CLIENT_LOG=" + ClientLog());
    return installer_.RunInstaller(args, env);
  }
  CommandResult Silent(const std::vector<std::string>& more = {}, const std::vector<std::string>& env = {}) {
    std::vector<std::string> args = {"--silent", "--accept-agreement"};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args, env);
  }

  // A 7z package of the files given (relative name, content).
  std::string MakePackage(const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string staging = installer_.Machine().MakeHostFolder("staging-" + std::to_string(packages_++));
    for (const auto& [name, bytes] : files) qvtest::WriteHostFile(staging + "/" + name, bytes);
    const std::string archive = staging + ".7z";
    qvtest::Make7z(archive, staging, "");
    return qvtest::ReadHostFile(archive);
  }
  // The stand-in client under this process's name, an uninstaller and version.txt.
  std::string ClientPackage(const std::string& version) {
    const std::string standins = cloudservice::testkit::StandInFolder();
    return MakePackage({{OwnClientName(), qvtest::ReadHostFile(standins + "/qvClient.exe")},
                        {"Uninstaller.exe", qvtest::ReadHostFile(standins + "/Uninstaller.exe")},
                        {"version.txt", version + "\n"}});
  }
  std::string PackageFile() const { return installer_.Machine().Folder() + "/service-root/packages/qvClient.7z"; }

  // The event codes the service stored, in order ("9 1 2 0").
  std::string ReportedEvents() const {
    return cloudservice::testkit::EventCodes(
        cloudservice::testkit::ReadStoredReports(installer_.Machine().Folder() + "/reports.db"));
  }
  std::vector<std::string> StartedClients() const {
    std::vector<std::string> pids;
    std::regex started(" started " + OwnClientName() + " pid=(\\d+)");
    const std::string log = qvtest::ReadHostFile(ClientLog());
    for (std::sregex_iterator it(log.begin(), log.end(), started), end; it != end; ++it) pids.push_back((*it)[1]);
    return pids;
  }

  // The desktop entries and icons an install writes, under the test's home folder.
  std::vector<std::string> DesktopFiles() const {
    const std::string home = installer_.HomeFolder();
    std::vector<std::string> files = {home + "/.local/share/applications/" + kEntry + ".desktop",
                                      home + "/Desktop/" + kEntry + ".desktop"};
    for (int size : kIconSizes)
      files.push_back(home + "/.local/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                      "/apps/" + kEntry + ".png");
    return files;
  }
  std::vector<std::string> Shortcuts() const {
    const std::string profile = Host(L"C:\\users\\" + platform::UserName());
    return {profile + "/Desktop/霁峦云电脑.lnk", profile + "/Start Menu/Programs/霁峦云电脑.lnk"};
  }

  InstallerRun installer_;
  int packages_ = 0;
};

TEST_F(SilentInstallTest, WithoutTheAgreementAcceptedNothingIsAskedNorDownloaded) {
  ASSERT_TRUE(installer_.StartService(ClientPackage("1.2.4.0"))) << installer_.Service()->Log();
  auto run = Run({"--silent"});
  EXPECT_EQ(run.exitCode, 2) << run.errors;
  EXPECT_TRUE(Has(run.output, "/pc/getAgreement?code=pcinstall&channel=")) << run.output;
  EXPECT_TRUE(Has(run.errors, "--accept-agreement")) << run.errors;
  const std::string requests = installer_.Service()->Log();
  EXPECT_FALSE(Has(requests, "/packages/")) << requests;
  EXPECT_FALSE(Has(requests, "UpdateRequest")) << requests;
  EXPECT_EQ(ReportedEvents(), "");
  EXPECT_FALSE(fs::exists(Host(L"C:\\Program Files")));
}

TEST_F(SilentInstallTest, AFreshInstallGoesIntoTheProposedFolderWithProgressAndReports) {
  ASSERT_TRUE(installer_.StartService(ClientPackage("1.2.4.0"))) << installer_.Service()->Log();
  auto run = Silent({}, {"QV_MSGBOX_ANSWERS=2"});
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

  const std::wstring folder = L"C:\\Program Files\\vivivadazeduz\\";
  EXPECT_TRUE(fs::is_regular_file(Host(folder) + "/" + OwnClientName()));
  EXPECT_EQ(RegistryText(platform::Hive::CurrentUser, kProductKey, L"installDir"), folder);
  EXPECT_EQ(ReportedEvents(), "9 1 2 0");
  EXPECT_TRUE(StartedClients().empty()) << "a silent install does not start the client";
  EXPECT_EQ(installer_.MessageBoxLog(), "") << "no message box";
  // Percentages: whole numbers, each at most once in a row, ending with 100%; one line per note.
  std::regex percent("^(\\d+)%$");
  int lines = 0, last = -1;
  std::istringstream out(run.output);
  for (std::string line; std::getline(out, line);) {
    std::smatch match;
    if (!std::regex_match(line, match, percent)) continue;
    const int value = std::stoi(match[1]);
    EXPECT_NE(value, last) << "a percentage repeated";
    EXPECT_LE(value, 100);
    last = value;
    ++lines;
  }
  EXPECT_GT(lines, 1) << run.output;
  EXPECT_EQ(last, 100);
  EXPECT_TRUE(Has(run.output, "正在下载客户端程序，请稍后...\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "正在解压客户端程序，请稍后...\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "installed 1.2.4.0 into C:\\Program Files\\vivivadazeduz\\")) << run.output;
  // The log's lines stay in the day log.
  EXPECT_FALSE(Has(run.output, "|[Info]|")) << run.output;
  EXPECT_NE(installer_.InstallerLog().find(L" check result 1 "), std::wstring::npos);

  // Run again: the current installation is left alone.
  auto again = Silent();
  EXPECT_EQ(again.exitCode, 0) << again.errors;
  EXPECT_TRUE(Has(again.output, "is up to date; nothing to do")) << again.output;
  EXPECT_EQ(ReportedEvents(), "9 1 2 0 9") << "nothing was downloaded the second time";
}

// Failures and the exit code each ends with; nothing is registered after any of them.
struct ExitCase {
  const char* name;
  void (*arrange)(SilentInstallTest& test);
  std::vector<std::string> args;
  int exitCode;
  const char* says;  // on the standard error
};

void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class SilentExitCodeTest : public SilentInstallTest, public ::testing::WithParamInterface<ExitCase> {
 public:
  InstallerRun& Installer() { return installer_; }
  std::string Package() { return ClientPackage("1.2.4.0"); }
  std::string Served() const { return PackageFile(); }
};

const ExitCase kExitCases[] = {
    {"ServiceDown", [](SilentInstallTest&) {}, {}, 4, "the service cannot be reached"},
    {"NoPackage",
     [](SilentInstallTest& t) { ASSERT_TRUE(static_cast<SilentExitCodeTest&>(t).Installer().StartService("")); },
     {}, 4, "the service offers no package"},
    // The service has computed the package's CRC-32; then one byte of the file changes, its size
    // and time kept, so the service still names the old CRC-32.
    {"PackageFailsItsCheck",
     [](SilentInstallTest& t) {
       auto& test = static_cast<SilentExitCodeTest&>(t);
       ASSERT_TRUE(test.Installer().StartService(test.Package()));
       const std::string url = "http://127.0.0.1:" + std::to_string(test.Installer().HttpPort()) + "/pc/UpdateRequest";
       ASSERT_EQ(RunCommand({"curl", "-sf", "-X", "POST", "-d", "{}", url}).exitCode, 0);
       const std::string path = test.Served();
       const auto time = fs::last_write_time(path);
       std::string bytes = qvtest::ReadHostFile(path);
       bytes[bytes.size() / 2] ^= 0x01;
       qvtest::WriteHostFile(path, bytes);
       fs::last_write_time(path, time);
     },
     {}, 6, "client校验crc失败"},
    // The package has no signature beside it: refused before it is downloaded.
    {"PackageWithoutSignature",
     [](SilentInstallTest& t) {
       auto& test = static_cast<SilentExitCodeTest&>(t);
       ASSERT_TRUE(test.Installer().StartService(test.Package()));
       fs::remove(test.Served() + ".minisig");
     },
     {}, 6, "客户端签名校验失败"},
    // A file holds the installation folder's parent: the package file cannot be written.
    {"DownloadFails",
     [](SilentInstallTest& t) {
       auto& test = static_cast<SilentExitCodeTest&>(t);
       ASSERT_TRUE(test.Installer().StartService(test.Package()));
       qvtest::WriteHostFile(test.Installer().Machine().DriveC() + "/Blocked", "a file, not a folder");
     },
     {"--dir=C:\\Blocked\\Cloud"}, 5, "https下载客户端失败"},
};

TEST_P(SilentExitCodeTest, TheFailureEndsWithItsExitCodeAndRegistersNothing) {
  const ExitCase& c = GetParam();
  c.arrange(*this);
  if (HasFatalFailure()) return;
  auto run = Silent(c.args);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
  EXPECT_TRUE(Has(run.errors, c.says)) << run.errors;
  EXPECT_FALSE(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version"));
  for (const std::string& file : DesktopFiles()) EXPECT_FALSE(fs::exists(file)) << file;
}

INSTANTIATE_TEST_SUITE_P(Silent, SilentExitCodeTest, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SilentInstallTest, AnotherInstallerRunningEndsWithThreeBeforeAnythingIsAsked) {
  ASSERT_TRUE(installer_.StartService(ClientPackage("1.2.4.0"))) << installer_.Service()->Log();
  bool held = false;
  auto lock = platform::NamedMutex::Create(L"CEDBFAAB-5DB5-41A5-9016-B12A1A1BAAE2", held);
  ASSERT_TRUE(lock && !held);
  auto run = Silent();
  EXPECT_EQ(run.exitCode, 3) << run.errors;
  EXPECT_TRUE(Has(run.errors, "another installer is running")) << run.errors;
  EXPECT_FALSE(Has(installer_.Service()->Log(), "UpdateRequest"));
  auto uninstall = Run({"--uninstall", "--silent"});
  EXPECT_EQ(uninstall.exitCode, 3) << uninstall.errors;
  lock.reset();
  EXPECT_EQ(Silent().exitCode, 0) << "once the other installer has ended";
}

// A folder on a small disk that the unpacked client does not fit: the package (a few KiB of
// compressed zeros) downloads, and its 4 MiB are refused for want of space before unpacking.
TEST_F(SilentInstallTest, AFullDiskEndsWithSeven) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  char pattern[] = "/tmp/qv-full-XXXXXX";
  const std::string mountPoint = mkdtemp(pattern);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    fs::remove(mountPoint);
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  }
  struct Unmount {
    std::string point;
    ~Unmount() {
      umount2(point.c_str(), MNT_DETACH);
      fs::remove(point);
    }
  } unmount{mountPoint};
  ASSERT_TRUE(installer_.StartService(MakePackage({{OwnClientName(), "client"}, {"data.bin", std::string(4 << 20, '\0')}})));
  auto run = Silent({"--dir=D:\\Cloud"}, {"QV_DRIVES=D=" + mountPoint});
  EXPECT_EQ(run.exitCode, 7) << run.output << run.errors;
  EXPECT_TRUE(Has(run.errors, "磁盘空间不足")) << run.errors;
  EXPECT_FALSE(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version"));
  // The package's end header, fetched ahead of its body, tells the unpacked size: the drive is
  // found too small before the body is downloaded.
  EXPECT_EQ(ReportedEvents(), "9 1");
}

struct DirCase {
  const char* name;
  std::string dir;        // the --dir value ("HOST:" is replaced by the machine's folder)
  std::wstring folder;    // installDir afterwards; empty when the folder is rejected
  const char* message;    // the folder rule's text, when rejected
};

void PrintTo(const DirCase& c, std::ostream* out) { *out << c.name; }

class SilentDirTest : public SilentInstallTest, public ::testing::WithParamInterface<DirCase> {};

const DirCase kDirCases[] = {
    {"WindowsPath", "C:\\Apps\\Cloud", L"C:\\Apps\\Cloud\\", nullptr},
    {"ForwardSlashes", "C:/Apps/Other/", L"C:/Apps/Other/", nullptr},
    {"HostPath", "HOST:/drive_c/Host Named", L"C:\\Host Named\\", nullptr},
    {"MissingDrive", "Q:\\Cloud", L"", "安装盘符本机上不存在,点击浏览选择安装路径"},
    {"DriveRoot", "C:\\", L"", "安装路径不正确，请勿安装在磁盘根目录"},
    {"NoDrive", "Cloud", L"", "安装盘符本机上不存在,点击浏览选择安装路径"},
};

TEST_P(SilentDirTest, DirIsCheckedByTheFolderRulesAndUsed) {
  const DirCase& c = GetParam();
  ASSERT_TRUE(installer_.StartService(ClientPackage("1.2.4.0")));
  std::string dir = c.dir;
  if (dir.rfind("HOST:", 0) == 0) dir = installer_.Machine().Folder() + dir.substr(5);
  auto run = Silent({"--dir=" + dir});
  if (c.folder.empty()) {
    EXPECT_EQ(run.exitCode, 2) << run.errors;
    EXPECT_TRUE(Has(run.errors, c.message)) << run.errors;
    EXPECT_FALSE(Has(installer_.Service()->Log(), "/packages/")) << "nothing downloaded";
    EXPECT_FALSE(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version"));
    return;
  }
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_EQ(RegistryText(platform::Hive::CurrentUser, kProductKey, L"installDir"), c.folder);
  EXPECT_TRUE(fs::is_regular_file(Host(c.folder) + "/" + OwnClientName()));
}

INSTANTIATE_TEST_SUITE_P(Silent, SilentDirTest, ::testing::ValuesIn(kDirCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SilentInstallTest, AnUpgradeStopsTheRunningClientAndReplacesItInPlace) {
  // Version 1.2.4.0 installed silently, then the service offers 1.2.5.0.
  ASSERT_TRUE(installer_.StartService(ClientPackage("1.2.4.0"))) << installer_.Service()->Log();
  ASSERT_EQ(Silent({"--dir=C:\\Apps\\Cloud"}).exitCode, 0);
  qvtest::WriteHostFile(PackageFile(), ClientPackage("1.2.5.0"));
  qvtest::WriteHostFile(installer_.Machine().Folder() + "/service-root/catalogue.json",
                        R"({"default": {"file": "packages/qvClient.7z", "version": "1.2.5.0"}})");
  std::string error;  // the new release is signed for its version, as the operator does
  ASSERT_TRUE(cloudservice::testkit::SignCatalogue(installer_.Machine().Folder() + "/service-root", error)) << error;
  const std::string folder = Host(L"C:\\Apps\\Cloud");
  ChildProcess running({folder + "/" + OwnClientName()}, {"QV_CLIENT_LOG=" + ClientLog()});
  qvtest::WaitUntil([&] { return !StartedClients().empty(); });
  ASSERT_EQ(StartedClients().size(), 1u);

  auto run = Silent({"--dir=C:\\Elsewhere"});
  EXPECT_EQ(run.exitCode, 0) << run.output << run.errors;
  EXPECT_TRUE(Has(run.output, "upgrading C:\\Apps\\Cloud\\ to 1.2.5.0")) << run.output;
  EXPECT_TRUE(Has(run.output, "--dir is not used")) << run.output;
  EXPECT_TRUE(EndsSoon(running.Pid())) << "the running client was stopped";
  EXPECT_EQ(qvtest::ReadHostFile(folder + "/version.txt"), "1.2.5.0\n");
  EXPECT_EQ(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version"), L"1.2.5.0");
  EXPECT_FALSE(fs::exists(Host(L"C:\\Elsewhere")));
  EXPECT_EQ(ReportedEvents(), "9 1 2 0 9 1 2 0");
}

TEST_F(SilentInstallTest, DesktopEntriesAreValidAndTheUninstallLeavesNothing) {
  ASSERT_TRUE(installer_.StartService(ClientPackage("1.2.4.0"))) << installer_.Service()->Log();
  // The desktop's tools on PATH: update-desktop-database runs, xdg-user-dir finds no desktop
  // folder configured, so the entry goes to ~/Desktop.
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin"};
  auto run = Silent({"--dir=C:\\Apps\\Cloud"}, env);
  ASSERT_EQ(run.exitCode, 0) << run.output << run.errors;

  const std::string client = Host(L"C:\\Apps\\Cloud\\") + "/" + OwnClientName();
  for (const std::string& file : DesktopFiles()) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(Has(run.output, "desktop file " + file + "\n")) << run.output;
    if (file.ends_with(".png")) {
      const std::string edge = file.substr(file.find("hicolor/") + 8, file.find('x', file.find("hicolor/")) - file.find("hicolor/") - 8);
      EXPECT_EQ(PngSize(file), std::make_pair(std::stoi(edge), std::stoi(edge)));
      continue;
    }
    auto valid = RunCommand({"desktop-file-validate", file});
    EXPECT_EQ(valid.exitCode, 0) << valid.output << valid.errors;
    EXPECT_EQ(valid.output, "");
    const std::string text = qvtest::ReadHostFile(file);
    EXPECT_TRUE(Has(text, "\nExec=\"" + client + "\"\n")) << text;
    EXPECT_TRUE(Has(text, "\nName=霁峦云电脑\n")) << text;
    EXPECT_TRUE(Has(text, std::string("\nIcon=") + kEntry + "\n")) << text;
  }
  EXPECT_NE(fs::status(DesktopFiles()[1]).permissions() & fs::perms::owner_exec, fs::perms::none) << "the desktop's copy can be started";
  // The entry starts what it names.
  EXPECT_EQ(access(client.c_str(), X_OK), 0);

  auto removed = Run({"--uninstall", "--silent"}, env);
  EXPECT_EQ(removed.exitCode, 0) << removed.output << removed.errors;
  EXPECT_FALSE(fs::exists(Host(L"C:\\Apps\\Cloud")));
  EXPECT_FALSE(KeyExists(platform::Hive::CurrentUser, kProductKey));
  EXPECT_FALSE(KeyExists(platform::Hive::LocalMachine, kUninstallKey));
  for (const std::string& file : DesktopFiles()) EXPECT_FALSE(fs::exists(file)) << file;
  for (const std::string& link : Shortcuts()) EXPECT_FALSE(fs::exists(link)) << link;

  auto nothing = Run({"--uninstall", "--silent"}, env);
  EXPECT_EQ(nothing.exitCode, 0);
  EXPECT_TRUE(Has(nothing.output, "not installed")) << nothing.output;
}

TEST_F(SilentInstallTest, TheUninstallWithWindowsAsksFirstAndStopsTheRunningClient) {
  ASSERT_TRUE(installer_.StartService(ClientPackage("1.2.4.0"))) << installer_.Service()->Log();
  ASSERT_EQ(Silent({"--dir=C:\\Apps\\Cloud"}).exitCode, 0);
  const std::string folder = Host(L"C:\\Apps\\Cloud");

  auto cancelled = Run({"--uninstall"}, {"QV_MSGBOX_ANSWERS=2"});
  EXPECT_EQ(cancelled.exitCode, 0);
  EXPECT_TRUE(fs::is_regular_file(folder + "/" + OwnClientName())) << "Cancel removes nothing";
  EXPECT_TRUE(KeyExists(platform::Hive::CurrentUser, kProductKey));
  EXPECT_TRUE(Has(installer_.MessageBoxLog(), "确定要卸载霁峦云电脑吗？")) << installer_.MessageBoxLog();

  ChildProcess running({folder + "/" + OwnClientName()}, {"QV_CLIENT_LOG=" + ClientLog()});
  qvtest::WaitUntil([&] { return !StartedClients().empty(); });
  auto removed = Run({"--uninstall"}, {"QV_MSGBOX_ANSWERS=1"});
  EXPECT_EQ(removed.exitCode, 0) << removed.output << removed.errors;
  EXPECT_TRUE(EndsSoon(running.Pid())) << "the running client was stopped";
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(KeyExists(platform::Hive::CurrentUser, kProductKey));
  EXPECT_TRUE(Has(installer_.MessageBoxLog(), "霁峦云电脑已卸载")) << installer_.MessageBoxLog();
}

TEST_F(SilentInstallTest, AnUnusableCommandLineEndsWithTwoAndTouchesNothing) {
  const std::vector<std::vector<std::string>> lines = {
      {"--silent", "--dir"},        {"--silent", "--dir="},          {"--accept-agreement"},
      {"--dir=C:\\x"},              {"--silent", "--silent"},        {"--silent", "--bogus"},
      {"--uninstall", "--dir=C:\\x"}, {"--uninstall", "repair"},     {"--uninstall", "--accept-agreement"},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.back());
    auto run = Run(line);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Has(run.errors, "usage: installer --silent")) << run.errors;
  }
  EXPECT_TRUE(installer_.InstallerLog().empty()) << "no day log: the machine was not touched";
  EXPECT_FALSE(fs::exists(installer_.Machine().Folder() + "/run"));
}

}  // namespace

namespace {

TEST(SilentInstallHelp, HelpNamesTheOptionsAndEveryExitCode) {
  InstallerRun installer;
  auto help = installer.RunInstaller({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* text : {"--silent", "--accept-agreement", "--dir=FOLDER", "--uninstall", "XDG_DATA_HOME",
                           "XDG_DESKTOP_DIR", "  0  installed", "  2  usage", "  3  another installer",
                           "  4  the service", "  5  the download", "  6  the package", "  7  unpacking",
                           "  8  the running client"})
    EXPECT_NE(help.output.find(text), std::string::npos) << text;
}

}  // namespace
