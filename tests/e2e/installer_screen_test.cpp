// The installer program on an X display of its own (Xvfb, 1280 x 800), clicked with xdotool the
// way a user clicks: the check window in the middle of the screen, the install options window in
// the same place, the agreement box that enables the install button on screen, the expanded
// window, the confirmed folder and the progress window in the same place. With QV_SCREENSHOT_DIR
// set, each stage is also saved there as a screenshot of the whole screen.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "InstallerOnScreen.h"
#include "InstallerRun.h"
#include "common/WaitUntil.h"
#include "platform/system/Text.h"

namespace {

using e2etest::InstallerRun;
using e2etest::OnScreen;
using qvtest::WaitUntil;
using namespace std::chrono_literals;

class InstallerScreenTest : public e2etest::InstallerScreenFixture {
 protected:
  static void Screenshot(const std::string& name) {
    const char* folder = std::getenv("QV_SCREENSHOT_DIR");
    if (folder && *folder) Run("import -window root '" + std::string(folder) + "/" + name + ".png'");
  }
  // Waits (bounded) for the process to end and returns its exit code; -1 when it still runs.
  static int ExitCode(cloudservice::testkit::ChildProcess& process) {
    if (!WaitUntil([&] { return Ended(process.Pid()); })) return -1;
    return process.Wait();
  }
  static std::string AllWindows() {
    std::string out;
    Run("xdotool search --name '.*' getwindowname %@ 2>&1", &out);
    return out;
  }

  InstallerRun installer_;
};

// The service held still (SIGSTOP) until released, or until the test ends: the check lasts until
// the service answers, as on a slow network, so the check window stays on screen for as long as
// the test looks at it however busy the machine is.
class HeldService {
 public:
  explicit HeldService(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
  ~HeldService() { Release(); }
  void Release() {
    if (pid_ > 0) kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

TEST_F(InstallerScreenTest, TheUserGoesFromTheCheckToAConfirmedFolderOnScreen) {
  ASSERT_TRUE(installer_.StartService()) << installer_.Service()->Log();
  HeldService held(installer_.Service()->Pid());
  // Started as a user starts it: without a command line, the check window's minimum time kept.
  auto process = installer_.StartInstaller({}, {InstallerRun::kRealCheckMinimum});

  const OnScreen check = WaitForWindow("CheckWndUI", Centred);
  held.Release();
  ASSERT_FALSE(check.id.empty()) << "no check window in the middle of the screen; windows on the display: "
                                 << AllWindows() << "\n" << platform::ToUtf8(installer_.InstallerLog());
  EXPECT_EQ(check.x, (1280 - 600) / 2);
  EXPECT_EQ(check.y, (800 - 422) / 2);
  EXPECT_EQ(check.width, 600);
  EXPECT_EQ(check.height, 422);
  Screenshot("1-check");

  const OnScreen options = WaitForWindow("InstallWndUI", At(check.x, check.y));
  ASSERT_FALSE(options.id.empty()) << "no install options window where the check window stood\n"
                                   << platform::ToUtf8(installer_.InstallerLog());
  EXPECT_EQ(options.height, 422);
  const int left = options.x, top = options.y;
  Screenshot("2-install");

  // The install button's face (200,340 - 400,390) changes when the agreement box is ticked.
  const uint32_t disabled = PixelAt(left + 220, top + 360);
  ClickIn(options, 34, 401);
  ASSERT_TRUE(WaitUntil([&] { return PixelAt(left + 220, top + 360) != disabled; }))
      << "the install button did not change when the agreement box was ticked";

  ClickIn(options, 540, 400);  // 自定义安装
  const OnScreen expanded = WaitForWindow("InstallWndUI", [&](const OnScreen& window) {
    return window.height == 500 && window.x == left && window.y == top;
  });
  ASSERT_FALSE(expanded.id.empty()) << "did not expand in place: " << Visible("InstallWndUI").x << ","
                                    << Visible("InstallWndUI").y << " height " << Visible("InstallWndUI").height;
  Screenshot("3-install-expanded");

  ClickIn(expanded, 300, 365);  // 快速安装
  // The folder is accepted and the progress window opens where the options window stood; the
  // install itself is the progress window's (its own end-to-end tests follow it to the end).
  ASSERT_TRUE(installer_.WaitForLog(L" ProcessWndUI at ")) << "no progress window";
  const std::wstring log = installer_.InstallerLog();
  EXPECT_NE(log.find(L" InstallWndUI closed with 1 "), std::wstring::npos);
  auto places = e2etest::WindowPlaces(log);
  ASSERT_EQ(places.size(), 3u);
  EXPECT_EQ(places[2].first, L"ProcessWndUI");
  EXPECT_EQ(places[2].second, std::to_wstring(left) + L"," + std::to_wstring(top));
  EXPECT_TRUE(WaitUntil([&] {
    return std::filesystem::is_directory(installer_.Machine().DriveC() + "/Program Files/vivivadazeduz");
  })) << "the install did not start in the proposed folder";
  Screenshot("4-progress");
  process->Stop();
}

TEST_F(InstallerScreenTest, TheFallbackOfferIsAnsweredOnScreen) {
  auto process = installer_.StartInstaller({});
  const OnScreen box = WaitForWindow("QvMessageBox", Anywhere, 60s, false);
  ASSERT_FALSE(box.id.empty()) << "no message box; windows on the display: " << AllWindows()
                               << "\ninstaller's errors: " << process->Errors();
  EXPECT_EQ(Title(box), "错误提示");
  Screenshot("5-fallback");
  // OK is the first of the two buttons at the box's lower right.
  ClickIn(box, box.width - 156, box.height - 31);
  EXPECT_EQ(ExitCode(*process), 0);
  EXPECT_EQ(installer_.ShellLog(), "open https://127.0.0.1:" +
                                       std::to_string(installer_.ClosedHttpsPort()) +
                                       "/person/cloud_pc.7z\n");
}

}  // namespace
