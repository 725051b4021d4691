// The installer program as a real process, without a display (QV_BACKEND=headless): message
// boxes are answered through QV_MSGBOX_ANSWERS and recorded in QV_MSGBOX_LOG, and whatever the
// installer opens is recorded in QV_SHELL_LOG.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <iostream>

#include "FaultServer.h"
#include "InstallerRun.h"
#include "common/TempMachine.h"
#include "platform/system/Machine.h"

namespace {

namespace fs = std::filesystem;
using e2etest::InstallerRun;

class InstallerHeadlessTest : public ::testing::Test {
 protected:
  InstallerRun installer_;
};

TEST_F(InstallerHeadlessTest, VersionAndHelpSayWhatTheProgramIs) {
  auto version = installer_.RunInstaller({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  for (const char* value : {"霁峦云电脑安装程序", "Installer.exe", "Installer", "1.2.4.0", "2024,03,28,1"})
    EXPECT_NE(version.output.find(value), std::string::npos) << value << "\n" << version.output;

  auto help = installer_.RunInstaller({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* word : {"repair", "QV_PREFIX", "QV_DRIVES", "QV_ACP", "QV_BACKEND", "QV_SHELL_LOG",
                           "QV_MSGBOX_ANSWERS", "QV_MSGBOX_LOG", "QV_SERVICE_HOST", "QV_REPORT_HOST",
                           "QV_STATIC_HOST", "QV_HTTPS_PORT", "QV_HTTP_PORT", "https_proxy", "http_proxy",
                           "no_proxy"})
    EXPECT_NE(help.output.find(word), std::string::npos) << word;
  // Neither touched the machine: no lock, no log.
  EXPECT_TRUE(installer_.InstallerLog().empty());
}

TEST_F(InstallerHeadlessTest, AnUnreachableServiceOffersTheFallbackPackageOnlyOnOk) {
  const std::string fallback = "https://127.0.0.1:" + std::to_string(installer_.ClosedHttpsPort()) +
                               "/person/cloud_pc.7z";
  struct Case {
    const char* answer;
    std::string opened;
  } cases[] = {{"1", "open " + fallback + "\n"}, {"2", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    fs::remove(installer_.Machine().Folder() + "/shell.log");
    fs::remove(installer_.Machine().Folder() + "/msgbox.log");
    auto run = installer_.RunInstaller({}, {std::string("QV_MSGBOX_ANSWERS=") + c.answer});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(installer_.MessageBoxLog(), "错误提示\t网络请求错误，切换绿色包下载\t0x1\n");
    EXPECT_EQ(installer_.ShellLog(), c.opened);
  }
  EXPECT_NE(installer_.InstallerLog().find(L"[Error]| Get /pc/UpdateRequest Failed "), std::wstring::npos);
}

TEST_F(InstallerHeadlessTest, AnEmptyPackageOffersTheFallbackWithItsOwnMessage) {
  ASSERT_TRUE(installer_.StartService("")) << installer_.Service()->Log();
  auto run = installer_.RunInstaller({}, {"QV_MSGBOX_ANSWERS=1"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(installer_.MessageBoxLog(), "错误提示\t电脑环境检测错误，切换绿色包下载\t0x1\n");
  EXPECT_NE(installer_.ShellLog().find("/person/cloud_pc.7z"), std::string::npos);
  // The log names the check's result by the number operators know it by: 5, no package.
  EXPECT_NE(installer_.InstallerLog().find(L" check result 5 "), std::wstring::npos) << installer_.InstallerLog();
}

TEST_F(InstallerHeadlessTest, TheInstallWindowOpensWhereTheCheckWindowStood) {
  ASSERT_TRUE(installer_.StartService()) << installer_.Service()->Log();
  auto first = installer_.StartInstaller({});
  ASSERT_TRUE(installer_.WaitForLog(L" InstallWndUI at ")) << installer_.InstallerLog();
  auto places = e2etest::WindowPlaces(installer_.InstallerLog());
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].first, L"CheckWndUI");
  EXPECT_EQ(places[1].first, L"InstallWndUI");
  EXPECT_EQ(places[0].second, L"660,309") << "the check window is centred in the work area";
  EXPECT_EQ(places[1].second, places[0].second);
  EXPECT_NE(installer_.InstallerLog().find(L" check result 1 "), std::wstring::npos);
  first->Stop();
}

TEST_F(InstallerHeadlessTest, ASecondInstallerIsRefusedWithItsMessage) {
  ASSERT_TRUE(installer_.StartService()) << installer_.Service()->Log();
  auto first = installer_.StartInstaller({});
  ASSERT_TRUE(installer_.WaitForLog(L" CheckWndUI at ")) << installer_.InstallerLog();

  auto second = installer_.RunInstaller({});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(installer_.MessageBoxLog(), "错误提示\t安装程序只能运行一个\t0x10\n");
  EXPECT_EQ(installer_.ShellLog(), "");

  // The first one goes on undisturbed: its check ends in the install window.
  EXPECT_TRUE(installer_.WaitForLog(L" InstallWndUI at ")) << installer_.InstallerLog();
  first->Stop();
  // Once the first has gone, an installer runs again (to the fallback offer: the service is
  // stopped too, so the run ends by itself).
  installer_.Service()->Stop();
  auto third = installer_.RunInstaller({}, {"QV_MSGBOX_ANSWERS=2"});
  EXPECT_EQ(third.exitCode, 0);
  EXPECT_NE(installer_.MessageBoxLog().find("网络请求错误"), std::string::npos);
}

// Without a usable lock the installer cannot know whether another one runs: it says so and
// ends with exit code 2 before touching anything.
TEST_F(InstallerHeadlessTest, AnInstallerWithoutAUsableLockIsRefused) {
  ASSERT_TRUE(installer_.StartService()) << installer_.Service()->Log();
  const std::string run = installer_.Machine().Folder() + "/run";
  struct Case {
    const char* what;
    void (*spoil)(const std::string& run);
  } cases[] = {
      {"the lock folder is a file", [](const std::string& r) { qvtest::WriteHostFile(r, "a file"); }},
      {"the lock file is a folder",
       [](const std::string& r) { fs::create_directories(r + "/CEDBFAAB-5DB5-41A5-9016-B12A1A1BAAE2.lock"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(run);
    fs::remove(installer_.Machine().Folder() + "/msgbox.log");
    c.spoil(run);

    auto refused = installer_.RunInstaller({});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(installer_.MessageBoxLog(), "错误提示\t无法确认是否已有安装程序在运行，安装程序无法启动\t0x10\n");
    EXPECT_NE(refused.errors.find("single-instance lock"), std::string::npos) << refused.errors;
    EXPECT_EQ(installer_.ShellLog(), "");
    EXPECT_TRUE(installer_.InstallerLog().empty()) << "no check ran";
  }
}

// Peak resident memory of an installer run (its own, as wait4 reports it), in KiB.
long PeakMemoryKib(const InstallerRun& installer, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env = installer.Environment(extraEnv);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string exe = InstallerRun::InstallerExe();
  char* argv[] = {exe.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

// A service whose every answer never ends: the installer reads 1 MiB of the install info and
// 64 KiB of each report answer, offers the fallback package and ends, in little memory.
TEST_F(InstallerHeadlessTest, EndlessAnswersEndInTheFallbackOfferWithinLittleMemory) {
  nettest::FaultServer server("package", nettest::Fault::EndlessAnswers);
  installer_.UseHttpServer(server.Port());
  const long peak = PeakMemoryKib(installer_, {"QV_MSGBOX_ANSWERS=2", "QV_TEST_EXCHANGE_LIMIT_MS=5000"});
  std::cout << "  peak memory under endless answers: " << peak << " KiB" << std::endl;
  EXPECT_GT(peak, 0) << "the installer did not end with 0";
  EXPECT_LT(peak, 64 * 1024);
  EXPECT_EQ(installer_.MessageBoxLog(), "错误提示\t网络请求错误，切换绿色包下载\t0x1\n");
  std::vector<int> codes;
  for (const auto& event : server.Events()) codes.push_back(event.first);
  EXPECT_EQ(codes, (std::vector<int>{9, 7}));
  EXPECT_NE(installer_.InstallerLog().find(L"answer larger than 1048576 bytes"), std::wstring::npos);
}

TEST_F(InstallerHeadlessTest, AnUnwritableTemporaryFolderIsNamedAndTheInstallerStillAnswers) {
  // The temporary folder's name is taken by a file: nothing can be written there.
  const std::string temp = installer_.TempFolderHost();
  while (!temp.empty() && fs::exists(temp)) fs::remove_all(temp);
  std::string file = temp;
  if (!file.empty() && file.back() == '/') file.pop_back();
  qvtest::WriteHostFile(file, "not a folder");

  auto run = installer_.RunInstaller({}, {"QV_MSGBOX_ANSWERS=2"});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  for (const char* name : {"cacert.pem", "NetLink.dat", "dat.ini", "lefttitle.png", "oem.png"})
    EXPECT_NE(run.errors.find(std::string("cannot write ") + name + " into the temporary folder"),
              std::string::npos)
        << name << "\n" << run.errors;
  EXPECT_EQ(installer_.MessageBoxLog(), "错误提示\t网络请求错误，切换绿色包下载\t0x1\n");
  EXPECT_EQ(qvtest::ReadHostFile(file), "not a folder");
}

}  // namespace
