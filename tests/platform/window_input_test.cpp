// Input injected through the headless backend, as a user would give it: the coordinates the
// window procedure sees, hit testing and the caption drag, keys and characters, focus, capture,
// disabled windows, regions, activation, double clicks and pointer tracking.
#include <gtest/gtest.h>

#include "platform/headless/Headless.h"
#include "platform/window/Window.h"
#include "window_test_support.h"
#include "common/WaitUntil.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using qvtest::CreateProbeWindow;
using qvtest::Probe;
using qvtest::UiThread;

// Unpacks the signed low and high words of an lParam as x and y, so negative coordinates survive.
// Despite its name, it also reads the screen points carried by hit tests, WM_CONTEXTMENU and the
// wheel.
Point ClientPoint(LParam lParam) { return {LowWordSigned(lParam), HighWordSigned(lParam)}; }

// Injected points are client coordinates of the target window. The probe window's client origin
// sits at its window origin, so client (20,30) here is screen (320,230).
TEST(MouseInput, ReachesTheProcedureInClientCoordinatesWithTheButtonState) {
  Probe probe;
  WindowHandle window = nullptr;
  // The window lives on the UiThread, which runs its message loop. This test thread only injects
  // and reads the probe, and the thread-id check at the end shows every message was handled over
  // there.
  UiThread ui([&] { window = CreateProbeWindow(probe, {300, 200, 700, 500}); });

  ASSERT_TRUE(headless::InjectMouseMove(window, {20, 30}));
  ASSERT_TRUE(headless::InjectButtonDown(window, {21, 31}));
  ASSERT_TRUE(headless::InjectButtonUp(window, {22, 32}));
  // InjectClick moves the pointer first, which is why a second WM_MOUSEMOVE comes before the right
  // press in the expected order. The right release is followed by WM_CONTEXTMENU.
  ASSERT_TRUE(headless::InjectClick(window, {40, 50}, MouseButton::Right));
  ASSERT_TRUE(headless::InjectWheel(window, {5, 6}, -WHEEL_DELTA));

  auto hits = probe.Only({WM_NCHITTEST});
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(ClientPoint(hits.front().lParam), (Point{320, 230}));  // hit tests get screen points

  auto mouse = probe.Only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP,
                           WM_CONTEXTMENU, WM_MOUSEWHEEL});
  std::vector<uint32_t> order;
  for (auto& m : mouse) order.push_back(m.message);
  EXPECT_EQ(order, (std::vector<uint32_t>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE,
                                          WM_RBUTTONDOWN, WM_RBUTTONUP, WM_CONTEXTMENU, WM_MOUSEWHEEL}));
  EXPECT_EQ(ClientPoint(mouse[0].lParam), (Point{20, 30}));
  // wParam carries the buttons held after the event: nothing on the plain move, MK_LBUTTON on the
  // press, and nothing again on the release.
  EXPECT_EQ(mouse[0].wParam, 0u);
  EXPECT_EQ(ClientPoint(mouse[1].lParam), (Point{21, 31}));
  EXPECT_EQ(mouse[1].wParam, MK_LBUTTON);
  EXPECT_EQ(ClientPoint(mouse[2].lParam), (Point{22, 32}));
  EXPECT_EQ(mouse[2].wParam, 0u);
  EXPECT_EQ(mouse[4].wParam, MK_RBUTTON);
  // Unlike the client messages, WM_CONTEXTMENU carries a screen point: client (40,50) plus the
  // window origin (300,200).
  EXPECT_EQ(ClientPoint(mouse[6].lParam), (Point{340, 250}));  // the context menu point is on screen
  // The wheel delta is the signed high word of wParam. The wheel point is a screen point too,
  // (5,6) + (300,200) = (305,206), and it becomes the cursor position.
  EXPECT_EQ(HighWordSigned(mouse[7].wParam), -WHEEL_DELTA);
  EXPECT_EQ(ClientPoint(mouse[7].lParam), (Point{305, 206}));
  EXPECT_EQ(GetCursorPos(), (Point{305, 206}));
  for (auto& m : mouse) EXPECT_EQ(m.threadId, ui.Id());
  // Destruction runs on the UI thread, the only thread allowed to destroy the window.
  ui.Run([&] { DestroyWindow(window); });
}

// The parent is at screen (100,100), and its children sit at parent client (50,60)-(150,100) and
// (200,60)-(300,100). A press at parent client (55,65) falls in the first child and reaches it at
// (55-50, 65-60) = (5,5).
TEST(MouseInput, GoesToTheChildUnderThePointerInItsOwnCoordinates) {
  Probe parentProbe, childProbe, disabledProbe;
  WindowHandle parent = nullptr, child = nullptr, disabled = nullptr;
  UiThread ui([&] {
    parent = CreateProbeWindow(parentProbe, {100, 100, 500, 400});
    child = CreateProbeWindow(childProbe, {50, 60, 150, 100}, WS_CHILD | WS_VISIBLE, parent);
    disabled = CreateProbeWindow(disabledProbe, {200, 60, 300, 100}, WS_CHILD | WS_VISIBLE | WS_DISABLED, parent);
  });
  ASSERT_TRUE(headless::InjectButtonDown(parent, {55, 65}));
  ASSERT_TRUE(headless::InjectButtonUp(parent, {55, 65}));
  auto down = childProbe.Only({WM_LBUTTONDOWN});
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(ClientPoint(down[0].lParam), (Point{5, 5}));
  // The press goes only to the deepest window under the pointer; the parent sees none.
  EXPECT_TRUE(parentProbe.Only({WM_LBUTTONDOWN}).empty());

  // A disabled child passes the pointer to its parent.
  ASSERT_TRUE(headless::InjectButtonDown(parent, {210, 70}));
  // (210,70) lies inside the disabled child, yet the press arrives at the parent in the parent's
  // own client coordinates.
  ASSERT_TRUE(headless::InjectButtonUp(parent, {210, 70}));
  EXPECT_TRUE(disabledProbe.Only({WM_LBUTTONDOWN}).empty());
  ASSERT_EQ(parentProbe.Only({WM_LBUTTONDOWN}).size(), 1u);
  EXPECT_EQ(ClientPoint(parentProbe.Only({WM_LBUTTONDOWN})[0].lParam), (Point{210, 70}));
  ui.Run([&] { DestroyWindow(parent); });
}

// The skin window base's hit test: the top 30 pixels are caption, except a button at the right.
std::optional<LResult> SkinLikeHitTest(WindowHandle window, uint32_t message, WParam, LParam lParam) {
  // Only hit tests are answered; nullopt leaves every other message to the probe's default path.
  if (message != WM_NCHITTEST) return std::nullopt;
  Point p = ClientPoint(lParam);
  // The hit-test point arrives in screen coordinates, so it is mapped to the client area before
  // the band test.
  ScreenToClient(window, p);
  // The band is 30 pixels high and stops at x=350. That leaves the right 50 pixels of the 400-wide
  // window as client area for the button.
  if (p.y < 30 && p.x < 350) return HTCAPTION;
  return HTCLIENT;
}

TEST(CaptionDrag, PressingOnTheCaptionMovesTheWindowWithThePointer) {
  Probe probe;
  probe.handler = SkinLikeHitTest;
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe, {300, 200, 700, 500}); });

  // The move and press at client (50,10) land inside the caption band, so the press starts a drag
  // instead of a client click.
  ASSERT_TRUE(headless::InjectMouseMove(window, {50, 10}));
  ASSERT_TRUE(headless::InjectButtonDown(window, {50, 10}));
  // The pointer moves 100 right and 50 down on the screen.
  ASSERT_TRUE(headless::InjectMouseMove(window, {150, 60}));
  Rect rect;
  GetWindowRect(window, rect);
  // The second move names client (150,60) of the window before it moved, which is screen
  // (450,260): 100 right and 50 down from (350,210). The window follows by the same offset while
  // the button is held, and the backend's copy of the rectangle matches.
  EXPECT_EQ(rect, (Rect{400, 250, 800, 550}));
  EXPECT_EQ(headless::WindowState(window)->windowRect, rect);
  // Client (50,10) of the moved window is screen (450,260), where the pointer already is, so the
  // release ends the drag without moving the window again.
  ASSERT_TRUE(headless::InjectButtonUp(window, {50, 10}));
  GetWindowRect(window, rect);
  EXPECT_EQ(rect, (Rect{400, 250, 800, 550}));

  // Only the first move over the caption and the press arrive as non-client messages; the press's
  // wParam is the hit-test code.
  auto nc = probe.Only({WM_NCMOUSEMOVE, WM_NCLBUTTONDOWN});
  ASSERT_EQ(nc.size(), 2u);
  EXPECT_EQ(nc[1].wParam, static_cast<WParam>(HTCAPTION));
  // One WM_ENTERSIZEMOVE and one WM_EXITSIZEMOVE bracket the drag.
  EXPECT_EQ(probe.Only({WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}).size(), 2u);
  EXPECT_TRUE(probe.Only({WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());

  // After the release the pointer moves freely; a press on the button area is a client click.
  ASSERT_TRUE(headless::InjectMouseMove(window, {360, 10}));
  // x=360 is past the 350 limit, so the hit test answers HTCLIENT. The press is a client click,
  // and the following move with the button held does not drag the window.
  ASSERT_TRUE(headless::InjectButtonDown(window, {360, 10}));
  ASSERT_TRUE(headless::InjectMouseMove(window, {300, 100}));
  ASSERT_TRUE(headless::InjectButtonUp(window, {300, 100}));
  GetWindowRect(window, rect);
  EXPECT_EQ(rect, (Rect{400, 250, 800, 550}));
  EXPECT_EQ(probe.Only({WM_LBUTTONDOWN}).size(), 1u);
  ui.Run([&] { DestroyWindow(window); });
}

// Keys are injected at the top-level window but delivered to the window with the focus, the child
// edit; the top window sees none of them.
TEST(KeyInput, GoesToTheFocusWindowAndTranslatesToCharacters) {
  Probe topProbe, editProbe;
  WindowHandle top = nullptr, edit = nullptr;
  UiThread ui([&] {
    top = CreateProbeWindow(topProbe, {0, 0, 400, 300});
    edit = CreateProbeWindow(editProbe, {10, 10, 200, 40}, WS_CHILD | WS_VISIBLE, top);
    // Focus is set on the UI thread, which owns both windows.
    SetFocus(edit);
  });
  struct Case {
    std::vector<uint32_t> held;
    uint32_t key;
    wchar_t typed;  // 0: no character
  };
  // Each case lists the modifiers held, the key pressed and the WM_CHAR expected. Shift+'1' gives
  // '!', Shift+VK_OEM_2 gives '?', VK_OEM_5 gives a backslash, Ctrl+V gives the control character
  // 0x16, and VK_LEFT gives no character.
  const Case cases[] = {{{}, 'A', L'a'},         {{VK_SHIFT}, 'A', L'A'},   {{VK_SHIFT}, '1', L'!'},
                        {{}, '7', L'7'},          {{}, VK_OEM_5, L'\\'},     {{}, VK_RETURN, L'\r'},
                        {{}, VK_SPACE, L' '},     {{}, VK_LEFT, 0},          {{VK_CONTROL}, 'V', 0x16},
                        {{VK_SHIFT}, VK_OEM_2, L'?'}};
  for (const Case& c : cases) {
    // The probe is cleared for each case, so the checks see only that case's messages.
    editProbe.Clear();
    // Modifiers go down before the key and come up after it, so the key press is translated with
    // them held.
    for (uint32_t key : c.held) ASSERT_TRUE(headless::InjectKeyDown(top, key));
    ASSERT_TRUE(headless::InjectKeyPress(top, c.key));
    for (uint32_t key : c.held) ASSERT_TRUE(headless::InjectKeyUp(top, key));
    auto downs = editProbe.Only({WM_KEYDOWN});
    ASSERT_FALSE(downs.empty());
    // back() is used because held modifiers send their own WM_KEYDOWN before the key's.
    EXPECT_EQ(downs.back().wParam, c.key);
    auto chars = editProbe.Only({WM_CHAR});
    if (c.typed) {
      ASSERT_EQ(chars.size(), 1u) << "key " << c.key;
      EXPECT_EQ(chars[0].wParam, static_cast<WParam>(c.typed)) << "key " << c.key;
    } else {
      EXPECT_TRUE(chars.empty()) << "key " << c.key;
    }
  }
  // InjectChar sends a character with no key behind it; a character outside ASCII reaches WM_CHAR
  // unchanged.
  ASSERT_TRUE(headless::InjectChar(top, U'云'));
  EXPECT_EQ(editProbe.Only({WM_CHAR}).back().wParam, static_cast<WParam>(U'云'));
  EXPECT_TRUE(topProbe.Only({WM_KEYDOWN, WM_CHAR}).empty());
  ui.Run([&] { DestroyWindow(top); });
}

// Holding Alt turns key downs into WM_SYSKEYDOWN. The default handling of Alt+F4 sends
// WM_SYSCOMMAND with SC_CLOSE, which becomes WM_CLOSE and then destruction, all before F4 comes
// up.
TEST(KeyInput, AltF4ClosesTheWindowThroughTheDefaultHandling) {
  Probe probe;
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe); });
  ASSERT_TRUE(headless::InjectKeyDown(window, VK_MENU));
  ASSERT_TRUE(headless::InjectKeyDown(window, VK_F4));
  EXPECT_FALSE(IsWindow(window));
  // The window is already gone, so the key-ups' results are not checked.
  headless::InjectKeyUp(window, VK_F4);
  headless::InjectKeyUp(window, VK_MENU);
  // Probe records outlive the window, so the message path can be read after destruction.
  auto path = probe.Only({WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY});
  std::vector<uint32_t> order;
  for (auto& m : path) order.push_back(m.message);
  EXPECT_EQ(order, (std::vector<uint32_t>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
  EXPECT_EQ(path[2].wParam, SC_CLOSE);
}

TEST(Input, ADisabledWindowTakesNone) {
  Probe probe;
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe); });
  // While the window is disabled, injection reports failure and delivers nothing. Once it is
  // enabled again, the same click is delivered exactly once.
  EnableWindow(window, false);
  EXPECT_FALSE(headless::InjectClick(window, {10, 10}));
  EXPECT_FALSE(headless::InjectKeyPress(window, 'A'));
  EXPECT_TRUE(probe.Only({WM_LBUTTONDOWN, WM_KEYDOWN}).empty());
  EnableWindow(window, true);
  EXPECT_TRUE(headless::InjectClick(window, {10, 10}));
  EXPECT_EQ(probe.Only({WM_LBUTTONDOWN}).size(), 1u);
  ui.Run([&] { DestroyWindow(window); });
  // Injection into a destroyed window fails as well.
  EXPECT_FALSE(headless::InjectClick(window, {10, 10}));
}

TEST(Input, ClicksOutsideTheWindowRegionMissIt) {
  Probe probe;
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe, {0, 0, 600, 422}); });
  // The region's rectangle is one pixel larger than the window on the right and bottom. The 4x4
  // ellipse corners decide the outcome: (0,0) is cut away and misses, (1,0) is kept and hits.
  SetWindowRegion(window, WindowRegion{{0, 0, 601, 423}, 4, 4});
  EXPECT_EQ(headless::WindowState(window)->region->ellipseWidth, 4);
  ASSERT_TRUE(headless::InjectClick(window, {0, 0}));
  EXPECT_TRUE(probe.Only({WM_LBUTTONDOWN}).empty());
  ASSERT_TRUE(headless::InjectClick(window, {1, 0}));
  EXPECT_EQ(probe.Only({WM_LBUTTONDOWN}).size(), 1u);
  ui.Run([&] { DestroyWindow(window); });
}

TEST(Input, CaptureSendsThePointerToTheCapturingWindow) {
  Probe aProbe, bProbe;
  WindowHandle a = nullptr, b = nullptr;
  UiThread ui([&] {
    a = CreateProbeWindow(aProbe, {0, 0, 100, 100});
    b = CreateProbeWindow(bProbe, {200, 0, 300, 100});
    // Capture is taken on the UI thread; GetCapture below asks from the test thread and sees none.
    SetCapture(a);
  });
  EXPECT_EQ(GetCapture(), nullptr);  // capture belongs to the thread that set it
  // A move over b at b's client (10,10) is screen (210,10). With a capturing, a receives it in a's
  // client coordinates, which equal screen coordinates because a sits at the origin.
  ASSERT_TRUE(headless::InjectMouseMove(b, {10, 10}));
  auto moves = aProbe.Only({WM_MOUSEMOVE});
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(ClientPoint(moves[0].lParam), (Point{210, 10}));
  EXPECT_TRUE(bProbe.Only({WM_MOUSEMOVE}).empty());

  // Releasing the capture sends WM_CAPTURECHANGED, after which the pointer goes to the window
  // under it again.
  ui.Run([&] { ReleaseCapture(); });
  EXPECT_EQ(aProbe.Only({WM_CAPTURECHANGED}).size(), 1u);
  ASSERT_TRUE(headless::InjectMouseMove(b, {10, 10}));
  EXPECT_EQ(bProbe.Only({WM_MOUSEMOVE}).size(), 1u);
  ui.Run([&] {
    DestroyWindow(a);
    DestroyWindow(b);
  });
}

TEST(Input, AClickActivatesAnInactiveWindow) {
  Probe aProbe, bProbe;
  WindowHandle a = nullptr, b = nullptr;
  UiThread ui([&] {
    b = CreateProbeWindow(bProbe, {200, 0, 300, 100});
    // a is created last, so it is the active window before the click.
    a = CreateProbeWindow(aProbe, {0, 0, 100, 100});
  });
  WindowHandle active = nullptr;
  // The active window is read on the UI thread, where both windows live.
  ui.Run([&] { active = GetActiveWindow(); });
  EXPECT_EQ(active, a);
  // Clicking the inactive b asks it with WM_MOUSEACTIVATE and activates it. It also deactivates a
  // with WM_ACTIVATE/WA_INACTIVE and takes a's focus.
  ASSERT_TRUE(headless::InjectClick(b, {5, 5}));
  ui.Run([&] { active = GetActiveWindow(); });
  EXPECT_EQ(active, b);
  EXPECT_EQ(headless::LastActivatedWindow(), b);
  EXPECT_EQ(bProbe.Only({WM_MOUSEACTIVATE}).size(), 1u);
  auto deactivated = aProbe.Only({WM_ACTIVATE});
  ASSERT_FALSE(deactivated.empty());
  EXPECT_EQ(deactivated.back().wParam, WA_INACTIVE);
  EXPECT_TRUE(aProbe.Only({WM_KILLFOCUS}).size() >= 1u);
  ui.Run([&] {
    DestroyWindow(a);
    DestroyWindow(b);
  });
}

TEST(Input, SecondPressWithinTheDoubleClickTimeIsADoubleClickOnlyForClassesThatAskForIt) {
  SetDoubleClickTime(60000);  // no machine is that slow, so the outcome does not depend on timing
  Probe plainProbe, doubleProbe;
  WindowHandle plain = nullptr, dbl = nullptr;
  UiThread ui([&] {
    plain = CreateProbeWindow(plainProbe, {0, 0, 100, 100});
    dbl = CreateProbeWindow(doubleProbe, {200, 0, 300, 100}, WS_POPUP | WS_VISIBLE, nullptr,
                            qvtest::DoubleClickProbeClass());
  });
  // Three clicks at the same point go to each window. The plain class sees three presses; the
  // double-click class sees a press, a double click, then a fresh press, because the third press
  // starts a new pair.
  for (WindowHandle w : {plain, dbl})
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(headless::InjectClick(w, {10, 10}));
  ASSERT_TRUE(headless::InjectClick(dbl, {50, 50}));  // too far from the last press
  SetDoubleClickTime(0);
  EXPECT_EQ(plainProbe.Only({WM_LBUTTONDOWN}).size(), 3u);
  EXPECT_TRUE(plainProbe.Only({WM_LBUTTONDBLCLK}).empty());
  std::vector<uint32_t> presses;
  for (auto& m : doubleProbe.Only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK})) presses.push_back(m.message);
  // Expected for the double-click class: the first press, the double click, the third press
  // starting anew, and the distant fourth press, which would otherwise have paired with the third.
  EXPECT_EQ(presses, (std::vector<uint32_t>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN, WM_LBUTTONDOWN}));
  ui.Run([&] {
    DestroyWindow(plain);
    DestroyWindow(dbl);
  });
}

TEST(PointerTracking, LeaveAndHoverArePostedToTheTrackingWindow) {
  Probe probe;
  probe.handler = [](WindowHandle w, uint32_t message, WParam, LParam) -> std::optional<LResult> {
    // Tracking is re-armed on every move for both leave and hover, with a 20 ms hover time. Both
    // notifications are posted, so the test waits for them instead of reading the probe at once.
    if (message == WM_MOUSEMOVE) TrackMouseEvent(w, TME_LEAVE | TME_HOVER, 20);
    return std::nullopt;
  };
  Probe otherProbe;
  WindowHandle window = nullptr, other = nullptr;
  UiThread ui([&] {
    window = CreateProbeWindow(probe, {0, 0, 100, 100});
    other = CreateProbeWindow(otherProbe, {200, 0, 300, 100});
  });
  ASSERT_TRUE(headless::InjectMouseMove(window, {10, 10}));
  ASSERT_TRUE(probe.WaitFor(WM_MOUSEHOVER));
  // The hover point is in client coordinates, at the spot where the pointer rested.
  EXPECT_EQ(ClientPoint(probe.Only({WM_MOUSEHOVER}).front().lParam), (Point{10, 10}));
  // Moving over the other window ends the first window's tracking and posts WM_MOUSELEAVE.
  ASSERT_TRUE(headless::InjectMouseMove(other, {10, 10}));
  ASSERT_TRUE(probe.WaitFor(WM_MOUSELEAVE));

  // Leaving to no window at all also counts.
  ASSERT_TRUE(headless::InjectMouseMove(window, {10, 10}));
  // Client (-50,-50) of a window at the screen origin is a screen point under no window. WaitFor
  // here waits until two leaves have arrived in total.
  ASSERT_TRUE(headless::InjectMouseMove(window, {-50, -50}));
  ASSERT_TRUE(probe.WaitFor(WM_MOUSELEAVE, 2));
  ui.Run([&] {
    DestroyWindow(window);
    DestroyWindow(other);
  });
}

TEST(Input, InjectedOnTheWindowsOwnThreadIsQueuedForItsLoop) {
  Probe probe;
  // Here the window is created on the test thread itself, with no separate loop running.
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 100, 100});
  EXPECT_TRUE(headless::InjectKeyPress(window, 'Q'));
  // Injection returns at once but only queues the key; nothing reaches the procedure until the
  // queue is pumped.
  EXPECT_TRUE(probe.Only({WM_KEYDOWN}).empty());
  qvtest::PumpPending();
  // One key press yields a down, a character and an up. The character is lower-case 'q' because no
  // Shift is held.
  EXPECT_EQ(probe.Only({WM_KEYDOWN, WM_CHAR, WM_KEYUP}).size(), 3u);
  EXPECT_EQ(probe.Only({WM_CHAR}).front().wParam, static_cast<WParam>(L'q'));
  DestroyWindow(window);
}

}  // namespace

namespace {

// A modal loop that ends on a key (a message box answering Escape) destroys its window and never
// retrieves messages again; whoever injected input after that key must not wait for it.
TEST(Input, InputStillQueuedForADestroyedWindowReleasesItsSender) {
  Probe probe;
  // The window is owned by this thread, which does not pump messages while the key waits.
  WindowHandle window = CreateProbeWindow(probe);
  ASSERT_NE(window, nullptr);
  // The injector runs on another thread and blocks until the key is retrieved or its time-out
  // elapses.
  auto injected = std::async(std::launch::async, [window] {
    return headless::InjectKeyDown(window, 'Q', /*timeoutMs=*/120000);
  });
  // The key is queued on this thread, which does not retrieve it.
  ASSERT_TRUE(qvtest::WaitUntil([] { return (GetQueueStatus() & QS_KEY) != 0; }, 30s, 1ms));
  ASSERT_TRUE(DestroyWindow(window));
  // Released at once by the destruction, not after its two-minute time-out.
  ASSERT_EQ(injected.wait_for(30s), std::future_status::ready);
  // The sender is told the key was never delivered, and the procedure never saw it.
  EXPECT_FALSE(injected.get());
  EXPECT_TRUE(probe.Only({WM_KEYDOWN}).empty());
}

}  // namespace
