// Windows from creation to destruction: the messages on the way, stale handles, geometry,
// visibility and what the headless backend keeps.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/system/Error.h"
#include "platform/headless/Headless.h"
#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"
#include "window_test_support.h"

namespace {

using namespace platform;
using qvtest::CreateProbeWindow;
using qvtest::Probe;

TEST(WindowCreation, SendsNcCreateCalcSizeCreateSizeAndMoveInOrderWithTheCreateParameter) {
  Probe probe;
  const CreateParams* seen = nullptr;
  std::wstring seenTitle;
  probe.handler = [&](WindowHandle, uint32_t message, WParam, LParam lParam) -> std::optional<LResult> {
    if (message == WM_CREATE) {
      // The WM_CREATE lParam points at the CreateParams. Its createParam is the probe the helper
      // passes, and its width is 500-100.
      seen = reinterpret_cast<const CreateParams*>(lParam);
      seenTitle = seen->title;
      EXPECT_EQ(seen->createParam, &probe);
      EXPECT_EQ(seen->width, 400);
    }
    return std::nullopt;
  };
  WindowHandle window = CreateProbeWindow(probe, {100, 100, 500, 400}, WS_POPUP);
  ASSERT_NE(window, nullptr);
  // The sequence has no WM_SHOWWINDOW: WS_POPUP without WS_VISIBLE leaves the window hidden.
  EXPECT_EQ(probe.Messages(),
            (std::vector<uint32_t>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
  EXPECT_EQ(seenTitle, L"probe");
  auto size = probe.Only({WM_SIZE}).front();
  // WM_SIZE packs the client width and height into the low and high words. 400x300 equals the
  // whole rectangle, so this popup has no frame.
  EXPECT_EQ(LowWord(size.lParam), 400u);
  EXPECT_EQ(HighWord(size.lParam), 300u);
  EXPECT_FALSE(IsWindowVisible(window));
  DestroyWindow(window);
}

TEST(WindowCreation, ProcedureThatRefusesCreationLeavesNoWindow) {
  struct Case {
    uint32_t refused;
    LResult answer;
    std::vector<uint32_t> endMessages;
  };
  // Refusing WM_NCCREATE (answer 0) ends with WM_NCDESTROY alone. Refusing WM_CREATE (answer -1)
  // also sends WM_DESTROY first. Either way creation returns null.
  for (const Case& c : {Case{WM_NCCREATE, 0, {WM_NCDESTROY}}, Case{WM_CREATE, -1, {WM_DESTROY, WM_NCDESTROY}}}) {
    Probe probe;
    WindowHandle seen = nullptr;
    probe.handler = [&](WindowHandle w, uint32_t message, WParam, LParam) -> std::optional<LResult> {
      // The handle is captured from inside the procedure, because a refused creation returns none
      // to check.
      seen = w;
      if (message == c.refused) return c.answer;
      return std::nullopt;
    };
    EXPECT_EQ(CreateProbeWindow(probe), nullptr) << "refused message " << c.refused;
    EXPECT_FALSE(IsWindow(seen));
    // Only the number of end messages is compared, not their order.
    EXPECT_EQ(probe.Only({WM_DESTROY, WM_NCDESTROY}).size(), c.endMessages.size());
  }
}

TEST(WindowCreation, FailsClearlyForUnknownClassOrphanChildAndStaleParent) {
  // Each failure sets its own last-error code: an unknown class, a child with no parent, and a
  // child of a destroyed parent.
  EXPECT_EQ(CreateWindowEx(0, L"NoSuchClass", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

  Probe probe;
  EXPECT_EQ(CreateProbeWindow(probe, {0, 0, 10, 10}, WS_CHILD), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);

  WindowHandle gone = CreateProbeWindow(probe);
  DestroyWindow(gone);
  EXPECT_EQ(CreateProbeWindow(probe, {0, 0, 10, 10}, WS_CHILD, gone), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST(WindowClasses, AreRegisteredOnceWhateverTheCase) {
  // A lambda with no captures converts to the plain function pointer the class needs.
  auto proc = [](WindowHandle w, uint32_t m, WParam wp, LParam lp) { return DefWindowProc(w, m, wp, lp); };
  // Class names compare without regard to case. The lower-case query finds the class, an
  // upper-case re-registration fails with ERROR_CLASS_ALREADY_EXISTS, and creation by a mixed
  // spelling works.
  EXPECT_TRUE(RegisterWindowClass({L"LifecycleClass", CS_DBLCLKS, proc}));
  EXPECT_TRUE(IsWindowClassRegistered(L"lifecycleclass"));
  EXPECT_FALSE(RegisterWindowClass({L"LIFECYCLECLASS", 0, proc}));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  // An empty name and a null procedure are both rejected.
  EXPECT_FALSE(RegisterWindowClass({L"", 0, proc}));
  EXPECT_FALSE(RegisterWindowClass({L"NoProcedure", 0, nullptr}));

  WindowHandle window = CreateWindowEx(0, L"lifecycleCLASS", L"t", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // The class keeps the spelling and style it was registered with.
  EXPECT_EQ(GetWindowClassName(window), L"LifecycleClass");
  EXPECT_EQ(GetWindowClassStyle(window), CS_DBLCLKS);
  DestroyWindow(window);
}

TEST(WindowCreation, DefaultPositionAndSizeLieInTheHeadlessWorkArea) {
  MonitorInfo primary = GetPrimaryMonitorInfo();
  // The headless backend offers one 1920x1080 monitor whose work area ends 40 pixels above the
  // bottom.
  EXPECT_EQ(primary.monitor, (Rect{0, 0, 1920, 1080}));
  EXPECT_EQ(primary.workArea, (Rect{0, 0, 1920, 1040}));

  Probe probe;
  // CW_USEDEFAULT for position and size lets the backend place the window. The test only checks
  // that the result is non-empty and lies inside the work area.
  WindowHandle window = CreateWindowEx(WS_EX_WINDOWEDGE, qvtest::ProbeClass(), L"t", 0x10CE0000, CW_USEDEFAULT,
                                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, &probe);
  ASSERT_NE(window, nullptr);
  Rect rect;
  ASSERT_TRUE(GetWindowRect(window, rect));
  EXPECT_FALSE(rect.IsEmpty());
  EXPECT_GE(rect.left, 0);
  EXPECT_GE(rect.top, 0);
  EXPECT_LE(rect.right, 1920);
  EXPECT_LE(rect.bottom, 1040);
  EXPECT_EQ(GetMonitorInfoForWindow(window).workArea, primary.workArea);
  DestroyWindow(window);
}

TEST(WindowHandles, StaleHandleNamesNothingAndReachesNoProcedure) {
  Probe first;
  WindowHandle stale = CreateProbeWindow(first);
  ASSERT_TRUE(DestroyWindow(stale));
  // The probe is cleared so the final check shows that nothing reached the destroyed window's
  // procedure.
  first.Clear();

  Probe second;
  WindowHandle fresh = CreateProbeWindow(second);
  // The new window gets a handle different from the destroyed one, so the stale handle cannot name
  // it.
  EXPECT_NE(fresh, stale);

  Rect rect;
  EXPECT_FALSE(IsWindow(stale));
  EXPECT_FALSE(GetWindowRect(stale, rect));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // Every call through the stale handle fails or returns zero instead of reaching a procedure.
  EXPECT_EQ(SendMessage(stale, WM_USER, 1, 2), 0);
  EXPECT_FALSE(PostMessage(stale, WM_USER, 1, 2));
  EXPECT_FALSE(SetWindowPos(stale, nullptr, 0, 0, 10, 10, SWP_NOZORDER));
  EXPECT_FALSE(ShowWindow(stale, SW_SHOW));
  EXPECT_FALSE(InvalidateRect(stale, nullptr));
  EXPECT_EQ(SetTimer(stale, 1, 10), 0u);
  EXPECT_EQ(GetWindowUserData(stale), 0);
  EXPECT_FALSE(DestroyWindow(stale));
  EXPECT_TRUE(first.Log().empty());
  EXPECT_TRUE(IsWindow(fresh));
  DestroyWindow(fresh);
}

TEST(WindowDestruction, CloseThroughDefaultHandlingDestroysOwnedThenParentThenChildren) {
  // One log shared by all three probes records the destroy messages in the order they happen
  // across the windows.
  Probe& log = qvtest::SharedLog();
  log.Clear();
  Probe parentProbe, childProbe, ownedProbe;
  std::vector<std::pair<std::string, bool>> validDuring;
  auto recordInto = [&](const char* name) {
    // name is copied because the outer lambda returns before the handler runs. log and validDuring
    // live in the test's frame and are taken by reference.
    return [&, name](WindowHandle w, uint32_t message, WParam wParam, LParam lParam) -> std::optional<LResult> {
      if (message == WM_DESTROY || message == WM_NCDESTROY) {
        log.Record({w, message, wParam, lParam, 0});
        // Records whether the handle is still valid while its own destroy messages are handled.
        validDuring.push_back({std::string(name) + (message == WM_DESTROY ? " destroy" : " ncdestroy"), IsWindow(w)});
      }
      return std::nullopt;
    };
  };
  parentProbe.handler = recordInto("parent");
  childProbe.handler = recordInto("child");
  ownedProbe.handler = recordInto("owned");
  WindowHandle parent = CreateProbeWindow(parentProbe);
  WindowHandle child = CreateProbeWindow(childProbe, {10, 10, 50, 50}, WS_CHILD | WS_VISIBLE, parent);
  // Although the child is given as owner, the popup is owned by the child's top-level window, the
  // parent.
  WindowHandle owned = CreateProbeWindow(ownedProbe, {0, 0, 50, 50}, WS_POPUP, child);
  ASSERT_TRUE(parent && child && owned);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetOwner(owned), parent);  // the owner is the top-level window of the one given
  EXPECT_EQ(GetParent(owned), parent);
  EXPECT_EQ(GetTopLevelWindow(child), parent);

  // The default handling of WM_CLOSE destroys the window, and the send answers 0.
  EXPECT_EQ(SendMessage(parent, WM_CLOSE, 0, 0), 0);

  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(owned));
  // Owned windows go first. The parent then gets WM_DESTROY, its children are destroyed
  // completely, and the parent's WM_NCDESTROY comes last. Every handle stays valid during its own
  // messages.
  std::vector<std::pair<std::string, bool>> expected = {
      {"owned destroy", true},  {"owned ncdestroy", true}, {"parent destroy", true},
      {"child destroy", true},  {"child ncdestroy", true}, {"parent ncdestroy", true}};
  EXPECT_EQ(validDuring, expected);
}

TEST(WindowDestruction, OnlyTheOwningThreadMayDestroy) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe);
  bool destroyed = true;
  uint32_t error = 0;
  // DestroyWindow from a thread that did not create the window fails with ERROR_ACCESS_DENIED and
  // leaves the window alive. The last error is read on that same thread.
  std::thread([&] {
    destroyed = DestroyWindow(window);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(IsWindow(window));
  DestroyWindow(window);
}

TEST(WindowGeometry, SetWindowPosSendsItsMessagesAndHonoursChangesMadeWhileChanging) {
  Probe probe;
  probe.handler = [](WindowHandle, uint32_t message, WParam, LParam lParam) -> std::optional<LResult> {
    // The window keeps itself at least 200 pixels wide, as a minimum size would.
    if (message == WM_WINDOWPOSCHANGING) {
      auto* pos = reinterpret_cast<WindowPos*>(lParam);
      // Changes written into the WindowPos during WM_WINDOWPOSCHANGING are taken, so a request 100
      // wide becomes 200.
      pos->cx = std::max(pos->cx, 200);
    }
    return std::nullopt;
  };
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 300, 300}, WS_POPUP);
  // Cleared to drop the creation messages.
  probe.Clear();
  ASSERT_TRUE(SetWindowPos(window, nullptr, 40, 50, 100, 120, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(probe.Messages(), (std::vector<uint32_t>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE,
                                                     WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  Rect rect;
  GetWindowRect(window, rect);
  // The position is as asked and the width is raised by the handler: (40,50) to (40+200, 50+120).
  EXPECT_EQ(rect, (Rect{40, 50, 240, 170}));
  auto size = probe.Only({WM_SIZE}).front();
  EXPECT_EQ(LowWord(size.lParam), 200u);
  EXPECT_EQ(HighWord(size.lParam), 120u);

  // A move alone sends no WM_SIZE; MoveWindow is SetWindowPos without z-order or activation.
  probe.Clear();
  // The size stays 200x120 at a new place, so the clamp has nothing to change; the rectangle
  // becomes (60,70)-(260,190).
  ASSERT_TRUE(MoveWindow(window, 60, 70, 200, 120, true));
  EXPECT_EQ(probe.Only({WM_MOVE, WM_SIZE, WM_NCCALCSIZE}).size(), 1u);
  GetWindowRect(window, rect);
  EXPECT_EQ(rect, (Rect{60, 70, 260, 190}));
  EXPECT_EQ(headless::WindowState(window)->windowRect, rect);
  DestroyWindow(window);
}

TEST(WindowGeometry, RemovingTheCaptionMakesTheWholeWindowClientArea) {
  Probe probe;
  bool frameless = false;
  probe.handler = [&](WindowHandle, uint32_t message, WParam, LParam) -> std::optional<LResult> {
    // What the skin window base does: once it has taken the frame away, all of it is client.
    if (message == WM_NCCALCSIZE && frameless) return 0;
    return std::nullopt;
  };
  WindowHandle window = CreateProbeWindow(probe, {100, 100, 700, 522}, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME);
  Rect client;
  GetClientRect(window, client);
  // With a caption and a thick frame, the client area loses a frame width on each side and the
  // caption height at the top.
  EXPECT_EQ(client, (Rect{0, 0, 600 - 2 * kThickFrameWidth, 422 - 2 * kThickFrameWidth - kCaptionHeight}));
  Point corner{0, 0};
  ClientToScreen(window, corner);
  EXPECT_EQ(corner, (Point{100 + kThickFrameWidth, 100 + kThickFrameWidth + kCaptionHeight}));
  // Hit tests take screen points. Two pixels under the top frame is caption, (300,300) is client,
  // x=100 is the window's left edge and so the left sizing border, and (5,5) is outside the
  // window.
  EXPECT_EQ(SendMessage(window, WM_NCHITTEST, 0, MakeLParam(300, 100 + kThickFrameWidth + 2)), HTCAPTION);
  EXPECT_EQ(SendMessage(window, WM_NCHITTEST, 0, MakeLParam(300, 300)), HTCLIENT);
  EXPECT_EQ(SendMessage(window, WM_NCHITTEST, 0, MakeLParam(100, 300)), HTLEFT);
  EXPECT_EQ(SendMessage(window, WM_NCHITTEST, 0, MakeLParam(5, 5)), HTNOWHERE);

  // This is set before the frame change, because the SWP_FRAMECHANGED call sends the WM_NCCALCSIZE
  // that must now answer 0.
  frameless = true;
  SetWindowStyle(window, GetWindowStyle(window) & ~WS_CAPTION);
  Rect rect;
  GetWindowRect(window, rect);
  // The position and size stay the same. SWP_FRAMECHANGED alone makes the new style recompute the
  // client area, which becomes the whole 600x422.
  SetWindowPos(window, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_FRAMECHANGED | SWP_NOZORDER);
  GetClientRect(window, client);
  EXPECT_EQ(client, (Rect{0, 0, 600, 422}));
  EXPECT_EQ(GetWindowStyle(window) & WS_CAPTION, 0u);
  DestroyWindow(window);
}

TEST(WindowGeometry, ChildWindowsMapBetweenTheirClientAreaAndTheScreen) {
  Probe parentProbe, childProbe;
  WindowHandle parent = CreateProbeWindow(parentProbe, {300, 200, 700, 500});
  WindowHandle child = CreateProbeWindow(childProbe, {10, 20, 110, 60}, WS_CHILD | WS_VISIBLE, parent);
  Rect rect;
  GetWindowRect(child, rect);
  // The child's rectangle (10,20)-(110,60) inside a frameless parent at (300,200) lies on screen
  // at (310,220)-(410,260).
  EXPECT_EQ(rect, (Rect{310, 220, 410, 260}));
  Point p{5, 6};
  ClientToScreen(child, p);
  // (5,6) + (310,220) = (315,226). Back in the parent's client coordinates this is (315-300,
  // 226-200) = (15,26).
  EXPECT_EQ(p, (Point{315, 226}));
  ScreenToClient(parent, p);
  EXPECT_EQ(p, (Point{15, 26}));
  EXPECT_TRUE(IsChild(parent, child));
  EXPECT_FALSE(IsChild(child, parent));

  // Moving the parent to the origin moves the child along. The child stays at (10,20) in the
  // parent, so it is now at (10,20) on screen as well, and the backend's copy agrees.
  MoveWindow(parent, 0, 0, 400, 300, true);
  GetWindowRect(child, rect);
  EXPECT_EQ(rect, (Rect{10, 20, 110, 60}));
  EXPECT_EQ(headless::WindowState(child)->windowRect, rect);
  DestroyWindow(parent);
}

TEST(WindowVisibility, FollowsShowWindowAndTheParentsAndReachesTheBackend) {
  Probe parentProbe, childProbe;
  WindowHandle parent = CreateProbeWindow(parentProbe, {0, 0, 200, 200}, WS_POPUP);
  WindowHandle child = CreateProbeWindow(childProbe, {0, 0, 50, 50}, WS_CHILD | WS_VISIBLE, parent);
  // The child carries WS_VISIBLE but counts as visible only when its parent is; the backend also
  // keeps the parent hidden.
  EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
  EXPECT_FALSE(headless::WindowState(parent)->visible);

  // ShowWindow answers whether the window was visible before. Showing the parent also activates
  // and focuses it.
  EXPECT_FALSE(ShowWindow(parent, SW_SHOW));  // was hidden
  EXPECT_TRUE(IsWindowVisible(parent));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(headless::WindowState(child)->visible);
  EXPECT_EQ(GetActiveWindow(), parent);
  EXPECT_EQ(GetFocus(), parent);

  EXPECT_TRUE(ShowWindow(parent, SW_HIDE));  // was visible
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_FALSE(headless::WindowState(parent)->visible);
  // Hiding the active window leaves no active window. Each of the two calls sent the parent one
  // WM_SHOWWINDOW.
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(parentProbe.Only({WM_SHOWWINDOW}).size(), 2u);
  DestroyWindow(parent);
  // After destruction the backend keeps no state for the handle.
  EXPECT_FALSE(headless::WindowState(parent).has_value());
}

TEST(WindowState, MaximiseFillsTheWorkAreaAndRestoreGoesBack) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {100, 100, 700, 522});
  probe.Clear();
  ShowWindow(window, SW_MAXIMIZE);
  Rect rect;
  GetWindowRect(window, rect);
  // Maximised, the window fills the 1920x1040 work area after one WM_GETMINMAXINFO query, and its
  // style gains WS_MAXIMIZE.
  EXPECT_EQ(rect, (Rect{0, 0, 1920, 1040}));
  EXPECT_TRUE(IsZoomed(window));
  EXPECT_TRUE(GetWindowStyle(window) & WS_MAXIMIZE);
  EXPECT_EQ(probe.Only({WM_GETMINMAXINFO}).size(), 1u);
  auto sizes = probe.Only({WM_SIZE});
  ASSERT_FALSE(sizes.empty());
  EXPECT_EQ(sizes.back().wParam, SIZE_MAXIMIZED);

  ShowWindow(window, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_EQ(probe.Only({WM_SIZE}).back().wParam, SIZE_MINIMIZED);
  // The first restore after minimising returns to maximised; the second returns to the original
  // rectangle with SIZE_RESTORED.
  ShowWindow(window, SW_RESTORE);  // back to maximised, where it was minimised from
  EXPECT_TRUE(IsZoomed(window));
  EXPECT_FALSE(IsIconic(window));
  ShowWindow(window, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(window));
  GetWindowRect(window, rect);
  EXPECT_EQ(rect, (Rect{100, 100, 700, 522}));
  EXPECT_EQ(probe.Only({WM_SIZE}).back().wParam, SIZE_RESTORED);
  DestroyWindow(window);
}

TEST(WindowState, MaximisedPlacementFollowsWmGetMinMaxInfo) {
  Probe probe;
  probe.handler = [](WindowHandle, uint32_t message, WParam, LParam lParam) -> std::optional<LResult> {
    if (message == WM_GETMINMAXINFO) {
      auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
      // The query arrives with the work-area size as its default. The handler moves and shrinks
      // the maximised placement, giving (10,20) to (10+800, 20+600).
      EXPECT_EQ(info->maxSize, (Point{1920, 1040}));
      info->maxPosition = {10, 20};
      info->maxSize = {800, 600};
      return 0;
    }
    return std::nullopt;
  };
  WindowHandle window = CreateProbeWindow(probe);
  ShowWindow(window, SW_SHOWMAXIMIZED);
  Rect rect;
  GetWindowRect(window, rect);
  EXPECT_EQ(rect, (Rect{10, 20, 810, 620}));
  DestroyWindow(window);
}

TEST(WindowPictures, PresentedPictureIsReadBackPixelByPixel) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 4, 3});
  // Rows of 5 pixels, of which the picture uses 4: the stride must be honoured.
  std::vector<uint32_t> pixels(5 * 3, 0xDEADBEEF);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) pixels[y * 5 + x] = 0xFF000000u | (y << 8) | x;
  ASSERT_TRUE(PresentPicture(window, pixels.data(), 4, 3, 5));
  EXPECT_EQ(headless::PixelAt(window, {0, 0}), 0xFF000000u);
  EXPECT_EQ(headless::PixelAt(window, {3, 2}), 0xFF000203u);
  // x=4 lies past the 4-pixel width, so it has no value.
  EXPECT_EQ(headless::PixelAt(window, {4, 0}), std::nullopt);
  // The stored picture is packed to 4x3 = 12 pixels, without the stride padding.
  EXPECT_EQ(headless::LastPicture(window)->pixels.size(), 12u);
  EXPECT_EQ(headless::PresentCount(window), 1u);

  // Each invalid call fails without counting as a present: a stride shorter than the width, no
  // pixels, and zero width.
  EXPECT_FALSE(PresentPicture(window, pixels.data(), 4, 3, 3));  // stride shorter than a row
  EXPECT_FALSE(PresentPicture(window, nullptr, 4, 3, 4));
  EXPECT_FALSE(PresentPicture(window, pixels.data(), 0, 3, 4));
  EXPECT_EQ(headless::PresentCount(window), 1u);
  DestroyWindow(window);
  // After destruction, presenting fails and the stored picture is gone.
  EXPECT_FALSE(PresentPicture(window, pixels.data(), 4, 3, 5));
  EXPECT_EQ(headless::LastPicture(window), std::nullopt);
}

LResult ReplacementProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // WM_USER goes on to the original procedure through CallWindowProcedure and gets 1000 added.
  // With wParam 7 the probe answers 7, so the send returns 1007. Every other message goes straight
  // to the original.
  if (message == WM_USER) return 1000 + CallWindowProcedure(qvtest::ProbeProc, window, message, wParam, lParam);
  return qvtest::ProbeProc(window, message, wParam, lParam);
}

TEST(WindowProperties, UserDataTitleAndSubclassing) {
  Probe probe;
  probe.handler = [](WindowHandle, uint32_t message, WParam wParam, LParam) -> std::optional<LResult> {
    if (message == WM_USER) return static_cast<LResult>(wParam);
    return std::nullopt;
  };
  WindowHandle window = CreateProbeWindow(probe);
  // The helper stores the probe's address as the window's user data.
  EXPECT_EQ(GetWindowUserData(window), reinterpret_cast<intptr_t>(&probe));

  EXPECT_TRUE(SetWindowText(window, L"霁峦云电脑安装程序"));
  EXPECT_EQ(GetWindowText(window), L"霁峦云电脑安装程序");
  EXPECT_EQ(headless::WindowState(window)->title, L"霁峦云电脑安装程序");
  wchar_t buffer[4];
  // A 4-character buffer takes 3 characters plus the terminator, and the answer is the number of
  // characters copied.
  EXPECT_EQ(SendMessage(window, WM_GETTEXT, 4, reinterpret_cast<LParam>(buffer)), 3);
  EXPECT_EQ(std::wstring(buffer), L"霁峦云");

  // SetWindowProcedure returns the procedure it replaces.
  EXPECT_EQ(SetWindowProcedure(window, ReplacementProc), qvtest::ProbeProc);
  EXPECT_EQ(SendMessage(window, WM_USER, 7, 0), 1007);
  DestroyWindow(window);
}

TEST(WindowProperties, EnableWindowSendsWmEnableAndTakesTheFocusAway) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe);
  SetFocus(window);
  EXPECT_EQ(GetFocus(), window);
  EXPECT_FALSE(EnableWindow(window, false));  // was enabled
  EXPECT_FALSE(IsWindowEnabled(window));
  // Disabling the focused window takes the focus from it.
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_EQ(SetFocus(window), nullptr);  // a disabled window takes no focus
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_TRUE(EnableWindow(window, true));  // was disabled
  auto enables = probe.Only({WM_ENABLE});
  ASSERT_EQ(enables.size(), 2u);
  // WM_ENABLE carries the new state: 0 when disabled, 1 when enabled again.
  EXPECT_EQ(enables[0].wParam, 0u);
  EXPECT_EQ(enables[1].wParam, 1u);
  DestroyWindow(window);
}

TEST(WindowRegions, RoundedCornersCutTheCornerPixelsOfA4x4Ellipse) {
  WindowRegion region{{0, 0, 600, 422}, 4, 4};
  struct Case {
    Point point;
    bool inside;
  };
  // The ellipse cuts the single corner pixel at each of the four corners. The neighbours (1,0) and
  // (0,1) stay inside, and x=600 is past the exclusive right edge.
  for (const Case& c : {Case{{0, 0}, false}, Case{{1, 0}, true}, Case{{0, 1}, true}, Case{{599, 0}, false},
                        Case{{599, 421}, false}, Case{{0, 421}, false}, Case{{300, 200}, true},
                        Case{{600, 10}, false}}) {
    EXPECT_EQ(region.Contains(c.point), c.inside) << c.point.x << "," << c.point.y;
  }
  // With a zero ellipse the region is a plain rectangle that keeps its corner pixel.
  EXPECT_TRUE((WindowRegion{{0, 0, 10, 10}, 0, 0}).Contains({0, 0}));
}

// Runs this test program again as a child process with the given environment and a gtest filter,
// and returns the child's combined output.
std::string RunSelf(const std::string& environment, const std::string& filter) {
  std::array<char, 4096> self{};
  // readlink does not terminate the string, so its length is used and one byte is left spare. On
  // failure the returned text lacks the marker the caller looks for.
  ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return "cannot find the test program";
  // QV_BACKEND and DISPLAY are removed first, so only the case's own settings count.
  // QV_BACKEND_CHOICE_CHILD marks the child, and stderr is joined to stdout so notices are
  // captured.
  std::string command = "env -u QV_BACKEND -u DISPLAY " + environment + " QV_BACKEND_CHOICE_CHILD=1 '" +
                        std::string(self.data(), length) + "' --gtest_filter=" + filter + " 2>&1";
  std::string output;
  // If the child cannot be started, the output stays empty and the caller's check fails.
  if (FILE* child = popen(command.c_str(), "r")) {
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, child)) output.append(buffer, n);
    pclose(child);
  }
  return output;
}

TEST(BackendChoice, HeadlessWhenAskedForOrWhenTheDisplayCannotBeOpened) {
  // Only in the child: report the chosen backend and stop.
  if (std::getenv("QV_BACKEND_CHOICE_CHILD")) {
    // The child: report what this process chose.
    std::printf("backend=%s\n", ActiveBackend().Name());
    return;
  }
  struct Case {
    std::string environment;
    std::string notice;  // empty: none expected
  };
  // Display 4242 has no server (its socket does not exist), so the X11 backend cannot start.
  const Case cases[] = {{"QV_BACKEND=headless DISPLAY=:4242", ""},
                        {"", ""},
                        {"DISPLAY=:4242", "DISPLAY is set, but the X display \":4242\" cannot be opened"},
                        {"QV_BACKEND=wayland", "QV_BACKEND=wayland names no window backend of this build"}};
  // Every case must end up headless: asked for explicitly, no display at all, a display that
  // cannot be opened, and a backend name this build lacks. Only the last two must print a notice.
  for (const Case& c : cases) {
    std::string output = RunSelf(c.environment, "BackendChoice.*");
    EXPECT_NE(output.find("backend=headless"), std::string::npos) << c.environment << "\n" << output;
    // When no notice is expected, any mention of "window backend" in the output fails the case.
    if (c.notice.empty())
      EXPECT_EQ(output.find("window backend"), std::string::npos) << c.environment << "\n" << output;
    else
      EXPECT_NE(output.find(c.notice), std::string::npos) << c.environment << "\n" << output;
  }
}

}  // namespace
