// The start/upgrade/repair window in its three forms and the completion window, driven headless:
// texts, what the button does, where the window stood, and how the completion window's close
// button ends the installer while another thread sits in a modal loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "InstallerTestKit.h"
#include "common/TempMachine.h"
#include "core/InstallerConfig.h"
#include "core/UIHelp.h"
#include "installer/CompleteWnd.h"
#include "engine/InstallPipeline.h"
#include "installer/StartUpdateWnd.h"
#include "platform/headless/Headless.h"
#include "platform/system/Resource.h"
#include "platform/system/Shell.h"
#include "common/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using installertest::ClickControl;
using installertest::ModalRun;
using installertest::ReadOnWindowThread;
using namespace std::chrono_literals;

// The install folder as the installer sees it; Host maps it to the host path, and the shell-log
// expectations below spell the same folder out, so changing it means changing those strings too.
constexpr wchar_t kFolder[] = L"C:\\Apps\\Cloud\\";

// Each test gets the config loaded, the shell log redirected into the machine folder, and the
// shared state pointing at kFolder, where a stand-up client script sits.
class SmallWindowsTest : public nettest::NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    CInstallerConfig::Instance()->Load(false);
    shellLog_ = machine_.Folder() + "/shell.log";
    marker_ = machine_.Folder() + "/client-started";
    setenv("QV_SHELL_LOG", shellLog_.c_str(), 1);
    unsetenv("DISPLAY");
    CUIHelp* state = CUIHelp::Instance();
    state->installPath = kFolder;
    state->clientExe = L"qvClient.exe";
    // Cleared so the rectangle checked after a click can only come from that click.
    state->windowRect = {};
    // The installed client: a program that leaves a mark when it starts.
    const std::string client = Host(std::wstring(kFolder) + L"qvClient.exe");
    fs::create_directories(fs::path(client).parent_path());
    // The client is a shell script that writes marker_, so a launch is proven by its effect as
    // well as by the shell log line.
    std::ofstream(client) << "#!/bin/sh\necho started > '" << marker_ << "'\n";
    // owner_all gives the script the execute bit; without it the launch would leave no marker.
    fs::permissions(client, fs::perms::owner_all);
  }
  void TearDown() override {
    unsetenv("QV_SHELL_LOG");
    NetworkTest::TearDown();
  }

  // The fixed rectangle expected after a click depends on where RunAtCorner places the window.
  std::unique_ptr<ModalRun> Run(CInstallerWindow& window) { return installertest::RunAtCorner(window); }

  // False when the marker has not appeared within WaitUntil's default limit.
  bool ClientStarted() {
    return qvtest::WaitUntil([&] { return fs::exists(marker_); });
  }
  std::string ShellLog() const { return qvtest::ReadHostFile(shellLog_); }

  std::string shellLog_;
  std::string marker_;
};

// Copies the resource's bytes from begin to end into a string, or returns an empty string when the
// resource is absent.
std::string EmbeddedChannelFile() {
  const platform::ResourceEntry* entry = platform::FindResource("DATA", 152);
  if (!entry) return {};
  return std::string(reinterpret_cast<const char*>(entry->begin), entry->end - entry->begin);
}

// Runs one window per check type; a nullopt result means the button click leaves the loop running,
// so closebtn must end it.
TEST_F(SmallWindowsTest, TheStartUpgradeRepairWindowShowsAndDoesWhatTheCheckFound) {
  struct Case {
    _CHECKTYPE type;
    std::wstring text, button;
    std::optional<int> result;  // nullopt: the click does nothing
    bool startsClient;
  } cases[] = {
      {CHECK_UPGRADE, L"云电脑需要升级", L"升级", kResultAccepted, false},
      {CHECK_REPAIR, L"霁峦云电脑修复", L"修复", kResultAccepted, false},
      {CHECK_START, L"已安装最新版", L"立即启动", kResultDone, true},
      {CHECK_INSTALL, L"", L"", std::nullopt, false},
      {CHECK_NO_PACKAGE, L"", L"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    CUIHelp::Instance()->type = c.type;
    // These resets keep each case's checks to its own effects: the shell log must hold exactly one
    // line or none, and NetLink.dat must be absent unless this case's click wrote it.
    CUIHelp::Instance()->windowRect = {};
    fs::remove(shellLog_);
    fs::remove(marker_);
    fs::remove(Host(std::wstring(kFolder) + L"NetLink.dat"));

    CStartUpdateWnd window;
    auto run = Run(window);
    ASSERT_NE(run->Window(), nullptr);
    // The controls are read on the window's own thread; the result is empty if that read fails,
    // hence the ASSERT_TRUE before it is used.
    auto texts = ReadOnWindowThread<std::pair<std::wstring, std::wstring>>(window, [&] {
      return std::make_pair(window.FindControlByName(L"text")->GetText(),
                            window.FindControlByName(L"button")->GetText());
    });
    ASSERT_TRUE(texts);
    EXPECT_EQ(texts->first, c.text);
    EXPECT_EQ(texts->second, c.button);

    ASSERT_TRUE(ClickControl(window, L"button"));
    if (c.result) {
      EXPECT_EQ(run->Result(), *c.result);
    } else {
      EXPECT_TRUE(run->StillRunningAfter(100ms));
      ASSERT_TRUE(ClickControl(window, L"closebtn"));
      EXPECT_EQ(run->Result(), kResultDone);
    }
    // The click stored where the window stood, for the progress window.
    EXPECT_EQ(CUIHelp::Instance()->windowRect, (platform::Rect{100, 50, 700, 472}));
    const std::string netLink = qvtest::ReadHostFile(Host(std::wstring(kFolder) + L"NetLink.dat"));
    if (c.startsClient) {
      EXPECT_TRUE(ClientStarted());
      EXPECT_EQ(ShellLog(), "open C:\\Apps\\Cloud\\qvClient.exe\n");
      // Checked first so that the comparison below cannot pass with two empty strings when the
      // resource is missing.
      EXPECT_FALSE(netLink.empty());
      EXPECT_EQ(netLink, EmbeddedChannelFile()) << "the channel file is placed as embedded";
    } else {
      EXPECT_EQ(ShellLog(), "");
      EXPECT_TRUE(netLink.empty());
    }
  }
}

// A client that does not exist still gets its open logged, and the window still ends with
// kResultDone rather than staying up.
TEST_F(SmallWindowsTest, TheStartFormStillEndsWhenTheClientCannotBeStarted) {
  CUIHelp::Instance()->type = CHECK_START;
  CUIHelp::Instance()->clientExe = L"missing.exe";
  CStartUpdateWnd window;
  auto run = Run(window);
  ASSERT_NE(run->Window(), nullptr);
  ASSERT_TRUE(ClickControl(window, L"button"));
  EXPECT_EQ(run->Result(), kResultDone);
  EXPECT_EQ(ShellLog(), "open C:\\Apps\\Cloud\\missing.exe\n");
}

TEST_F(SmallWindowsTest, TheStartUpgradeRepairWindowIgnoresKeysAndClosesWithItsButton) {
  CUIHelp::Instance()->type = CHECK_UPGRADE;
  CStartUpdateWnd window;
  auto run = Run(window);
  platform::WindowHandle handle = run->Window();
  ASSERT_NE(handle, nullptr);
  // Escape and Return are both swallowed: the loop is still running 200 ms later, and only
  // closebtn ends it.
  EXPECT_TRUE(platform::headless::InjectKeyPress(handle, platform::VK_ESCAPE));
  EXPECT_TRUE(platform::headless::InjectKeyPress(handle, platform::VK_RETURN));
  EXPECT_TRUE(run->StillRunningAfter(200ms));
  ASSERT_TRUE(ClickControl(window, L"closebtn"));
  EXPECT_EQ(run->Result(), kResultDone);
}

// Runs the completion window the way the install pipeline does: on a worker thread, then the
// client is started whatever the result was.
class CompletionRun {
 public:
  // run_ is built after window_ because members are initialised in declaration order (window_
  // before run_), and the lambda reads window_.
  CompletionRun()
      : window_(CompleteWnd::Instance()),
        run_(*window_, [this] {
          platform::WindowHandle handle = window_->CreateInstallerWindow(L"霁峦云电脑安装程序");
          // Centring is attempted only when creation succeeded; a null handle is passed on to
          // ModalRun unchanged.
          if (handle) window_->CenterOnOwner();
          return handle;
        }) {}
  CompleteWnd& Window() { return *window_; }
  ModalRun& Run() { return run_; }
  // After the loop: release the window and start the client with the pipeline's own launch.
  std::optional<int> Finish() {
    std::optional<int> result = run_.Result();
    CompleteWnd::Release();
    const CUIHelp* state = CUIHelp::Instance();
    launched_ = LaunchClient(state->installPath, state->clientExe);
    return result;
  }
  bool Launched() const { return launched_; }

 private:
  CompleteWnd* window_;
  ModalRun run_;
  bool launched_ = false;
};

TEST_F(SmallWindowsTest, TheCompletionWindowAnnouncesTheInstallAndStartsTheClient) {
  struct Case {
    const char* how;
    int result;
  } cases[] = {{"start", kResultDone}, {"escape", kResultAccepted}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    fs::remove(marker_);
    CompletionRun completion;
    ASSERT_NE(completion.Run().Window(), nullptr);
    EXPECT_EQ(CompleteWnd::Instance(), &completion.Window()) << "one completion window at a time";
    auto note = ReadOnWindowThread<std::wstring>(completion.Window(), [&] {
      return completion.Window().FindControlByName(L"note")->GetText();
    });
    EXPECT_EQ(note, std::wstring(L"安装完成"));
    if (std::string(c.how) == "start")
      ASSERT_TRUE(ClickControl(completion.Window(), L"start"));
    else
      ASSERT_TRUE(platform::headless::InjectKeyDown(completion.Window().GetHWND(), platform::VK_ESCAPE));
    EXPECT_EQ(completion.Finish(), c.result);
    EXPECT_TRUE(completion.Launched());
    EXPECT_TRUE(ClientStarted());
    EXPECT_EQ(ShellLog(), "open C:\\Apps\\Cloud\\qvClient.exe\n");
    // Removed so the next case's exact comparison sees only its own launch.
    fs::remove(shellLog_);
  }
}

TEST_F(SmallWindowsTest, TheCompletionCloseButtonEndsTheInstallerCleanlyWithoutTheClient) {
  // The body runs in a child process that must exit with code 0; exit code 2 means a window did
  // not open, and 3 means the close click did not end the process.
  EXPECT_EXIT(
      {
        // The UI thread sits in the progress window's modal loop (a start/upgrade/repair window
        // stands in for it here) while the pipeline's worker runs the completion window.
        CUIHelp::Instance()->type = CHECK_INSTALL;
        CStartUpdateWnd progress;
        auto ui = Run(progress);
        CompletionRun completion;
        if (!ui->Window() || !completion.Run().Window()) std::_Exit(2);
        ClickControl(completion.Window(), L"closebtn");
        completion.Finish();  // reached only when the click did not end the process
        std::this_thread::sleep_for(5s);
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  // These checks run in the parent after the child has exited, reading the files and log the child
  // left behind.
  EXPECT_EQ(ShellLog(), "") << "the client was started";
  EXPECT_FALSE(fs::exists(marker_));
  // Exactly one such line: the close path logged once and was not repeated.
  EXPECT_EQ(CountLogLines(L"Info", L" completion window closed: the installer ends without "
                                   L"starting the client "),
            1);
}

}  // namespace
