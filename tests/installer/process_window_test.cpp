// The progress window, headless: the rules of its "SetProcessValue" task, the error task's one
// box and its result, Escape, and a close from outside while the install pipeline is unpacking
// and waits on the window with its synchronous per-entry message.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "InstallerTestKit.h"
#include "common/TempMachine.h"
#include "core/UIHelp.h"
#include "engine/ProcessControl.h"
#include "installer/CompleteWnd.h"
#include "installer/ProcessWnd.h"
#include "platform/headless/Headless.h"
#include "platform/window/MessageBox.h"
#include "platform/system/Text.h"
#include "platform/window/Window.h"
#include "reference_service/DemoRoot.h"
#include "service_client/HttpInstallInfo.h"
#include "skin/Progress.h"
#include "common/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using installertest::ModalRun;
using installertest::OnWindowThread;
using installertest::ReadOnWindowThread;
using namespace std::chrono_literals;

// The completion window the pipeline opens on its worker, once it exists (nullptr after 30 s).
platform::WindowHandle WaitForCompletionWindow() {
  CompleteWnd* completion = CompleteWnd::Instance();
  platform::WindowHandle complete = nullptr;
  qvtest::WaitUntil([&] { return (complete = completion->GetHWND()) != nullptr; }, 60s);
  return complete;
}

constexpr uint32_t VK_ESCAPE = 0x1B;

// What the window shows: the label "num", the bar "process" and the field `percent`.
struct Shown {
  std::wstring num;
  int bar = -1;
  int32_t percent = -1;
  bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  return out << "num \"" << platform::ToUtf8(shown.num) << "\" bar " << shown.bar << " percent "
             << shown.percent;
}

// A progress window whose worker does nothing: the test hands it the tasks the pipeline would.
class ProcessWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CProcessWnd::lastShownPercent = 0;
    CProcessWnd::SetWorkerBodyForTesting([](CProcessWnd&) {});
    platform::testing::ClearMessageBoxRecords();
    window_ = CProcessWnd::Instance();
    run_ = std::make_unique<ModalRun>(*window_, [this] {
      return window_->CreateInstallerWindow(L"霁峦云电脑安装程序");
    });
    ASSERT_NE(run_->Window(), nullptr);
  }
  void TearDown() override {
    run_.reset();
    platform::testing::SetMessageBoxHook({});
    CProcessWnd::SetWorkerBodyForTesting({});
    CProcessWnd::Release();
  }

  Shown Read() {
    return ReadOnWindowThread<Shown>(*window_, [this] {
             Shown shown;
             if (auto* num = window_->FindControlByName(L"num")) shown.num = num->GetText();
             if (auto* bar = window_->FindControl<skin::CProgressUI>(L"process")) shown.bar = bar->GetValue();
             shown.percent = window_->percent.load();
             return shown;
           })
        .value_or(Shown{});
  }

  // Posts the task and waits until the window's thread has run everything posted before.
  Shown Progress(uint64_t total, uint64_t received) {
    EXPECT_TRUE(window_->PostSetProcessValue(total, received));
    return Read();
  }

  CProcessWnd* window_ = nullptr;
  std::unique_ptr<ModalRun> run_;
};

TEST_F(ProcessWindowTest, ProgressTasksFollowThePercentageRules) {
  // Each row runs after the ones above it in the same window (lastShownPercent carries over).
  struct Step {
    const char* what;
    uint64_t total, received;
    Shown expected;
  };
  const Step steps[] = {
      {"a first 0% changes nothing", 1000, 0, {L"0%", 0, 0}},
      {"1 of 3 is 33%", 3, 1, {L"33%", 33, 33}},
      {"2 of 3 is 66%", 3, 2, {L"66%", 66, 66}},
      {"a total of 0 (no length known) shows 0%, never beyond the bar", 0, 5, {L"0%", 0, 0}},
      {"more than the total is held at 100%", 1000, 1001, {L"100%", 100, 100}},
      {"counts beyond 4 GiB keep their share", 6ull << 30, 3ull << 30, {L"50%", 50, 50}},
      {"a whole download", 6ull << 30, 6ull << 30, {L"100%", 100, 100}},
      {"an unpacking share after the download", 100, 40, {L"40%", 40, 40}},
  };
  for (const Step& step : steps) EXPECT_EQ(Progress(step.total, step.received), step.expected) << step.what;
}

TEST_F(ProcessWindowTest, TheSamePercentageTwiceUpdatesTheScreenOnce) {
  EXPECT_EQ(Progress(200, 90), (Shown{L"45%", 45, 45}));
  // The label is changed behind the task's back: a second 45% must not write it again.
  ASSERT_TRUE(OnWindowThread(*window_, [this] { window_->FindControlByName(L"num")->SetText(L"marker"); }));
  EXPECT_EQ(Progress(1000, 450).num, L"marker");
  EXPECT_EQ(Progress(1000, 460).num, L"46%");
}

TEST_F(ProcessWindowTest, ErrorCloseShowsOneBoxRunsTasksWhileItIsOpenAndDropsTheRest) {
  // The user looks at the box: meanwhile a progress task arrives (it still runs); then a task
  // is posted behind the user's answer, so it reaches a window that is closing.
  platform::testing::SetMessageBoxHook([this](const std::wstring&, const std::wstring&, uint32_t) {
    window_->PostSetProcessValue(100, 30);
    window_->PostUITask(
        [this](skin::CWindowWnd*) {
          qvtest::WaitUntil([] { return (platform::GetQueueStatus() & platform::QS_POSTMESSAGE) != 0; }, 60s, 1ms);
          window_->PostSetProcessValue(100, 70);  // queued behind the answer
          return true;
        },
        "TestTask");
    return platform::IDOK;
  });
  ASSERT_TRUE(window_->PostErrorClose(L"client校验crc失败"));

  ASSERT_EQ(run_->Result(), -1);
  const auto boxes = platform::testing::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, L"错误");
  EXPECT_EQ(boxes[0].text, L"client校验crc失败");
  EXPECT_EQ(boxes[0].style, platform::MB_ICONERROR);
  EXPECT_EQ(boxes[0].owner, run_->Window());
  EXPECT_EQ(window_->percent.load(), 30);
  EXPECT_EQ(CProcessWnd::lastShownPercent, 30);
  EXPECT_FALSE(window_->PostSetProcessValue(100, 90)) << "a closed window takes no more tasks";
}

TEST_F(ProcessWindowTest, EscapeDoesNotCloseTheWindow) {
  ASSERT_TRUE(platform::headless::InjectKeyPress(run_->Window(), VK_ESCAPE));
  EXPECT_TRUE(run_->StillRunningAfter(300ms));
  EXPECT_TRUE(platform::IsWindow(run_->Window()));
  EXPECT_TRUE(platform::testing::MessageBoxRecords().empty());
}

// The real pipeline against cloud-service with the demo package.
class ProcessWindowInstallTest : public installertest::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    setenv("QV_SHELL_LOG", (machine_.Folder() + "/shell.log").c_str(), 1);
    // A started client logs outside the installation folder, which a test may remove while
    // that client still runs.
    setenv("QV_CLIENT_LOG", (machine_.Folder() + "/client.log").c_str(), 1);
    // The desktop entries of a completed install land in the test's machine folder.
    setenv("XDG_DATA_HOME", (machine_.Folder() + "/xdg-data").c_str(), 1);
    setenv("XDG_DESKTOP_DIR", (machine_.Folder() + "/xdg-desktop").c_str(), 1);
    const std::string demo = machine_.Folder() + "/demo-root";
    auto made = cloudservice::testkit::RunCommand({cloudservice::testkit::CloudServiceExe(), "make-demo-root", demo});
    ASSERT_EQ(made.exitCode, 0) << made.output << made.errors;
    // The demo package with the client under a name of this process's own, so that no other
    // test's client is stopped or started.
    fs::copy_file(demo + "/" + cloudservice::kDemoPackage, root_ + "/packages/demo.7z");
    auto renamed = cloudservice::testkit::RunCommand(
        {"7zz", "rn", "-bd", root_ + "/packages/demo.7z", "qvClient.exe", ClientName()});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.output << renamed.errors;
    ASSERT_TRUE(StartService(CatalogueOffering("packages/demo.7z", "1.2.4.0"))) << service_->Log();
    ASSERT_TRUE(HttpInstallInfo::Instance()->RequestInstallInfo());
    CUIHelp* state = CUIHelp::Instance();
    state->installPath = kFolder;
    state->type = CHECK_INSTALL;
    state->clientExe = platform::FromUtf8(ClientName());
    CProcessWnd::SetWorkerBodyForTesting({});
  }
  void TearDown() override {
    // The client the completion started runs on its own: ended here.
    for (int i = 0; i < 100; ++i) {
      const uint32_t pid = FindProcessByName(platform::FromUtf8(ClientName()));
      if (pid == 0) break;
      KillProcess(pid);
      std::this_thread::sleep_for(20ms);
    }
    unsetenv("QV_SHELL_LOG");
    unsetenv("QV_CLIENT_LOG");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DESKTOP_DIR");
    platform::testing::SetMessageBoxHook({});
    CProcessWnd::Release();
    ServiceTest::TearDown();
  }

  static std::string ClientName() { return "qv" + std::to_string(getpid()) + "c.exe"; }
  static constexpr const wchar_t* kFolder = L"C:\\Program Files\\霁峦云电脑\\";
};

TEST_F(ProcessWindowInstallTest, TheBarFollowsTheDownloadAndThenTheUnpacking) {
  CProcessWnd::lastShownPercent = 0;
  CProcessWnd* window = CProcessWnd::Instance();
  ModalRun run(*window, [&] { return window->CreateInstallerWindow(L"霁峦云电脑安装程序"); });
  ASSERT_NE(run.Window(), nullptr);
  platform::WindowHandle complete = WaitForCompletionWindow();
  ASSERT_NE(complete, nullptr) << "the pipeline did not reach the completion window";
  EXPECT_FALSE(platform::IsWindowVisible(run.Window())) << "hidden behind the completion window";
  // The demo package has five entries: the unpacking shows 0, 20, 40, 60 and 80 after the
  // download's 100, so the last share shown is 80.
  // Read behind the tasks already queued (the hide was carried out ahead of them).
  EXPECT_EQ(ReadOnWindowThread<int32_t>(*window, [&] { return window->percent.load(); }), 80);
  EXPECT_EQ(CProcessWnd::lastShownPercent, 80);
  // Before the completion window, the install got its entries in the desktop's menu and on it.
  const std::string client = Host(std::wstring(kFolder) + CUIHelp::Instance()->clientExe);
  for (const std::string entry : {"/xdg-data/applications/", "/xdg-desktop/"})
    EXPECT_NE(qvtest::ReadHostFile(machine_.Folder() + entry + "quorvane-cloud-pc.desktop").find("\nExec=\"" + client + "\"\n"),
              std::string::npos)
        << entry;
  EXPECT_TRUE(platform::headless::InjectKeyDown(complete, VK_ESCAPE));
  EXPECT_EQ(run.Result(60s), 1) << "the pipeline closes the window with 1 after the completion";
}

// A close from outside while the package unpacks (the pipeline waits on the window with its
// per-entry message): the window asks, and neither answer lets the two threads wait for each
// other. 否 goes on to the completion; 是 undoes the install and ends without a box or report.
TEST_F(ProcessWindowInstallTest, ClosingTheWindowWhileThePackageUnpacksAsksAndFollowsTheAnswer) {
  for (int answer : {platform::IDNO, platform::IDYES}) {
    SCOPED_TRACE(answer == platform::IDYES ? "是" : "否");
    fs::remove_all(Host(kFolder));
    platform::testing::ClearMessageBoxRecords();
    platform::testing::SetMessageBoxHook([answer](const std::wstring&, const std::wstring&, uint32_t) { return answer; });
    CProcessWnd* window = CProcessWnd::Instance();
    std::atomic<bool> sendWaiting{false}, stillThere{false};
    ModalRun run(*window, [&] {
      platform::WindowHandle handle = window->CreateInstallerWindow(L"霁峦云电脑安装程序");
      // Holds the UI thread until the pipeline's first per-entry message waits for it, then
      // closes the window the way Alt+F4 does, on this thread.
      window->PostUITask(
          [&, handle](skin::CWindowWnd*) {
            qvtest::WaitUntil([] { return (platform::GetQueueStatus() & platform::QS_SENDMESSAGE) != 0; }, 60s);
            sendWaiting = (platform::GetQueueStatus() & platform::QS_SENDMESSAGE) != 0;
            platform::SendMessage(handle, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
            stillThere = platform::IsWindow(handle);
            return true;
          },
          "TestTask");
      return handle;
    });
    ASSERT_NE(run.Window(), nullptr);

    if (answer == platform::IDNO) {
      platform::WindowHandle complete = WaitForCompletionWindow();
      ASSERT_NE(complete, nullptr) << "the pipeline did not reach the completion window";
      EXPECT_TRUE(platform::headless::InjectKeyDown(complete, VK_ESCAPE));
      ASSERT_EQ(run.Result(60s), 1) << "the pipeline closes the window after the completion";
      EXPECT_TRUE(qvtest::HostPathExists(Host(std::wstring(kFolder) + platform::FromUtf8(ClientName()))));
    } else {
      ASSERT_EQ(run.Result(60s), 0) << "the cancelled install closes the window";
      EXPECT_FALSE(qvtest::HostPathExists(Host(std::wstring(kFolder) + platform::FromUtf8(ClientName()))));
      EXPECT_FALSE(qvtest::HostPathExists(Host(std::wstring(kFolder) + L"tmpClient")));
      EXPECT_EQ(CompleteWnd::Instance()->GetHWND(), nullptr) << "no completion window";
      CompleteWnd::Release();
    }
    EXPECT_TRUE(sendWaiting) << "the pipeline never sent its per-entry message";
    EXPECT_TRUE(stillThere) << "the window never disappears while the install works";
    const auto boxes = platform::testing::MessageBoxRecords();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"确定要取消安装吗？");
    EXPECT_EQ(boxes[0].style, platform::MB_YESNO | platform::MB_ICONQUESTION);
    CProcessWnd::Release();
  }
}

}  // namespace
