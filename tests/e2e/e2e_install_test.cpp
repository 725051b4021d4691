// Whole installs by the installer program on an X display of its own (Xvfb), clicked with xdotool
// as a user clicks, against cloud-service on loopback, each case in a machine folder of its own:
// a fresh install with everything it leaves behind, the start of a current installation, an
// upgrade over a running client, a repair from the installation folder, and the failures that
// end an install with the progress window's error box (answered with Return). Every click waits
// for its window to be on screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "FaultServer.h"
#include "InstallerOnScreen.h"
#include "InstallerRun.h"
#include "common/WaitUntil.h"
#include "engine/RegisterClient.h"
#include "installer/InstallWnd.h"
#include "platform/system/Machine.h"
#include "platform/system/Registry.h"
#include "platform/system/Text.h"
#include "reference_service/DemoRoot.h"
#include "reference_service/PackageSigning.h"
#include "reference_service/testkit/PackageSignatures.h"
#include "platform/x11/X11Testing.h"
#include "window/XvfbFixture.h"

namespace {

namespace fs = std::filesystem;
using cloudservice::testkit::ChildProcess;
using cloudservice::testkit::RunCommand;
using e2etest::InstallerRun;
using e2etest::RegistryText;
using e2etest::OnScreen;
using qvtest::WaitUntil;
using namespace std::chrono_literals;

constexpr wchar_t kInstalledFolder[] = L"C:\\Apps\\Cloud\\";
// Written by an install (or kept by a repair) in the installation folder.
const char* const kFolderFiles[] = {"dat.ini", "Cloud.ico", "boot_background_game.png", "oem.png",
                                    "NetLink.dat"};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }
std::string Host(const std::wstring& windowsPath) { return platform::ToHostPath(windowsPath).value_or(""); }

// A client name of this process's own, so that no other test's client is stopped by name.
std::string OwnClientName() { return "qv" + std::to_string(getpid()) + "e.exe"; }

void WriteProductKey(const std::wstring& folder, const std::string& client, const std::string& version) {
  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryKey::Create(platform::Hive::CurrentUser, kProductKey, key), 0u);
  auto set = [&](const wchar_t* name, const std::wstring& value) {
    std::vector<uint8_t> bytes = platform::Utf16Bytes(value + std::wstring(1, L'\0'));
    ASSERT_EQ(key.SetValue(name, platform::REG_SZ, bytes.data(), static_cast<uint32_t>(bytes.size())), 0u);
  };
  set(L"installDir", folder);
  set(L"Start", platform::FromUtf8(client));
  set(L"Version", platform::FromUtf8(version));
}

class InstallE2eTest : public e2etest::InstallerScreenFixture {
 protected:
  void SetUp() override {
    InstallerScreenFixture::SetUp();
    clientLog_ = installer_.Machine().Folder() + "/client.log";
  }
  void TearDown() override {
    // The started clients run in sessions of their own: stopped by the pids they logged.
    std::regex started(" started \\S+ pid=(\\d+)");
    const std::string log = qvtest::ReadHostFile(clientLog_);
    for (std::sregex_iterator it(log.begin(), log.end(), started), end; it != end; ++it)
      kill(std::stoi((*it)[1].str()), SIGTERM);
  }

  // The demo catalogue's client package (stand-ins for qvClient.exe, QtWebEngineProcess.exe,
  // Uninstaller.exe, a readme and version.txt), made once per process.
  static const std::string& DemoPackage() {
    static const std::string bytes = [] {
      char pattern[] = "/tmp/qv-e2e-demo-XXXXXX";
      std::string folder = mkdtemp(pattern);
      RunCommand({cloudservice::testkit::CloudServiceExe(), "make-demo-root", folder + "/root"});
      std::string package = qvtest::ReadHostFile(folder + "/root/" + cloudservice::kDemoPackage);
      fs::remove_all(folder);
      return package;
    }();
    return bytes;
  }
  // A 7z package of the files given (relative name, content), made with 7zz; `rename` then
  // renames an entry inside the archive (old, new).
  std::string MakePackage(const std::vector<std::pair<std::string, std::string>>& files,
                          const std::pair<std::string, std::string>& rename = {}) {
    const std::string staging = installer_.Machine().MakeHostFolder("staging");
    for (const auto& [name, bytes] : files) qvtest::WriteHostFile(staging + "/" + name, bytes);
    const std::string archive = installer_.Machine().Folder() + "/made.7z";
    std::string command = "cd " + Quoted(staging) + " && 7zz a -bd -y " + Quoted(archive) + " . >/dev/null";
    if (!rename.first.empty())
      command += " && 7zz rn -bd " + Quoted(archive) + " " + Quoted(rename.first) + " " + Quoted(rename.second) + " >/dev/null";
    EXPECT_EQ(RunCommand({"sh", "-c", command}).exitCode, 0) << command;
    return qvtest::ReadHostFile(archive);
  }
  std::string PackageFile() const { return installer_.Machine().Folder() + "/service-root/packages/qvClient.7z"; }

  std::unique_ptr<ChildProcess> StartInstaller(const std::vector<std::string>& args = {}) {
    return installer_.StartInstaller(args, {"QV_CLIENT_LOG=" + clientLog_});
  }

  // The window of that class on screen where the installer places it (the corner its log names
  // once the window is placed; the completion window is centred); an empty id, with a failure
  // that shows the installer's log, when it does not show.
  OnScreen ShownWindow(const std::string& windowClass) {
    Placement placed = Centred;
    if (windowClass != "CompleteWndUI") {
      const std::wstring name = platform::FromUtf8(windowClass);
      if (!installer_.WaitForLog(L" " + name + L" at ", 60s)) {
        ADD_FAILURE() << "no " << windowClass << "\n" << platform::ToUtf8(installer_.InstallerLog());
        return {};
      }
      for (const auto& [logged, corner] : e2etest::WindowPlaces(installer_.InstallerLog())) {
        if (logged == name)
          placed = At(std::stoi(corner), std::stoi(corner.substr(corner.find(L',') + 1)));
      }
    }
    OnScreen window = WaitForWindow(windowClass, placed);
    EXPECT_FALSE(window.id.empty()) << "no " << windowClass << " on screen where it belongs\n"
                                    << platform::ToUtf8(installer_.InstallerLog());
    return window;
  }
  // The check, then the install options window: the agreement box (which enables the install
  // button on screen), then 快速安装. `beforeInstall` runs once the check is done and the options
  // window shows.
  void InstallThroughOptions(const std::function<void()>& beforeInstall = {}) {
    const OnScreen options = ShownWindow("InstallWndUI");
    ASSERT_FALSE(options.id.empty());
    EXPECT_NE(installer_.InstallerLog().find(L" CheckWndUI at "), std::wstring::npos) << "no check window";
    if (beforeInstall) beforeInstall();
    const uint32_t disabled = PixelAt(options.x + 220, options.y + 360);  // the install button's face
    ClickIn(options, 34, 401);  // the agreement box
    ASSERT_TRUE(WaitUntil([&] { return PixelAt(options.x + 220, options.y + 360) != disabled; }))
        << "the install button was not enabled by the agreement box";
    ClickIn(options, 300, 365);  // 快速安装
  }
  // The start/upgrade/repair window's one button; its text from the log is checked by the caller.
  void ClickStartUpdateButton() {
    const OnScreen window = ShownWindow("StartUpdateWndUI");
    ASSERT_FALSE(window.id.empty());
    ClickIn(window, 300, 335);
  }
  // The completion window's 立即体验.
  void StartClientFromCompletion() {
    const OnScreen window = ShownWindow("CompleteWndUI");
    ASSERT_FALSE(window.id.empty());
    ClickIn(window, 300, 365);
  }
  // Answers every message box the installer shows with Return until it ends (at most three);
  // their titles.
  std::vector<std::string> AnswerMessageBoxesUntilEnd(const ChildProcess& process) {
    std::vector<std::string> titles;
    std::vector<std::string> answered;
    while (titles.size() < 3) {
      OnScreen box;
      WaitUntil([&] {
        if (Ended(process.Pid())) return true;
        box = Visible("QvMessageBox");
        return !box.id.empty() && std::find(answered.begin(), answered.end(), box.id) == answered.end();
      }, 60s, 50ms);
      if (Ended(process.Pid()) || box.id.empty()) break;
      titles.push_back(Title(box));
      answered.push_back(box.id);
      Run("xdotool windowfocus --sync " + box.id + " key Return");
    }
    return titles;
  }

  // The installer's exit code once it has ended; -1 (with its log) when it still runs after a
  // minute.
  int ExitCode(ChildProcess& process) {
    if (WaitUntil([&] { return Ended(process.Pid()); }, 60s)) return process.Wait();
    ADD_FAILURE() << "the installer did not end\n" << platform::ToUtf8(installer_.InstallerLog());
    return -1;
  }

  std::string ReportedEvents() const { return installer_.ReportedEvents(); }
  // The first text of the last report of that code, without surrounding blanks ("-": none).
  std::string ReportText(int code) const {
    const auto reports = installer_.Reports();
    for (auto report = reports.rbegin(); report != reports.rend(); ++report) {
      if (report->at("event_code") != std::to_string(code)) continue;
      std::string text = report->at("first_text");
      text.erase(0, text.find_first_not_of(" \t\r\n"));
      text.erase(text.find_last_not_of(" \t\r\n") + 1);
      return text;
    }
    return "-";
  }
  // The folder the progress window's worker installed into (from the installer's log).
  std::wstring InstallFolder() const {
    std::wsmatch match;
    const std::wstring log = installer_.InstallerLog();
    static const std::wregex into(L" installing \\S+ into (.+\\\\) ");
    return std::regex_search(log, match, into) ? match[1].str() : L"";
  }
  // The pids the stand-in clients logged when they started, in order.
  std::vector<std::string> StartedClients(const std::string& name) const {
    std::vector<std::string> pids;
    std::regex started(" started " + name + " pid=(\\d+)");
    const std::string log = qvtest::ReadHostFile(clientLog_);
    for (std::sregex_iterator it(log.begin(), log.end(), started), end; it != end; ++it) pids.push_back((*it)[1]);
    return pids;
  }
  bool WaitForClients(const std::string& name, size_t count) const {
    return WaitUntil([&] { return StartedClients(name).size() >= count; });
  }
  // An installation as an earlier install leaves it: the product key, the client and the five
  // files (with contents of their own), dated 2001 so that a rewrite shows.
  void PlaceInstallation(const std::string& client, const std::string& version) {
    WriteProductKey(kInstalledFolder, client, version);
    const std::string folder = Host(kInstalledFolder);
    fs::create_directories(folder);
    fs::copy_file(cloudservice::testkit::StandInFolder() + "/qvClient.exe", folder + "/" + client);
    for (const char* name : kFolderFiles) {
      placed_[name] = std::string("kept ") + name;
      if (name == std::string("dat.ini")) placed_[name] = "[Installer]\r\nDisPlayName=kept\r\n";
      // The channel file stays a valid one: a repair run reads it.
      if (name == std::string("NetLink.dat")) placed_[name] = qvtest::ReadHostFile(QV_BINARY_DIR "/resources/NetLink.dat") + "";
      qvtest::WriteHostFile(folder + "/" + name, placed_[name]);
      fs::last_write_time(folder + "/" + name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 20));
    }
  }
  // The stand-in client under this process's name, with version.txt.
  std::string ClientPackage(const std::string& version) {
    return MakePackage({{OwnClientName(), qvtest::ReadHostFile(cloudservice::testkit::StandInFolder() + "/qvClient.exe")},
                        {"version.txt", version + "\n"}});
  }

  InstallerRun installer_;
  std::string clientLog_;
  std::map<std::string, std::string> placed_;
};

TEST_F(InstallE2eTest, AFreshInstallLeavesTheClientRegisteredReportedAndStarted) {
  ASSERT_TRUE(installer_.StartService(DemoPackage())) << installer_.Service()->Log();
  auto process = StartInstaller();
  InstallThroughOptions();
  StartClientFromCompletion();
  EXPECT_EQ(ExitCode(*process), 0);

  const std::wstring folder = InstallFolder();
  ASSERT_FALSE(folder.empty()) << platform::ToUtf8(installer_.InstallerLog());
  const std::string host = Host(folder);
  for (const char* name : {"qvClient.exe", "QtWebEngineProcess.exe", "Uninstaller.exe", "readme.txt"})
    EXPECT_TRUE(fs::is_regular_file(host + "/" + name)) << name;
  EXPECT_EQ(qvtest::ReadHostFile(host + "/dat.ini"), qvtest::ReadHostFile(QV_SOURCE_DIR "/resources/dat.ini"));
  EXPECT_EQ(fs::file_size(host + "/Cloud.ico"), 16958u);
  EXPECT_EQ(qvtest::ReadHostFile(host + "/boot_background_game.png"),
            qvtest::ReadHostFile(QV_SOURCE_DIR "/resources/boot_background_game.png"));
  EXPECT_EQ(qvtest::ReadHostFile(host + "/oem.png"), qvtest::ReadHostFile(QV_SOURCE_DIR "/resources/oem.png"));
  EXPECT_EQ(qvtest::ReadHostFile(host + "/NetLink.dat"),
            qvtest::ReadHostFile(QV_BINARY_DIR "/resources/NetLink.dat"));
  EXPECT_FALSE(fs::exists(host + "/tmpClient")) << "the downloaded package is removed";

  const std::string profile = Host(L"C:\\users\\" + platform::UserName());
  EXPECT_TRUE(fs::is_regular_file(profile + "/Desktop/霁峦云电脑.lnk"));
  EXPECT_TRUE(fs::is_regular_file(profile + "/Start Menu/Programs/霁峦云电脑.lnk"));
  // And the host desktop's entries, naming the installed client.
  for (const std::string where : {"/.local/share/applications/", "/Desktop/"})
    EXPECT_NE(qvtest::ReadHostFile(installer_.HomeFolder() + where + "quorvane-cloud-pc.desktop")
                  .find("\nExec=\"" + host + "/qvClient.exe\"\n"),
              std::string::npos)
        << where;

  EXPECT_EQ(RegistryText(platform::Hive::CurrentUser, kProductKey, L"installDir"), folder);
  EXPECT_EQ(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Start"), L"qvClient.exe");
  EXPECT_EQ(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version"), L"1.2.4.0");
  EXPECT_EQ(RegistryText(platform::Hive::LocalMachine, kUninstallKey, L"UninstallString"),
            folder + L"Uninstaller.exe");

  EXPECT_EQ(ReportedEvents(), "9 1 2 0");
  EXPECT_TRUE(WaitForClients("qvClient.exe", 1)) << "the client was not started";
  EXPECT_NE(installer_.ShellLog().find("open " + platform::ToUtf8(folder) + "qvClient.exe"), std::string::npos);
  EXPECT_NE(installer_.InstallerLog().find(L" ProcessWndUI closed with 1 "), std::wstring::npos);
}

TEST_F(InstallE2eTest, ACurrentInstallationIsStartedWithoutInstalling) {
  ASSERT_TRUE(installer_.StartService(DemoPackage(), "1.2.4.0")) << installer_.Service()->Log();
  PlaceInstallation(OwnClientName(), "1.2.4.0");
  auto process = StartInstaller();
  ClickStartUpdateButton();  // 立即启动
  EXPECT_EQ(ExitCode(*process), 0);

  EXPECT_TRUE(WaitForClients(OwnClientName(), 1)) << "the client was not started";
  EXPECT_EQ(ReportedEvents(), "9") << "nothing was downloaded";
  EXPECT_EQ(installer_.InstallerLog().find(L"ProcessWndUI"), std::wstring::npos);
  // The channel file is left beside the client for a later repair.
  EXPECT_EQ(qvtest::ReadHostFile(Host(kInstalledFolder) + "/NetLink.dat"),
            qvtest::ReadHostFile(QV_BINARY_DIR "/resources/NetLink.dat"));
}

TEST_F(InstallE2eTest, AnUpgradeStopsTheRunningClientReplacesItAndStartsTheNewOne) {
  ASSERT_TRUE(installer_.StartService(ClientPackage("1.2.5.0"), "1.2.5.0")) << installer_.Service()->Log();
  PlaceInstallation(OwnClientName(), "1.2.4.0");
  const std::string client = Host(kInstalledFolder) + "/" + OwnClientName();
  auto running = std::make_unique<ChildProcess>(std::vector<std::string>{client},
                                                std::vector<std::string>{"QV_CLIENT_LOG=" + clientLog_});
  ASSERT_TRUE(WaitForClients(OwnClientName(), 1));

  auto process = StartInstaller();
  ClickStartUpdateButton();  // 升级
  StartClientFromCompletion();
  EXPECT_EQ(ExitCode(*process), 0);

  EXPECT_TRUE(WaitUntil([&] { return Ended(running->Pid()); })) << "the running client was not stopped";
  running->Stop();
  EXPECT_EQ(qvtest::ReadHostFile(Host(kInstalledFolder) + "/version.txt"), "1.2.5.0\n");
  EXPECT_EQ(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version"), L"1.2.5.0");
  ASSERT_TRUE(WaitForClients(OwnClientName(), 2)) << "the new client was not started";
  const auto pids = StartedClients(OwnClientName());
  EXPECT_NE(pids[0], pids[1]);
  EXPECT_EQ(ReportedEvents(), "9 1 2 0");
}

TEST_F(InstallE2eTest, ARepairFromTheInstallationFolderUnpacksAgainAndKeepsTheFiveFiles) {
  ASSERT_TRUE(installer_.StartService(ClientPackage("1.2.4.0"), "1.2.4.0")) << installer_.Service()->Log();
  PlaceInstallation(OwnClientName(), "1.2.4.0");
  const std::string folder = Host(kInstalledFolder);
  qvtest::WriteHostFile(folder + "/" + OwnClientName(), "damaged client");
  fs::permissions(folder + "/" + OwnClientName(), fs::perms::owner_all);
  std::map<std::string, fs::file_time_type> dated;
  for (const char* name : kFolderFiles) dated[name] = fs::last_write_time(folder + "/" + name);
  // The installer as the folder keeps it, started from there.
  fs::copy_file(InstallerRun::InstallerExe(), folder + "/Installer.exe");
  auto process = std::make_unique<ChildProcess>(
      std::vector<std::string>{folder + "/Installer.exe", "repair"},
      installer_.Environment({"QV_CLIENT_LOG=" + clientLog_}));

  ClickStartUpdateButton();  // 修复
  StartClientFromCompletion();
  EXPECT_EQ(ExitCode(*process), 0);

  EXPECT_EQ(qvtest::ReadHostFile(folder + "/" + OwnClientName()),
            qvtest::ReadHostFile(cloudservice::testkit::StandInFolder() + "/qvClient.exe"))
      << "the client is unpacked again";
  for (const char* name : kFolderFiles) {
    EXPECT_EQ(qvtest::ReadHostFile(folder + "/" + name), placed_[name]) << name;
    EXPECT_EQ(fs::last_write_time(folder + "/" + name), dated[name]) << name;
  }
  EXPECT_EQ(ReportedEvents(), "9 1 2 0");
  EXPECT_TRUE(WaitForClients(OwnClientName(), 1));
}

// The network as it really is: a fault server plays the service, the report endpoint and the
// package host, and breaks the package download.
TEST_F(InstallE2eTest, AFreshInstallCompletesThroughAConnectionResetAt40Percent) {
  nettest::FaultServer server(DemoPackage(), nettest::Fault::Drop40);
  installer_.UseHttpServer(server.Port());
  auto process = installer_.StartInstaller({}, {"QV_CLIENT_LOG=" + clientLog_, "QV_TEST_RETRY_PAUSE_MS=100"});
  InstallThroughOptions();
  StartClientFromCompletion();
  EXPECT_EQ(ExitCode(*process), 0);

  const std::string resumed = "bytes=" + std::to_string(DemoPackage().size() * 40 / 100) + "-";
  EXPECT_EQ(server.BodyRanges(), (std::vector<std::string>{"", resumed}));
  std::vector<int> codes;
  for (const auto& event : server.Events()) codes.push_back(event.first);
  EXPECT_EQ(codes, (std::vector<int>{9, 1, 2, 0}));
  const std::wstring folder = InstallFolder();
  ASSERT_FALSE(folder.empty()) << platform::ToUtf8(installer_.InstallerLog());
  EXPECT_TRUE(fs::is_regular_file(Host(folder) + "/qvClient.exe"));
  EXPECT_FALSE(fs::exists(Host(folder) + "/tmpClient"));
  EXPECT_TRUE(WaitForClients("qvClient.exe", 1)) << "the client was not started";
  EXPECT_LE(server.PackageBytesSent(), DemoPackage().size()) << "nothing was sent twice";
}

TEST_F(InstallE2eTest, APackageAnswering404ShowsTheDownloadTextAndSendsEvent5) {
  nettest::FaultServer server(DemoPackage(), nettest::Fault::NotFound);
  installer_.UseHttpServer(server.Port());
  auto process = StartInstaller();
  InstallThroughOptions();
  EXPECT_EQ(AnswerMessageBoxesUntilEnd(*process), std::vector<std::string>{"错误"}) << "one error box";
  EXPECT_EQ(ExitCode(*process), 0);

  EXPECT_NE(installer_.InstallerLog().find(L" install failed: https下载客户端失败 "), std::wstring::npos);
  EXPECT_EQ(server.Events(), (std::vector<std::pair<int, std::string>>{{9, "1001|QV2024DEMO|"}, {1, ""}, {5, "0"}}));
  EXPECT_EQ(server.BodyRanges(), std::vector<std::string>{""}) << "a 404 is not asked again";
  const std::wstring log = installer_.InstallerLog();
  EXPECT_NE(log.find(L"failed: error answer (status 404)"), std::wstring::npos) << platform::ToUtf8(log);
  EXPECT_FALSE(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version").has_value());
}

// Every file below a host folder with its bytes ("<folder>" for a folder).
std::map<std::string, std::string> FolderTree(const std::string& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(folder))
    tree[fs::relative(item.path(), folder).string()] = item.is_directory() ? "<folder>" : qvtest::ReadHostFile(item.path());
  return tree;
}

// An upgrade killed at a point of the install (the installer's test-only kill hook), then the
// installer started again: before its check decides, the folder holds exactly the earlier
// installation or exactly the new one, and the next run completes with nothing of the killed
// one left.
struct KillCase {
  const char* point;
  bool newInstalled;  // the killed run had passed the moves: the restart finishes it
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.point; }

class InstallKillTest : public InstallE2eTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(InstallKillTest, TheRestartFindsTheOldOrTheNewInstallationAndTheNextInstallCompletes) {
  const KillCase& c = GetParam();
  const std::string newClient = qvtest::ReadHostFile(cloudservice::testkit::StandInFolder() + "/qvClient.exe");
  ASSERT_TRUE(installer_.StartService(ClientPackage("1.2.5.0"), "1.2.5.0")) << installer_.Service()->Log();
  PlaceInstallation(OwnClientName(), "1.2.4.0");
  const std::string folder = Host(kInstalledFolder);
  qvtest::WriteHostFile(folder + "/" + OwnClientName(), "the earlier client");
  const auto earlier = FolderTree(folder);

  auto killed = installer_.StartInstaller({}, {"QV_CLIENT_LOG=" + clientLog_, std::string("QV_TEST_ONLY_KILL_AT=") + c.point});
  ClickStartUpdateButton();  // 升级
  ASSERT_TRUE(qvtest::WaitUntil([&] { return Ended(killed->Pid()); }, 60s)) << "the installer was not killed at " << c.point;
  killed->Wait();
  EXPECT_NE(installer_.InstallerLog().find(L" QV_TEST_ONLY_KILL_AT: killed at "), std::wstring::npos);
  EXPECT_TRUE(fs::exists(folder + "/tmpClient")) << "the killed run left its work folder";
  for (const auto& entry : fs::directory_iterator(installer_.TempFolderHost()))
    if (entry.path().extension() == ".log") fs::remove(entry.path());

  auto restarted = StartInstaller();
  ASSERT_TRUE(installer_.WaitForLog(L" check result ")) << platform::ToUtf8(installer_.InstallerLog());
  const auto found = FolderTree(folder);
  if (c.newInstalled) {
    EXPECT_NE(installer_.InstallerLog().find(L" check result 3 "), std::wstring::npos) << "the new version, current";
    EXPECT_EQ(found.at(OwnClientName()), newClient);
    EXPECT_EQ(found.at("version.txt"), "1.2.5.0\n");
    EXPECT_FALSE(found.count("tmpClient"));
    EXPECT_EQ(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version"), L"1.2.5.0");
  } else {
    EXPECT_NE(installer_.InstallerLog().find(L" check result 2 "), std::wstring::npos) << "the earlier version";
    EXPECT_EQ(found, earlier) << "exactly the earlier installation";
    EXPECT_EQ(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version"), L"1.2.4.0");
  }

  ClickStartUpdateButton();  // 升级, or 立即启动 for a current installation
  if (!c.newInstalled) StartClientFromCompletion();
  EXPECT_EQ(restarted->Wait(), 0);
  const auto after = FolderTree(folder);
  EXPECT_EQ(after.at(OwnClientName()), newClient);
  EXPECT_EQ(after.at("version.txt"), "1.2.5.0\n");
  EXPECT_FALSE(after.count("tmpClient")) << "nothing of the killed run stays";
  EXPECT_EQ(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version"), L"1.2.5.0");
  EXPECT_FALSE(fs::exists(installer_.TempFolderHost() + "/InstallInProgress.txt"));
}

const KillCase kKillPoints[] = {
    {"unpacking", false}, {"verified", false}, {"moving", false}, {"product-key", true}};

INSTANTIATE_TEST_SUITE_P(Installs, InstallKillTest, ::testing::ValuesIn(kKillPoints),
                         [](const ::testing::TestParamInfo<KillCase>& info) {
                           std::string name = info.param.point;
                           for (char& ch : name)
                             if (ch == '-') ch = '_';
                           return name;
                         });

// The progress window closed by the window manager's close message (WM_DELETE_WINDOW) while the
// package is fetched and unpacked: it asks, 否 lets the install go on to its completion, 是
// ends the installer (exit code 0) with the earlier installation as it was and no further report.
class ProgressCloseTest : public InstallE2eTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProgressCloseTest, TheCloseBoxAsksAndTheInstallFollowsTheAnswer) {
  const bool stop = GetParam();
  // Large enough that the install is still at work when the answer comes.
  std::string filler(48 << 20, '\0');
  for (size_t i = 0; i < filler.size(); i += 4096) filler[i] = static_cast<char>(i / 4096);
  ASSERT_TRUE(installer_.StartService(
      MakePackage({{OwnClientName(), qvtest::ReadHostFile(cloudservice::testkit::StandInFolder() + "/qvClient.exe")},
                   {"version.txt", "1.2.5.0\n"},
                   {"filler.bin", filler}}),
      "1.2.5.0"))
      << installer_.Service()->Log();
  PlaceInstallation(OwnClientName(), "1.2.4.0");
  const std::string folder = Host(kInstalledFolder);
  const auto earlier = FolderTree(folder);
  auto process = StartInstaller();
  ClickStartUpdateButton();  // 升级
  const OnScreen progress = WaitForWindow("ProcessWndUI", Anywhere);
  ASSERT_FALSE(progress.id.empty()) << "no progress window";
  ASSERT_TRUE(platform::x11::testing::RequestCloseOfNativeWindow(std::stoull(progress.id)));
  const OnScreen box = WaitForWindow("QvMessageBox", Anywhere, 60s, false);
  ASSERT_FALSE(box.id.empty()) << "no question";
  EXPECT_FALSE(Visible("ProcessWndUI").id.empty()) << "the progress window stays while it asks";
  Run("xdotool windowfocus --sync " + box.id + (stop ? " key Return" : " key Right Return"));

  if (stop) {
    EXPECT_EQ(process->Wait(), 0);
    EXPECT_EQ(FolderTree(folder), earlier) << "the earlier installation, as it was";
    EXPECT_EQ(ReportedEvents().find(" 0"), std::string::npos) << ReportedEvents();
    EXPECT_NE(installer_.InstallerLog().find(L" install cancelled; the installation is as it was "), std::wstring::npos);
    EXPECT_EQ(installer_.InstallerLog().find(L"CompleteWndUI"), std::wstring::npos);
  } else {
    StartClientFromCompletion();
    EXPECT_EQ(process->Wait(), 0);
    EXPECT_EQ(qvtest::ReadHostFile(folder + "/version.txt"), "1.2.5.0\n");
    EXPECT_EQ(ReportedEvents(), "9 1 2 0");
  }
  EXPECT_FALSE(fs::exists(folder + "/tmpClient"));
}

INSTANTIATE_TEST_SUITE_P(Answers, ProgressCloseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Yes" : "No"; });

// Installs that end with the progress window's error box.
struct FailureCase {
  const char* name;
  // The package the service offers; and what changes on the service once the check has read
  // its description (nullptr: nothing).
  std::string (*package)(InstallE2eTest& test);
  void (*afterCheck)(InstallE2eTest& test);
  const wchar_t* error;
  const char* events;
  const char* percentText;  // the first text of event 5 or 6 (the percentage shown), or nullptr
  const wchar_t* cause = nullptr;  // what the log's Error line names, when the case has one
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class InstallFailureTest : public InstallE2eTest, public ::testing::WithParamInterface<FailureCase> {
 public:
  std::string Demo() { return DemoPackage(); }
  std::string Made(const std::vector<std::pair<std::string, std::string>>& files,
                   const std::pair<std::string, std::string>& rename = {}) {
    return MakePackage(files, rename);
  }
  std::string ServedPackage() const { return PackageFile(); }
};

const FailureCase kFailures[] = {
    {"CrcMismatch", [](InstallE2eTest& t) { return static_cast<InstallFailureTest&>(t).Demo(); },
     [](InstallE2eTest& t) {
       std::string path = static_cast<InstallFailureTest&>(t).ServedPackage();
       std::string bytes = qvtest::ReadHostFile(path);
       bytes[bytes.size() / 2] ^= 0x01;
       qvtest::WriteHostFile(path, bytes);
     },
     L"client校验crc失败", "9 1 2 6", "100"},
    // The installation folder cannot be made (a file holds its name), so the package file cannot
    // be opened: one box, the download's text, and the log names the cause.
    {"DownloadFailure", [](InstallE2eTest& t) { return static_cast<InstallFailureTest&>(t).Demo(); },
     [](InstallE2eTest&) { qvtest::WriteHostFile(Host(DefaultInstallFolder(L"")), "a file, not a folder"); },
     L"https下载客户端失败", "9 1 5", "0", L"failed: package file cannot be created (Not a directory)"},
    {"DamagedPackage",
     [](InstallE2eTest& t) {
       std::string bytes = static_cast<InstallFailureTest&>(t).Demo();
       for (size_t at = bytes.size() / 4; at < bytes.size() / 2; at += 97) bytes[at] ^= 0x5A;
       return bytes;
     },
     nullptr, L"解压客户端失败", "9 1 2", nullptr},
    {"PackageWritingOutsideTheFolder",
     [](InstallE2eTest& t) {
       return static_cast<InstallFailureTest&>(t).Made({{"first.txt", "first"}, {"evil.txt", "evil"}},
                                                       {"evil.txt", "../evil.txt"});
     },
     nullptr, L"解压客户端失败", "9 1 2", nullptr},
    // The attack: HTTPS refused, so a machine in the middle answers the install info over plain
    // HTTP and offers a package of its own with a CRC-32 that matches, but has no signature by
    // the vendor's key. Refused before the package is downloaded: nothing of it runs.
    {"PackageWithoutSignature", [](InstallE2eTest& t) { return static_cast<InstallFailureTest&>(t).Demo(); },
     [](InstallE2eTest& t) { fs::remove(static_cast<InstallFailureTest&>(t).ServedPackage() + ".minisig"); },
     L"客户端签名校验失败", "9 1 6", "0", L"install refused: package signature: signature file missing: "},
    {"PackageSignedWithAnotherKey", [](InstallE2eTest& t) { return static_cast<InstallFailureTest&>(t).Demo(); },
     [](InstallE2eTest& t) {
       const std::string package = static_cast<InstallFailureTest&>(t).ServedPackage();
       fs::path pub, key;
       std::string error;
       ASSERT_TRUE(cloudservice::testkit::MakeKeyPair(fs::path(package).parent_path() / "attacker", pub, key, error))
           << error;
       ASSERT_TRUE(cloudservice::RunMinisignSign(package, package + ".minisig", "version:1.2.4.0", key, "", error))
           << error;
     },
     L"客户端签名校验失败", "9 1 6", "0", L"install refused: package signature: key id: signed by "},
};

TEST_P(InstallFailureTest, TheErrorIsShownAndNothingIsRegisteredOrStarted) {
  const FailureCase& c = GetParam();
  ASSERT_TRUE(installer_.StartService(c.package(*this))) << installer_.Service()->Log();
  auto process = StartInstaller();
  InstallThroughOptions([&] {
    if (c.afterCheck) c.afterCheck(*this);
  });
  // Every box is an error box ("错误"); the installer ends once they are answered.
  const std::vector<std::string> boxes = AnswerMessageBoxesUntilEnd(*process);
  ASSERT_EQ(boxes.size(), 1u) << "one box per failure";
  for (const std::string& title : boxes) EXPECT_EQ(title, "错误");
  EXPECT_EQ(ExitCode(*process), 0);

  const std::wstring log = installer_.InstallerLog();
  EXPECT_NE(log.find(std::wstring(L" install failed: ") + c.error + L" "), std::wstring::npos)
      << platform::ToUtf8(log);
  EXPECT_NE(log.find(L" ProcessWndUI closed with -1 "), std::wstring::npos);
  if (c.cause) {
    EXPECT_NE(log.find(c.cause), std::wstring::npos) << platform::ToUtf8(log);
  }
  EXPECT_EQ(ReportedEvents(), c.events);
  if (c.percentText) {
    EXPECT_EQ(ReportText(std::string(c.events).back() - '0'), c.percentText);
  }
  EXPECT_FALSE(RegistryText(platform::Hive::CurrentUser, kProductKey, L"Version").has_value());
  EXPECT_TRUE(StartedClients("\\S+").empty()) << "no client is started";
  EXPECT_EQ(installer_.InstallerLog().find(L"CompleteWndUI"), std::wstring::npos);
  const std::wstring folder = InstallFolder();
  ASSERT_FALSE(folder.empty());
  // Nothing lands beside the installation folder ("…\\vivivadazeduz\\" has a trailing separator).
  EXPECT_FALSE(fs::exists(fs::path(Host(folder)).parent_path().parent_path() / "evil.txt"));
}

INSTANTIATE_TEST_SUITE_P(Installs, InstallFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
