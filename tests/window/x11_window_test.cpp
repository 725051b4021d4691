// The X11 backend on a real X server: what a window shows on the screen, and the user's pointer
// and keys, a window manager's requests and the display's facts arriving in the window layer.
// Input comes from the X server itself (xdotool through XTEST); the screen is read back by
// another client of the display.
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "platform/window/WindowBackend.h"
#include "platform/x11/X11Testing.h"
#include "platform/window_test_support.h"
#include "window/XvfbUiFixture.h"

namespace qvtest {
namespace {

using namespace platform;

Picture Pattern(int32_t width, int32_t height, uint32_t seed = 0) {
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      picture.pixels[static_cast<size_t>(y) * width + x] =
          0xFF000000u | (((x * 7 + seed) & 0xFF) << 16) | (((y * 5) & 0xFF) << 8) | ((x + y + seed) & 0xFF);
  return picture;
}

Picture Solid(int32_t width, int32_t height, uint32_t colour) {
  Picture picture(width, height);
  std::fill(picture.pixels.begin(), picture.pixels.end(), 0xFF000000u | colour);
  return picture;
}

// The part of a picture as the screen shows it (no alpha).
std::vector<uint32_t> Expected(const Picture& picture, const Rect& part) {
  std::vector<uint32_t> out;
  for (int32_t y = part.top; y < part.bottom; ++y)
    for (int32_t x = part.left; x < part.right; ++x)
      out.push_back(picture.pixels[static_cast<size_t>(y) * picture.width + x] & 0xFFFFFF);
  return out;
}

// The messages a window got, for a failure's message.
std::string MessageTrace(const Probe& probe) {
  std::string trace;
  char item[64];
  for (const Received& r : probe.Log()) {
    std::snprintf(item, sizeof item, " %04x(%lx,%lx)", r.message, static_cast<unsigned long>(r.wParam),
                  static_cast<unsigned long>(r.lParam));
    trace += item;
  }
  return trace;
}

class X11WindowTest : public XvfbUiFixture {
 protected:
  void CloseWindows() override {
    for (WindowHandle window : windows_)
      if (IsWindow(window)) DestroyWindow(window);
  }

  // A window of the probe on the UI thread, which runs a blocking GetMessage loop.
  WindowHandle Open(Probe& probe, Rect rect, uint32_t style = WS_POPUP | WS_VISIBLE, WindowHandle owner = nullptr) {
    WindowHandle window = nullptr;
    ui_->Run([&] { window = CreateProbeWindow(probe, rect, style, owner); });
    windows_.push_back(window);
    return window;
  }

  void Present(WindowHandle window, const Picture& picture) {
    ui_->Run([&] { ASSERT_TRUE(PresentPicture(window, picture.pixels.data(), picture.width, picture.height, picture.width)); });
  }

  bool ScreenShows(const Rect& area, const std::vector<uint32_t>& expected) {
    return qvtest::WaitUntil([&] { return Screen(area) == expected; });
  }

  // Probes live as long as the test's windows, which TearDown destroys.
  Probe& NewProbe() { return probes_.emplace_back(); }

  std::vector<WindowHandle> windows_;
  std::deque<Probe> probes_;
};

TEST_F(X11WindowTest, TheScreenShowsThePresentedPictureAndOnlyTheChangedPartOfTheNext) {
  ASSERT_STREQ(ActiveBackend().Name(), "x11");
  Probe& probe = NewProbe();
  Rect rect{40, 50, 200, 150};
  WindowHandle window = Open(probe, rect);
  Picture first = Pattern(160, 100);
  Present(window, first);
  EXPECT_TRUE(ScreenShows(rect, Expected(first, {0, 0, 160, 100})));

  // Everything differs in the next picture, but only the dirty rectangle is said to have changed:
  // only that part reaches the screen.
  Picture second = Pattern(160, 100, 91);
  Rect dirty{20, 30, 70, 60};
  ui_->Run([&] { ASSERT_TRUE(PresentPictureArea(window, second.pixels.data(), 160, 100, 160, dirty)); });
  Picture mixed = first;
  for (int32_t y = dirty.top; y < dirty.bottom; ++y)
    for (int32_t x = dirty.left; x < dirty.right; ++x) mixed.pixels[y * 160 + x] = second.pixels[y * 160 + x];
  EXPECT_TRUE(ScreenShows(rect, Expected(mixed, {0, 0, 160, 100})));
}

TEST_F(X11WindowTest, AnUncoveredWindowIsRepaintedFromItsLastPicture) {
  Probe& below = NewProbe();
  Probe& above = NewProbe();
  Rect rect{300, 200, 420, 300};
  WindowHandle window = Open(below, rect);
  Picture picture = Pattern(120, 100);
  Present(window, picture);
  ASSERT_TRUE(ScreenShows(rect, Expected(picture, {0, 0, 120, 100})));
  WindowHandle cover = Open(above, {280, 180, 480, 360});
  Present(cover, Solid(200, 180, 0x00FF00));
  ASSERT_TRUE(qvtest::WaitUntil([&] { return Screen({330, 230, 331, 231}) == std::vector<uint32_t>{0x00FF00}; }));
  ui_->Run([&] { DestroyWindow(cover); });
  EXPECT_TRUE(ScreenShows(rect, Expected(picture, {0, 0, 120, 100})));
}

struct ClickCase {
  const char* button;
  std::vector<uint32_t> messages;
  int32_t wheel;
};

TEST_F(X11WindowTest, ButtonsArriveAtTheClientPointWhereTheServerPressedThem) {
  const ClickCase cases[] = {
      {"1", {WM_LBUTTONDOWN, WM_LBUTTONUP}, 0},
      {"3", {WM_RBUTTONDOWN, WM_RBUTTONUP}, 0},
      {"2", {WM_MBUTTONDOWN, WM_MBUTTONUP}, 0},
      {"4", {WM_MOUSEWHEEL}, WHEEL_DELTA},
      {"5", {WM_MOUSEWHEEL}, -WHEEL_DELTA},
  };
  Probe& probe = NewProbe();
  WindowHandle window = Open(probe, {100, 120, 300, 270});
  Present(window, Solid(200, 150, 0x336699));
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.button);
    probe.Clear();
    ASSERT_EQ(Run(std::string("xdotool mousemove 130 160 click ") + c.button), 0);
    ASSERT_TRUE(probe.WaitFor(c.messages.back(), 1, std::chrono::seconds(10)));
    std::vector<Received> got = probe.Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
                                            WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MOUSEWHEEL});
    ASSERT_EQ(got.size(), c.messages.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].message, c.messages[i]);
      if (got[i].message == WM_MOUSEWHEEL) {
        EXPECT_EQ(HighWordSigned(got[i].wParam), c.wheel);
        EXPECT_EQ(got[i].lParam, MakeLParam(130, 160));  // screen coordinates
      } else {
        EXPECT_EQ(got[i].lParam, MakeLParam(30, 40));  // client coordinates
      }
    }
  }
}

TEST_F(X11WindowTest, ThePointerLeavingTheWindowEndsItsHover) {
  Probe& probe = NewProbe();
  WindowHandle window = Open(probe, {100, 100, 300, 200});
  ASSERT_EQ(Run("xdotool mousemove 150 150"), 0);
  ASSERT_TRUE(probe.WaitFor(WM_MOUSEMOVE, 1, std::chrono::seconds(10)));
  ui_->Run([&] { ASSERT_TRUE(TrackMouseEvent(window, TME_LEAVE)); });
  ASSERT_EQ(Run("xdotool mousemove 600 500"), 0);
  EXPECT_TRUE(probe.WaitFor(WM_MOUSELEAVE, 1, std::chrono::seconds(10)));
}

// A window whose top 30 pixels are its caption.
std::optional<LResult> CaptionAbove30(WindowHandle window, uint32_t message, WParam, LParam lParam) {
  if (message != WM_NCHITTEST) return std::nullopt;
  Point point{LowWordSigned(lParam), HighWordSigned(lParam)};
  ScreenToClient(window, point);
  return point.y < 30 ? HTCAPTION : HTCLIENT;
}

TEST_F(X11WindowTest, DraggingTheCaptionMovesTheWindowWithoutAWindowManager) {
  Probe& probe = NewProbe();
  probe.handler = CaptionAbove30;
  WindowHandle window = Open(probe, {200, 200, 500, 400});
  Picture picture = Pattern(300, 200);
  Present(window, picture);
  ASSERT_TRUE(ScreenShows({200, 200, 500, 400}, Expected(picture, {0, 0, 300, 200})));
  ASSERT_EQ(Run("xdotool mousemove 250 210 mousedown 1 mousemove 300 240 mousemove 350 260 mouseup 1"), 0);
  Rect moved;
  EXPECT_TRUE(qvtest::WaitUntil([&] { return GetWindowRect(window, moved) && moved == Rect{300, 250, 600, 450}; }))
      << moved.left << "," << moved.top << MessageTrace(probe);
  EXPECT_TRUE(ScreenShows({300, 250, 600, 450}, Expected(picture, {0, 0, 300, 200})));
  EXPECT_FALSE(probe.Only({WM_EXITSIZEMOVE}).empty());
}

// With a window manager that moves windows on request, the caption drag is handed to it, but
// only once the pointer moves with the button down: a click (a touchpad tap, xdotool's click)
// hands over nothing, and a release that comes before the window manager took the pointer calls
// the move off. Either way the window stays where it is, never stuck to the pointer.
TEST_F(X11WindowTest, AMoveIsHandedToTheWindowManagerOnlyWhileTheButtonIsDown) {
  x11::testing::MoveRequestRecorder manager;
  ASSERT_TRUE(manager.Ready());
  Probe& probe = NewProbe();
  probe.handler = CaptionAbove30;
  WindowHandle window = Open(probe, {200, 200, 500, 400});
  Present(window, Pattern(300, 200));
  ASSERT_TRUE(ScreenShows({200, 200, 201, 201}, Expected(Pattern(300, 200), {0, 0, 1, 1})));

  ASSERT_EQ(Run("xdotool mousemove 250 210 click 1"), 0);
  ASSERT_TRUE(probe.WaitFor(WM_NCLBUTTONUP, 1, std::chrono::seconds(10))) << MessageTrace(probe);
  using Actions = std::vector<long>;
  EXPECT_EQ(manager.Actions(), Actions{}) << "a click asked the window manager for a move";

  // A press that stirs less than the threshold is still a click.
  ASSERT_EQ(Run("xdotool mousedown 1 mousemove 251 211 mouseup 1"), 0);
  ASSERT_TRUE(probe.WaitFor(WM_NCLBUTTONUP, 2, std::chrono::seconds(10))) << MessageTrace(probe);
  EXPECT_EQ(manager.Actions(), Actions{}) << "a click asked the window manager for a move";

  ASSERT_EQ(Run("xdotool mousedown 1 mousemove 262 216"), 0);
  EXPECT_TRUE(qvtest::WaitUntil([&] { return manager.Actions() == Actions{8}; })) << "no move was asked for";
  ASSERT_EQ(Run("xdotool mouseup 1"), 0);
  EXPECT_TRUE(qvtest::WaitUntil([&] { return manager.Actions() == Actions{8, 11}; }))
      << "the release did not call the move off";
  Rect rect;
  EXPECT_TRUE(GetWindowRect(window, rect));
  EXPECT_EQ(rect, (Rect{200, 200, 500, 400}));
}

TEST_F(X11WindowTest, TypedTextArrivesAsCharactersOnceEach) {
  Probe& probe = NewProbe();
  WindowHandle window = Open(probe, {100, 100, 300, 200});
  Present(window, Solid(200, 100, 0x202020));
  ASSERT_TRUE(HasDisplayFocus(window));
  ASSERT_EQ(Run("xdotool type --delay 60 'aB1 中文'"), 0);
  std::u32string expected = U"aB1 中文";
  ASSERT_TRUE(probe.WaitFor(WM_CHAR, expected.size(), std::chrono::seconds(10)));
  std::u32string typed;
  for (const Received& r : probe.Only({WM_CHAR})) typed.push_back(static_cast<char32_t>(r.wParam));
  EXPECT_EQ(typed, expected);
  std::vector<WParam> keys;
  for (const Received& r : probe.Only({WM_KEYDOWN})) keys.push_back(r.wParam);
  EXPECT_NE(std::find(keys.begin(), keys.end(), WParam{'A'}), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), WParam{VK_SHIFT}), keys.end());
}

TEST_F(X11WindowTest, AWindowManagersCloseRequestIsTheSystemClose) {
  Probe& probe = NewProbe();
  WindowHandle window = Open(probe, {100, 100, 200, 200});
  ASSERT_TRUE(x11::testing::RequestClose(window));
  ASSERT_TRUE(probe.WaitFor(WM_SYSCOMMAND, 1, std::chrono::seconds(10)));
  std::vector<Received> commands = probe.Only({WM_SYSCOMMAND});
  EXPECT_EQ(commands[0].wParam & 0xFFF0, SC_CLOSE);
  // The default handling closes it, as the system close does.
  EXPECT_TRUE(probe.WaitFor(WM_DESTROY, 1, std::chrono::seconds(10)));
}

TEST_F(X11WindowTest, TheRoundedRegionCutsTheCornersAtEverySize) {
  Probe& probe = NewProbe();
  WindowHandle window = Open(probe, {100, 100, 300, 220});
  const Size sizes[] = {{200, 120}, {320, 200}};
  for (Size size : sizes) {
    SCOPED_TRACE(size.cx);
    ui_->Run([&] {
      SetWindowPos(window, nullptr, 100, 100, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
      SetWindowRegion(window, WindowRegion{{0, 0, size.cx + 1, size.cy + 1}, 40, 40});
    });
    Present(window, Solid(size.cx, size.cy, 0xCC0000));
    int32_t right = 100 + size.cx - 1, bottom = 100 + size.cy - 1;
    auto at = [&](int32_t x, int32_t y) {
      std::vector<uint32_t> pixel = Screen({x, y, x + 1, y + 1});
      return pixel.empty() ? 0xFFFFFFFFu : pixel[0];
    };
    EXPECT_TRUE(qvtest::WaitUntil([&] { return at(100 + size.cx / 2, 100 + size.cy / 2) == 0xCC0000; }));
    // Outside the corner ellipse the root shows through; along the edges the window is there.
    EXPECT_EQ(at(100, 100), XvfbServer::kRootColour);
    EXPECT_EQ(at(right, 100), XvfbServer::kRootColour);
    EXPECT_EQ(at(100, bottom), XvfbServer::kRootColour);
    EXPECT_EQ(at(right, bottom), XvfbServer::kRootColour);
    EXPECT_EQ(at(100 + size.cx / 2, 100), 0xCC0000u);
    EXPECT_EQ(at(100, 100 + size.cy / 2), 0xCC0000u);
    EXPECT_EQ(at(right, 100 + size.cy / 2), 0xCC0000u);
  }
}

TEST_F(X11WindowTest, TheWindowManagerLearnsTitleFramelessnessOwnerAndIcon) {
  Probe& ownerProbe = NewProbe();
  Probe& ownedProbe = NewProbe();
  WindowHandle owner = Open(ownerProbe, {100, 100, 400, 300});
  WindowHandle owned = Open(ownedProbe, {150, 150, 350, 250}, WS_POPUP | WS_VISIBLE, owner);
  ui_->Run([&] {
    SetWindowText(owned, L"霁峦云电脑 安装");
    SetWindowIcon(owned, true, Solid(16, 16, 0x0080FF));
  });
  std::string ownerId = std::to_string(x11::testing::NativeWindowId(owner));
  std::string ownedId = std::to_string(x11::testing::NativeWindowId(owned));
  struct Expect {
    const char* property;
    std::string contains;
  };
  char hexOwner[32];
  std::snprintf(hexOwner, sizeof hexOwner, "0x%lx", std::stoul(ownerId));
  const Expect expectations[] = {
      {"_NET_WM_NAME", "\"霁峦云电脑 安装\""},
      {"_MOTIF_WM_HINTS", "0x2, 0x0, 0x0"},
      {"WM_TRANSIENT_FOR", hexOwner},
      {"WM_PROTOCOLS", "WM_DELETE_WINDOW"},
      {"_NET_WM_ICON", "Icon (16 x 16)"},
      {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DIALOG"},
  };
  for (const Expect& e : expectations) {
    SCOPED_TRACE(e.property);
    std::string out;
    ASSERT_EQ(Run("xprop -id " + ownedId + " " + e.property, &out), 0);
    EXPECT_NE(out.find(e.contains), std::string::npos) << out;
  }
}

TEST_F(X11WindowTest, TheWorkAreaComesFromTheDisplay) {
  MonitorInfo plain = GetPrimaryMonitorInfo();
  EXPECT_EQ(plain.monitor, (Rect{0, 0, XvfbServer::kWidth, XvfbServer::kHeight}));
  EXPECT_EQ(plain.workArea, plain.monitor);  // no desktop says otherwise
  ASSERT_EQ(Run("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 24, 1280, 736'"), 0);
  EXPECT_EQ(GetPrimaryMonitorInfo().workArea, (Rect{0, 24, 1280, 760}));
}

TEST_F(X11WindowTest, FocusGivenByTheDisplayActivatesTheWindow) {
  Probe& firstProbe = NewProbe();
  Probe& secondProbe = NewProbe();
  WindowHandle first = Open(firstProbe, {100, 100, 300, 200});
  WindowHandle second = Open(secondProbe, {400, 100, 600, 200});
  ASSERT_TRUE(HasDisplayFocus(second));
  firstProbe.Clear();
  ASSERT_EQ(Run("xdotool windowfocus --sync " + std::to_string(x11::testing::NativeWindowId(first))), 0);
  ASSERT_TRUE(firstProbe.WaitFor(WM_ACTIVATE, 1, std::chrono::seconds(10)));
  EXPECT_EQ(LowWord(firstProbe.Only({WM_ACTIVATE})[0].wParam), WA_ACTIVE);
  WindowHandle active = nullptr;
  ui_->Run([&] { active = GetActiveWindow(); });
  EXPECT_EQ(active, first);
}

TEST_F(X11WindowTest, FocusGivenToADisabledOwnerGoesToItsModalBox) {
  Probe& ownerProbe = NewProbe();
  Probe& boxProbe = NewProbe();
  WindowHandle owner = Open(ownerProbe, {100, 100, 500, 400});
  WindowHandle box = Open(boxProbe, {200, 200, 400, 300}, WS_POPUP | WS_VISIBLE, owner);
  ui_->Run([&] { EnableWindow(owner, false); });
  ASSERT_TRUE(HasDisplayFocus(box));
  ownerProbe.Clear();
  ASSERT_EQ(Run("xdotool windowfocus " + std::to_string(x11::testing::NativeWindowId(owner))), 0);
  // The box takes the focus back, and the owner is never activated.
  EXPECT_TRUE(HasDisplayFocus(box));
  WindowHandle active = nullptr;
  ui_->Run([&] { active = GetActiveWindow(); });
  EXPECT_EQ(active, box);
  EXPECT_TRUE(ownerProbe.Only({WM_ACTIVATE}).empty());
}

TEST_F(X11WindowTest, ADisabledWindowGetsNoClicks) {
  Probe& probe = NewProbe();
  WindowHandle window = Open(probe, {100, 100, 300, 200});
  ui_->Run([&] { EnableWindow(window, false); });
  // The layer keeps the buttons' state even for input it drops: it has seen the press and the
  // release once the state says so.
  ASSERT_EQ(Run("xdotool mousemove 150 150 mousedown 1"), 0);
  ASSERT_TRUE(qvtest::WaitUntil([] { return IsKeyDown(VK_LBUTTON); }));
  ASSERT_EQ(Run("xdotool mouseup 1"), 0);
  ASSERT_TRUE(qvtest::WaitUntil([] { return !IsKeyDown(VK_LBUTTON); }));
  ui_->Run([&] { EnableWindow(window, true); });
  ASSERT_EQ(Run("xdotool mousemove 160 150 click 1"), 0);
  ASSERT_TRUE(probe.WaitFor(WM_LBUTTONUP, 1, std::chrono::seconds(10)));
  std::vector<Received> downs = probe.Only({WM_LBUTTONDOWN});
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].lParam, MakeLParam(60, 50));
}

TEST_F(X11WindowTest, AShadowWindowStaysBelowItsOwnerAndLetsThePointerThrough) {
  Probe& ownerProbe = NewProbe();
  Probe& shadowProbe = NewProbe();
  WindowHandle owner = Open(ownerProbe, {100, 100, 300, 200});
  Present(owner, Solid(200, 100, 0xCC0000));
  WindowHandle shadow = nullptr;
  ui_->Run([&] {
    shadow = CreateWindowEx(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, ProbeClass(), L"", WS_POPUP | WS_VISIBLE,
                            80, 80, 240, 140, owner, &shadowProbe);
  });
  windows_.push_back(shadow);
  Present(shadow, Solid(240, 140, 0x0000CC));
  auto at = [&](int32_t x, int32_t y) {
    std::vector<uint32_t> pixel = Screen({x, y, x + 1, y + 1});
    return pixel.empty() ? 0xFFFFFFFFu : pixel[0];
  };
  EXPECT_TRUE(qvtest::WaitUntil([&] { return at(90, 90) == 0x0000CC; }));
  // Made later, but below its owner: the owner shows (once it has repainted what the shadow's
  // arrival exposed) where both stand.
  EXPECT_TRUE(qvtest::WaitUntil([&] { return at(200, 150) == 0xCC0000u; })) << std::hex << at(200, 150);
  ASSERT_EQ(Run("xdotool mousemove 90 90 click 1 mousemove 200 150 click 1"), 0);
  ASSERT_TRUE(ownerProbe.WaitFor(WM_LBUTTONUP, 1, std::chrono::seconds(10)));
  EXPECT_TRUE(shadowProbe.Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE}).empty());
}

// A window shown in its creation and placed by its creator right after (as every installer
// window is: the layout's size, then the middle of the screen) appears only there, never first
// at the creation's default place.
TEST_F(X11WindowTest, AWindowShownWhenCreatedIsFirstMappedWhereItsCreatorPlacedIt) {
  x11::testing::MapRecorder recorder;
  Probe& probe = NewProbe();
  WindowHandle window = nullptr;
  ui_->Run([&] {
    window = CreateProbeWindow(probe, {0, 0, 100, 80}, WS_POPUP | WS_VISIBLE, nullptr);
    SetWindowPos(window, nullptr, 410, 230, 300, 200, SWP_NOZORDER);
  });
  windows_.push_back(window);
  const uint64_t id = x11::testing::NativeWindowId(window);
  std::vector<x11::testing::MapRecorder::Map> maps;
  ASSERT_TRUE(qvtest::WaitUntil([&] {
    maps = recorder.Maps();
    return !maps.empty();
  }));
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].window, id);
  EXPECT_TRUE(maps[0].shown);
  EXPECT_EQ(maps[0].rect, (Rect{410, 230, 710, 430}));
}

// The shadow (layered, click-through, owned) is no window of a window manager's: it is
// override-redirect, tells compositors to draw no shadow of their own around it, comes on screen
// only after its owner, right below it, and leaves the screen before its owner.
TEST_F(X11WindowTest, AShadowIsMappedAfterItsOwnerRightBelowItAndUnmappedFirst) {
  std::shared_ptr<void> compositor = x11::testing::OwnCompositingSelection();
  ASSERT_TRUE(compositor);
  x11::testing::MapRecorder recorder;
  Probe& ownerProbe = NewProbe();
  Probe& shadowProbe = NewProbe();
  WindowHandle owner = nullptr, shadow = nullptr;
  ui_->Run([&] {
    owner = CreateProbeWindow(ownerProbe, {200, 150, 500, 350}, WS_POPUP, nullptr);
    shadow = CreateWindowEx(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, ProbeClass(), L"",
                            WS_POPUP | WS_VISIBLE, 180, 130, 340, 240, owner, &shadowProbe);
  });
  windows_.push_back(shadow);
  windows_.push_back(owner);
  const uint64_t ownerId = x11::testing::NativeWindowId(owner), shadowId = x11::testing::NativeWindowId(shadow);
  auto top = [&](uint64_t id) {
    for (const x11::testing::TopWindow& w : x11::testing::TopWindows())
      if (w.id == id) return w;
    return x11::testing::TopWindow{};
  };
  EXPECT_TRUE(top(shadowId).overrideRedirect);
  EXPECT_EQ(top(shadowId).depth, 32);
  std::string props;
  Run("xprop -id " + std::to_string(shadowId) + " _COMPTON_SHADOW _NET_WM_WINDOW_TYPE", &props);
  EXPECT_NE(props.find("_COMPTON_SHADOW(CARDINAL) = 0"), std::string::npos) << props;
  EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE_DESKTOP"), std::string::npos) << props;

  // Visible while its owner is not: it waits for the owner.
  ui_->Run([] {
    Message none;
    PeekMessage(none, nullptr, 0, 0, PM_NOREMOVE);
  });
  EXPECT_FALSE(top(shadowId).viewable);
  ui_->Run([&] { ShowWindow(owner, SW_SHOWNA); });
  ASSERT_TRUE(qvtest::WaitUntil([&] { return top(shadowId).viewable; }));
  auto order = [&] {
    std::vector<std::pair<uint64_t, bool>> seen;
    for (const x11::testing::MapRecorder::Map& map : recorder.Maps()) seen.emplace_back(map.window, map.shown);
    return seen;
  };
  using Seen = std::vector<std::pair<uint64_t, bool>>;
  EXPECT_EQ(order(), (Seen{{ownerId, true}, {shadowId, true}}));
  std::vector<x11::testing::TopWindow> stack = x11::testing::TopWindows();
  for (size_t i = 0; i + 1 < stack.size(); ++i)
    if (stack[i].id == shadowId) {
      EXPECT_EQ(stack[i + 1].id, ownerId) << "the shadow is not right below its owner";
    }

  // Hiding the owner takes the shadow off the screen first.
  ui_->Run([&] { ShowWindow(owner, SW_HIDE); });
  EXPECT_TRUE(qvtest::WaitUntil([&] { return !top(ownerId).viewable; }));
  EXPECT_EQ(order(), (Seen{{ownerId, true}, {shadowId, true}, {shadowId, false}, {ownerId, false}}));
}

TEST_F(X11WindowTest, TranslucentWindowsNeedACompositingManager) {
  EXPECT_FALSE(TranslucentWindowsAvailable());
  std::shared_ptr<void> compositor = x11::testing::OwnCompositingSelection();
  ASSERT_TRUE(compositor);
  EXPECT_TRUE(TranslucentWindowsAvailable());
  compositor.reset();
  EXPECT_TRUE(qvtest::WaitUntil([] { return !TranslucentWindowsAvailable(); }));
}

}  // namespace
}  // namespace qvtest
