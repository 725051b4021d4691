// The check window as the user meets it, headless, against the real cloud-service: it stays up
// at least its minimum time (on the settable clock, so nothing here waits seconds), as long as
// the service takes, and cannot be closed while it checks; then it stores the decision and where
// it stood, and closes itself.
#include <gtest/gtest.h>

#include <future>

#include "InstallerTestKit.h"
#include "core/ResourceFiles.h"
#include "core/UIHelp.h"
#include "installer/CheckWnd.h"
#include "platform/system/Clock.h"
#include "platform/headless/Headless.h"
#include "platform/system/Machine.h"
#include "support/PathHelpers.h"
#include "common/WaitUntil.h"

namespace {

using installertest::ModalRun;
using installertest::ServiceTest;
using namespace std::chrono_literals;

constexpr int64_t kSomeInstant = 1796000000000;  // a fixed wall-clock instant for the tests

class CheckWindowTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    platform::testing::SetClock(kSomeInstant);
  }
  void TearDown() override {
    platform::testing::ClearClock();
    ServiceTest::TearDown();
  }

  // Creates the check window as start-up does (centred) and runs it.
  std::unique_ptr<ModalRun> RunCheck(CCheckWnd& check, const std::string& commandLine) {
    check.commandLine = commandLine;
    return std::make_unique<ModalRun>(check, [&check] {
      platform::WindowHandle window = check.CreateInstallerWindow(L"霁峦云电脑安装程序");
      if (window) check.CenterOnOwner();
      return window;
    });
  }

  // Moves the clock on once the window's minimum-time thread sleeps: a sleep counts from the
  // moment it starts, and on a busy machine that thread may start after the test's first step.
  static void AdvanceForTimer(int64_t milliseconds) {
    ASSERT_TRUE(qvtest::WaitUntil([] { return platform::testing::Sleepers() > 0; }))
        << "the minimum-time thread never slept";
    platform::testing::AdvanceClock(milliseconds);
  }

  static bool WaitForDecision(const CCheckWnd& check) {
    return qvtest::WaitUntil([&] { return check.IsDecided(); });
  }
};

TEST_F(CheckWindowTest, TheMinimumDisplayTimeIsAFloorThenTheDecisionAndPositionAreStored) {
  ASSERT_TRUE(StartService(CatalogueOffering("packages/qvClient.7z", "1.2.4.0"))) << service_->Log();
  struct Case {
    std::string commandLine;
    int64_t floorMs;
  } cases[] = {{"", 3000}, {"repair", 1000}, {"--anything", 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    CUIHelp::Instance()->type = CHECK_REQUEST_FAILED;
    CUIHelp::Instance()->windowRect = {};
    CCheckWnd check;
    auto run = RunCheck(check, c.commandLine);
    platform::WindowHandle window = run->Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForDecision(check));

    EXPECT_TRUE(run->StillRunningAfter(200ms)) << "closed before any time passed";
    AdvanceForTimer(c.floorMs - 1);
    EXPECT_TRUE(run->StillRunningAfter(200ms)) << "closed 1 ms before its minimum time";
    EXPECT_FALSE(check.IsCheckDone());
    EXPECT_EQ(CUIHelp::Instance()->type, CHECK_REQUEST_FAILED) << "stored before the time was up";

    AdvanceForTimer(1);
    EXPECT_EQ(run->Result(), 1);
    EXPECT_TRUE(check.IsCheckDone());
    EXPECT_EQ(CUIHelp::Instance()->type, CHECK_INSTALL);
    // Centred in the 1920 x 1040 work area: where start-up opens the next window.
    const platform::Rect& rect = CUIHelp::Instance()->windowRect;
    EXPECT_EQ(rect.left, (1920 - 600) / 2);
    EXPECT_EQ(rect.top, (1040 - 422) / 2);
    EXPECT_EQ(rect.Width(), 600);
    EXPECT_EQ(rect.Height(), 422);
  }
}

TEST_F(CheckWindowTest, TheTitleImagesComeFromTheTemporaryFolder) {
  ASSERT_TRUE(StartService(CatalogueOffering("packages/qvClient.7z", "1.2.4.0"))) << service_->Log();
  ASSERT_EQ(WriteStartupFiles(platform::GetTempPath()), 5);  // as start-up leaves them
  CCheckWnd check;
  auto run = RunCheck(check, "");
  ASSERT_NE(run->Window(), nullptr);
  // After a paint: an image that could not be drawn would have been dropped by its control.
  ASSERT_TRUE(installertest::OnWindowThread(check, [&] { platform::UpdateWindow(check.GetHWND()); }));
  auto images = installertest::ReadOnWindowThread<std::pair<std::wstring, std::wstring>>(check, [&] {
    return std::make_pair(check.FindControlByName(L"lefttitle")->GetBkImage(),
                          check.FindControlByName(L"oempng")->GetBkImage());
  });
  ASSERT_TRUE(images);
  EXPECT_EQ(images->first, JoinPath(platform::GetTempPath(), L"lefttitle.png"));
  EXPECT_EQ(images->second, JoinPath(platform::GetTempPath(), L"oem.png"));
  AdvanceForTimer(3000);
  EXPECT_EQ(run->Result(), 1);
}

TEST_F(CheckWindowTest, CloseRequestsAndKeysAreSwallowedWhileTheCheckRuns) {
  ASSERT_TRUE(StartService(CatalogueOffering("packages/qvClient.7z", "1.2.4.0"))) << service_->Log();
  CCheckWnd check;
  auto run = RunCheck(check, "");
  platform::WindowHandle window = run->Window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(WaitForDecision(check));

  // Alt+F4 and the system menu's Close, a close posted by someone else, Escape and Return.
  platform::PostMessage(window, platform::WM_SYSCOMMAND, platform::SC_CLOSE, 0);
  platform::PostMessage(window, platform::WM_CLOSE, 0, 0);
  EXPECT_TRUE(platform::headless::InjectKeyPress(window, platform::VK_ESCAPE));
  EXPECT_TRUE(platform::headless::InjectKeyPress(window, platform::VK_RETURN));
  EXPECT_TRUE(run->StillRunningAfter(300ms));
  EXPECT_TRUE(platform::IsWindow(window));

  AdvanceForTimer(3000);
  EXPECT_EQ(run->Result(), 1);
  EXPECT_EQ(CUIHelp::Instance()->type, CHECK_INSTALL);
}

TEST_F(CheckWindowTest, ASlowServiceKeepsTheWindowUpPastItsMinimumTime) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  nettest::LoopbackServer server;
  server.Http().Post("/pc/UpdateRequest", [&](const httplib::Request&, httplib::Response& res) {
    server.Hit();
    released.wait();
    res.set_content("{}", "application/json");
  });
  server.Start();
  SetPorts(nettest::ClosedPort(), server.Port());
  struct Release {
    std::shared_ptr<std::promise<void>> promise;
    ~Release() {
      try {
        promise->set_value();
      } catch (const std::future_error&) {
      }
    }
  } releaseAtEnd{release};

  CCheckWnd check;
  auto run = RunCheck(check, "");
  ASSERT_NE(run->Window(), nullptr);
  AdvanceForTimer(60000);
  EXPECT_TRUE(run->StillRunningAfter(300ms)) << "closed while the service had not answered";
  EXPECT_FALSE(check.IsDecided());

  release->set_value();
  EXPECT_EQ(run->Result(), 1);
  EXPECT_EQ(CUIHelp::Instance()->type, CHECK_REQUEST_FAILED);
  EXPECT_EQ(server.Hits(), 1);
}

}  // namespace
