// The installer program on real desktops: an Xvfb of the test's own with a window manager and a
// compositing manager (DesktopSession.h), clicked with xdotool as a user clicks, against
// cloud-service on loopback. Under each desktop: a fresh install goes through to the end and the
// window manager is still running afterwards; every window opens where it belongs (the check and
// completion windows in the middle of the screen, the others where the check window stood),
// painted, with exactly one shadow where the layout has one (the installer's own, no compositor
// shadow around it) and nothing left at the screen's corner; on the install options window a
// quick click on the caption moves nothing, a drag moves the window (and its shadow) by the
// pointer's distance, keys reach the folder box, and the box that says the folder is empty stays
// above the options window when the options window is clicked.
//
// With QV_SCREENSHOT_DIR set, each stage is saved there as a picture of the whole screen;
// QV_MORE_DESKTOPS=1 adds the other desktops users run (picom, metacity, fluxbox, no compositor).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "InstallerOnScreen.h"
#include "InstallerRun.h"
#include "common/WaitUntil.h"
#include "desktop/DesktopSession.h"
#include "platform/system/Text.h"
#include "platform/x11/X11Testing.h"
#include "reference_service/DemoRoot.h"

namespace qvtest {
namespace {

namespace fs = std::filesystem;
using cloudservice::testkit::ChildProcess;
using cloudservice::testkit::RunCommand;
using e2etest::InstallerRun;
using platform::Rect;
using namespace std::chrono_literals;

constexpr int kWindowWidth = 600, kWindowHeight = 422;
// The shadow image reaches this far beyond the window (the layouts' default shadow corners).
constexpr Rect kShadowReach{23, 13, 23, 33};
// A point of the options window's caption over no button (the banner).
constexpr int kCaptionX = 150, kCaptionY = 150;

const DesktopKind kDesktops[] = {
    {"OpenboxXcompmgr", "openbox", "xcompmgr", false},
    {"Xfwm4Compositor", "xfwm4", "", true},
};
// Further desktops users run, with QV_MORE_DESKTOPS=1 (each skipped where not installed; the
// setup installs none of their programs).
const DesktopKind kMoreDesktops[] = {
    {"OpenboxPicom", "openbox", "picom", false},   {"OpenboxPlain", "openbox", "", false},
    {"Xfwm4Plain", "xfwm4", "", false},            {"MetacityOwn", "metacity", "", true},
    {"FluxboxXcompmgr", "fluxbox", "xcompmgr", false}, {"FluxboxPicom", "fluxbox", "picom", false},
};

std::vector<DesktopKind> Desktops() {
  std::vector<DesktopKind> all(std::begin(kDesktops), std::end(kDesktops));
  const char* more = std::getenv("QV_MORE_DESKTOPS");
  if (more && *more && std::string(more) != "0") all.insert(all.end(), std::begin(kMoreDesktops), std::end(kMoreDesktops));
  return all;
}

// A window's place on screen, and the rectangle it covers.
using Geometry = e2etest::OnScreen;
Rect RectOf(const Geometry& g) { return {g.x, g.y, g.x + g.width, g.y + g.height}; }

bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  return !(stat >> id >> name >> state) || state == "Z";
}

class DesktopInstallTest : public XvfbFixture, public ::testing::WithParamInterface<DesktopKind> {
 protected:
  // The desktop replaces the process's plain Xvfb of XvfbFixture.
  void SetUp() override {
    std::string missing;
    if (!DesktopSession::Installed(GetParam(), missing))
      GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    std::string error;
    ASSERT_TRUE(desktop_.Start(GetParam(), error)) << error;
    setenv("QV_BACKEND", "x11", 1);
    clientLog_ = installer_.Machine().Folder() + "/client.log";
  }
  void TearDown() override {
    if (process_ && !Ended(process_->Pid())) process_->Stop();
    // The started clients run in sessions of their own: stopped by the pids they logged.
    std::regex started(" started \\S+ pid=(\\d+)");
    const std::string log = ReadHostFile(clientLog_);
    for (std::sregex_iterator it(log.begin(), log.end(), started), end; it != end; ++it)
      kill(std::stoi((*it)[1].str()), SIGTERM);
    desktop_.Stop();
    EXPECT_TRUE(desktop_.GroupProcesses().empty()) << "a process of the desktop outlived it";
  }

  // The demo catalogue's client package, made once per process.
  static const std::string& DemoPackage() {
    static const std::string bytes = [] {
      char pattern[] = "/tmp/qv-desktop-demo-XXXXXX";
      std::string folder = mkdtemp(pattern);
      RunCommand({cloudservice::testkit::CloudServiceExe(), "make-demo-root", folder + "/root"});
      std::string package = ReadHostFile(folder + "/root/" + cloudservice::kDemoPackage);
      fs::remove_all(folder);
      return package;
    }();
    return bytes;
  }

  void StartInstall() {
    ASSERT_TRUE(installer_.StartService(DemoPackage())) << installer_.Service()->Log();
    // The check window is looked at on these desktops: its minimum time is kept.
    process_ = installer_.StartInstaller({}, {"QV_CLIENT_LOG=" + clientLog_, InstallerRun::kRealCheckMinimum});
  }

  // The installer window of that class once it is on screen; empty after the timeout. Asked
  // again and again: a search can fail outright while other windows come and go.
  static std::string WaitWindow(const std::string& windowClass, int seconds = 30) {
    std::string found;
    qvtest::WaitUntil([&] {
      std::string out;
      Run("xdotool search --onlyvisible --classname '^" + windowClass + "$' 2>/dev/null | head -1", &out);
      found = out.substr(0, out.find('\n'));
      return !found.empty();
    }, std::chrono::seconds(seconds));
    return found;
  }
  static Geometry GeometryOf(const std::string& window) {
    std::string out;
    Run("xdotool getwindowgeometry --shell " + window + " 2>/dev/null", &out);
    return e2etest::ParseWindowGeometry(out);
  }
  // Waits until the window stands at (x, y), painted; false (and the last geometry) otherwise.
  bool WaitPlaced(const std::string& window, int x, int y, Geometry& seen) {
    return qvtest::WaitUntil([&] {
      seen = GeometryOf(window);
      return seen.x == x && seen.y == y && Painted(seen);
    }, 20s);
  }
  static uint32_t PixelAt(int x, int y) {
    std::vector<uint32_t> pixels = Screen({x, y, x + 1, y + 1});
    return pixels.empty() ? 0xFFFFFFFF : pixels[0];
  }
  // The window shows its skin: neither the black of an unpainted window nor the desktop.
  static bool Painted(const Geometry& g) {
    for (uint32_t pixel : {PixelAt(g.x + g.width / 2, g.y + g.height - 20), PixelAt(g.x + g.width - 5, g.y + 5),
                           PixelAt(g.x + 60, g.y + 60)})
      if (pixel == 0 || pixel == DesktopSession::kBackground || pixel == 0xFFFFFFFF) return false;
    return true;
  }
  static void ClickAt(int x, int y) {
    Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  }
  void Screenshot(const std::string& stage) const {
    const char* folder = std::getenv("QV_SCREENSHOT_DIR");
    if (folder && *folder)
      Run("import -window root '" + std::string(folder) + "/" + GetParam().name + "-" + stage + ".png'");
  }

  // Nothing but the desktop in the screen's top-left corner: no window, and no stale shadow, was
  // ever left where windows are created.
  static bool CornerIsBare() {
    std::vector<uint32_t> corner = Screen({0, 0, 60, 60});
    return !corner.empty() &&
           std::all_of(corner.begin(), corner.end(), [](uint32_t p) { return p == DesktopSession::kBackground; });
  }

  // The override-redirect shadows on screen.
  static std::vector<platform::x11::testing::TopWindow> Shadows() {
    std::vector<platform::x11::testing::TopWindow> found;
    for (const auto& top : platform::x11::testing::TopWindows())
      if (top.viewable && top.className == "SkinShadowWnd") found.push_back(top);
    return found;
  }
  // Exactly one shadow around the window, right below it, and no compositor's shadow: the
  // desktop shows untouched just outside the shadow, and the shadow darkens it below the window.
  void ExpectOneShadow(const Geometry& window) {
    if (!Composited()) {
      EXPECT_TRUE(Shadows().empty()) << "a shadow without a compositing manager";
      return;
    }
    const Rect expected{window.x - kShadowReach.left, window.y - kShadowReach.top,
                        window.x + window.width + kShadowReach.right, window.y + window.height + kShadowReach.bottom};
    std::vector<platform::x11::testing::TopWindow> shadows;
    EXPECT_TRUE(qvtest::WaitUntil([&] {
      shadows = Shadows();
      return shadows.size() == 1 && shadows[0].rect == expected;
    })) << shadows.size() << " shadows";
    if (shadows.size() != 1) return;
    // The first window on screen above the shadow (window managers keep unmapped or off-screen
    // helper windows in the stack too).
    std::vector<platform::x11::testing::TopWindow> stack = platform::x11::testing::TopWindows();
    auto at = std::find_if(stack.begin(), stack.end(), [&](const auto& top) { return top.id == shadows[0].id; });
    ASSERT_NE(at, stack.end());
    auto onScreen = [](const Rect& r) {
      return r.right > 0 && r.bottom > 0 && r.left < XvfbServer::kWidth && r.top < XvfbServer::kHeight;
    };
    do {
      ++at;
    } while (at != stack.end() && (!at->viewable || !onScreen(at->rect)));
    ASSERT_NE(at, stack.end());
    // The window manager's frame of the owner (as large as the window, or with borders of its own).
    const Rect frame = at->rect, owner = RectOf(window);
    EXPECT_TRUE(frame.left <= owner.left && frame.top <= owner.top && frame.right >= owner.right &&
                frame.bottom >= owner.bottom)
        << "the window right above the shadow (" << at->className << " " << frame.left << "," << frame.top
        << " " << frame.Width() << "x" << frame.Height() << ") is not its owner's";

    // The compositor may show the last picture a little longer: wait for the desktop around.
    const uint32_t desktop = DesktopSession::kBackground;
    std::string seen;
    EXPECT_TRUE(qvtest::WaitUntil([&] {
      std::ostringstream out;
      bool clean = true;
      for (int gap : {2, 8, 16}) {
        for (uint32_t pixel : {PixelAt(expected.left - gap, window.y + window.height / 2),
                               PixelAt(window.x + window.width / 2, expected.top - gap),
                               PixelAt(window.x + window.width / 2, expected.bottom + gap)}) {
          out << std::hex << pixel << " ";
          clean = clean && pixel == desktop;
        }
      }
      const uint32_t below = PixelAt(window.x + window.width / 2, window.y + window.height + 3);
      out << "below the window " << below;
      seen = out.str();
      // Outside the shadow: the desktop untouched. Just below the window: darkened by it.
      return clean && below != desktop && (below & 0xFF) < (desktop & 0xFF);
    })) << "around the shadow of the window at " << window.x << "," << window.y << ": " << seen;
  }

  // The event codes the service stored, in order ("9 1 2 0").
  std::string ReportedEvents() const { return installer_.ReportedEvents(); }

  // The options window once it stands where the check window stood, painted.
  Geometry OptionsWindow() {
    const std::string check = WaitWindow("CheckWndUI");
    EXPECT_FALSE(check.empty()) << "no check window";
    const std::string options = WaitWindow("InstallWndUI");
    EXPECT_FALSE(options.empty()) << "no install options window; " << State() << "\n"
                                  << platform::ToUtf8(installer_.InstallerLog());
    Geometry placed;
    EXPECT_TRUE(WaitPlaced(options, Centred().x, Centred().y, placed))
        << "the options window is not where the check window stood: " << placed.x << "," << placed.y;
    return placed;
  }
  // What runs, for a failure's message.
  std::string State() const {
    std::string state = process_ && Ended(process_->Pid()) ? "the installer ended" : "the installer runs";
    state += desktop_.ManagerRunning() ? ", the window manager runs" : ", the window manager is gone";
    return state + "\n" + desktop_.Logs();
  }
  // Ticks the agreement box and waits until the install button shows it.
  void TickAgreement(const Geometry& options) {
    const uint32_t disabled = PixelAt(options.x + 220, options.y + 360);
    ClickAt(options.x + 34, options.y + 401);
    EXPECT_TRUE(qvtest::WaitUntil([&] { return PixelAt(options.x + 220, options.y + 360) != disabled; }))
        << "the agreement box did not take the click";
  }

  // Where a window of the installer's size stands in the middle of the work area.
  static platform::Point Centred() {
    Rect work = platform::x11::testing::WorkArea();
    return {work.left + (work.Width() - kWindowWidth) / 2, work.top + (work.Height() - kWindowHeight) / 2};
  }
  // Translucent windows need a compositing manager: without one no shadow is made at all.
  bool Composited() const { return *GetParam().compositor || GetParam().managerComposites; }

  DesktopSession desktop_;
  InstallerRun installer_;
  std::unique_ptr<ChildProcess> process_;
  std::string clientLog_;
};

TEST_P(DesktopInstallTest, AFreshInstallGoesThroughWithEveryWindowInItsPlaceAndTheManagerRunning) {
  StartInstall();
  const std::string check = WaitWindow("CheckWndUI");
  ASSERT_FALSE(check.empty()) << "no check window; " << State();
  Geometry placed;
  EXPECT_TRUE(WaitPlaced(check, Centred().x, Centred().y, placed)) << "check window at " << placed.x << "," << placed.y;
  EXPECT_TRUE(Shadows().empty()) << "the check window's layout has no shadow";
  EXPECT_TRUE(CornerIsBare());
  Screenshot("1-check");

  Geometry options = OptionsWindow();
  ASSERT_FALSE(options.id.empty());
  ExpectOneShadow(options);
  EXPECT_TRUE(CornerIsBare());
  Screenshot("2-options");
  TickAgreement(options);
  ClickAt(options.x + 300, options.y + 365);  // 快速安装

  const std::string progress = WaitWindow("ProcessWndUI");
  ASSERT_FALSE(progress.empty()) << "no progress window; " << State() << "\n" << platform::ToUtf8(installer_.InstallerLog());
  if (WaitPlaced(progress, options.x, options.y, placed)) {
    ExpectOneShadow(placed);
    Screenshot("3-progress");
  }  // a quick install may have hidden it already

  const std::string complete = WaitWindow("CompleteWndUI", 60);
  ASSERT_FALSE(complete.empty()) << "no completion window; " << State() << "\n" << platform::ToUtf8(installer_.InstallerLog());
  EXPECT_TRUE(WaitPlaced(complete, Centred().x, Centred().y, placed)) << "completion window at " << placed.x << "," << placed.y;
  EXPECT_TRUE(CornerIsBare());
  Screenshot("4-complete");
  ClickAt(placed.x + 300, placed.y + 365);  // 立即体验

  ASSERT_TRUE(qvtest::WaitUntil([&] { return Ended(process_->Pid()); }, 30s)) << "the installer did not end";
  EXPECT_EQ(process_->Wait(), 0);
  const std::wstring log = installer_.InstallerLog();
  EXPECT_NE(log.find(L" ProcessWndUI closed with 1 "), std::wstring::npos);
  // Where the windows say they opened (the progress window may be gone before it is seen).
  const std::wstring corner = std::to_wstring(options.x) + L"," + std::to_wstring(options.y);
  using Place = std::pair<std::wstring, std::wstring>;
  EXPECT_EQ(e2etest::WindowPlaces(log),
            (std::vector<Place>{{L"CheckWndUI", corner}, {L"InstallWndUI", corner}, {L"ProcessWndUI", corner}}));
  EXPECT_EQ(ReportedEvents(), "9 1 2 0");
  EXPECT_TRUE(desktop_.ManagerRunning()) << GetParam().manager << " did not survive the install\n" << desktop_.Logs();
}

TEST_P(DesktopInstallTest, TheOptionsWindowIgnoresAQuickClickFollowsADragAndKeepsTheOwnerlessBoxVisible) {
  StartInstall();
  Geometry options = OptionsWindow();
  ASSERT_FALSE(options.id.empty());

  // A press and release arriving together on the caption: no move starts. Had one started, the
  // window would follow the pointer, and the next click (the agreement box) would only end it.
  ClickAt(options.x + kCaptionX, options.y + kCaptionY);
  Run("xdotool mousemove_relative 60 40");
  TickAgreement(options);
  EXPECT_EQ(GeometryOf(options.id).x, options.x);
  EXPECT_EQ(GeometryOf(options.id).y, options.y);

  // A drag moves the window, and its shadow, by the pointer's distance.
  const int fromX = options.x + kCaptionX, fromY = options.y + kCaptionY;
  Run("xdotool mousemove " + std::to_string(fromX) + " " + std::to_string(fromY) + " mousedown 1");
  const int dx = 120, dy = 70;
  for (int step = 1; step <= 4; ++step)
    Run("xdotool mousemove " + std::to_string(fromX + dx * step / 4) + " " + std::to_string(fromY + dy * step / 4));
  Geometry moved;
  EXPECT_TRUE(qvtest::WaitUntil([&] {
    moved = GeometryOf(options.id);
    if (moved.x == options.x + dx && moved.y == options.y + dy) return true;
    // A window manager that took the move over after the pointer's last step follows from
    // the next motion: the pointer stirs and comes back.
    Run("xdotool mousemove_relative 1 0 mousemove_relative -- -1 0");
    return false;
  })) << "the window is at " << moved.x << "," << moved.y << " after a drag by " << dx << "," << dy;
  Run("xdotool mouseup 1");
  options = GeometryOf(options.id);
  ExpectOneShadow(options);
  Screenshot("5-dragged");

  // Keys reach the folder box: emptied, it makes the install button say so in an ownerless box.
  ClickAt(options.x + 540, options.y + 400);  // 自定义安装
  ASSERT_TRUE(qvtest::WaitUntil([&] { return GeometryOf(options.id).height == 500; })) << "did not expand";
  const uint32_t editBackground = 0x2A272E;
  EXPECT_TRUE(qvtest::WaitUntil([&] {
    std::vector<uint32_t> text = Screen({options.x + 100, options.y + 420, options.x + 300, options.y + 440});
    return std::any_of(text.begin(), text.end(), [&](uint32_t p) { return p != editBackground; });
  })) << "no folder proposed";
  ClickAt(options.x + 250, options.y + 430);
  Run("xdotool key End shift+Home BackSpace");
  ClickAt(options.x + 300, options.y + 365);  // 快速安装
  const std::string box = WaitWindow("QvMessageBox");
  ASSERT_FALSE(box.empty()) << "no box for the empty folder (the keys did not reach the folder box)";
  std::string title;
  Run("xdotool getwindowname " + box, &title);
  EXPECT_EQ(title.substr(0, title.find('\n')), "错误提示");

  // A click on the options window (beside the box, which stands in the middle of the screen)
  // activates it; the box stays above it.
  ClickAt(options.x + 560, options.y + 200);
  EXPECT_TRUE(qvtest::WaitUntil([&] {
    std::string focus;
    Run("xdotool getwindowfocus", &focus);
    return focus.substr(0, focus.find('\n')) == options.id;
  })) << "the click did not activate the options window";
  std::vector<uint64_t> stacking = platform::x11::testing::ClientStacking();
  auto position = [&](const std::string& id) {
    return std::find(stacking.begin(), stacking.end(), std::stoull(id)) - stacking.begin();
  };
  EXPECT_GT(position(box), position(options.id)) << "the box went under the options window";
  Screenshot("6-box-above");
  Run("xdotool windowactivate --sync " + box + " key Return");
  EXPECT_TRUE(qvtest::WaitUntil([&] { return WaitWindow("QvMessageBox", 1).empty(); })) << "the box did not close";
  EXPECT_TRUE(desktop_.ManagerRunning()) << desktop_.Logs();
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopInstallTest, ::testing::ValuesIn(Desktops()),
                         [](const ::testing::TestParamInfo<DesktopKind>& info) { return info.param.name; });

}  // namespace
}  // namespace qvtest
