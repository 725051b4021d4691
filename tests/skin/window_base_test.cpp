// The skin window base on the headless backend: how a window is built from its layout, the modal
// results, keys, the caption drag, round corners, notifications and the message map, and the
// tasks that other threads hand to a window.
#include <algorithm>
#include <memory>

#include "SkinWindowFixture.h"
#include "skin/Button.h"

namespace skintest {
namespace {

using skin::CWindowWnd;
using skin::SkinNotification;

// --- Creation --------------------------------------------------------------------------------

TEST_F(SkinWindowTest, DefaultSizedWindowTakesTheLayoutSizeWithRoundCorners) {
  // The 600 by 422 checked below is the size CompleteWnd.xml's layout gives when the window is
  // created with default size.
  TestWindow window(L"CompleteWnd.xml");
  WindowHandle handle = window.CreateAsInstaller();
  ASSERT_NE(handle, nullptr);

  Rect client, outer;
  ASSERT_TRUE(GetClientRect(handle, client));
  ASSERT_TRUE(GetWindowRect(handle, outer));
  EXPECT_EQ(client.Width(), 600);
  EXPECT_EQ(client.Height(), 422);
  EXPECT_EQ(outer.Width(), 600) << "the system frame is gone";
  EXPECT_EQ(outer.Height(), 422);
  EXPECT_EQ(GetWindowStyle(handle) & WS_CAPTION, 0u);
  EXPECT_EQ(GetWindowClassStyle(handle) & CS_DBLCLKS, CS_DBLCLKS);
  // The region reaches one pixel past the client on the right and bottom, 601 by 423 for a 600 by
  // 422 client, with 4 by 4 corners.
  EXPECT_EQ(GetWindowRegion(handle), (WindowRegion{{0, 0, 601, 423}, 4, 4}));

  // The region follows every size change.
  window.ResizeClient(600, 500);
  // After ResizeClient(600, 500) the region is 601 by 501.
  EXPECT_EQ(GetWindowRegion(handle), (WindowRegion{{0, 0, 601, 501}, 4, 4}));
  DestroyWindow(handle);
}

TEST_F(SkinWindowTest, FirstPaintSendsWindowInitAndPresentsTheSkin) {
  TestWindow window(L"CheckWnd.xml");
  WindowHandle handle = window.CreateAsInstaller();
  ASSERT_NE(handle, nullptr);
  // PumpPending runs the queued messages, among them the first paint that sends windowinit.
  PumpPending();

  // windowinit must be the first notification the window sees, and it carries nothing after the
  // slash.
  EXPECT_EQ(window.notified.front(), L"windowinit/");
  EXPECT_GE(headless::PresentCount(handle), 1u);
  // The check window's label text is white on the dark background: something is drawn there,
  // and the picture is opaque where the background image lies.
  std::optional<uint32_t> corner = headless::PixelAt(handle, {300, 10});
  ASSERT_TRUE(corner.has_value());
  // The top byte is alpha, and 0xFF means fully opaque.
  EXPECT_EQ(*corner >> 24, 0xFFu);
  DestroyWindow(handle);
}

TEST_F(SkinWindowTest, MissingSkinPackageLeavesAnEmptyWindowThatStillRuns) {
  // Both the zip and the resource table are emptied, so no layout can be found. The table is
  // restored right after creation so that later tests see the package again.
  skin::SkinResources::ClearResourceZip();
  platform::testing::SetResourceTable(nullptr, 0);
  TestWindow window(L"CompleteWnd.xml");
  WindowHandle handle = window.CreateAsInstaller();
  platform::testing::RestoreResourceTable();
  ASSERT_NE(handle, nullptr);
  // With no layout the host has no root control, yet the window exists and its modal loop still
  // works.
  EXPECT_EQ(window.GetSkinHost().GetRoot(), nullptr);
  window.Close(1);
  // Close comes before RunModal, so the loop returns at once with 1.
  EXPECT_EQ(window.RunModal(), 1);
}

TEST_F(SkinWindowTest, WindowIconsAreTheProgramIconAtTheSystemIconSize) {
  TestWindow window(L"CheckWnd.xml");
  WindowHandle handle = window.CreateAsInstaller();
  ASSERT_NE(handle, nullptr);
  // Both the big and the small icon are checked at 32 by 32, and each must have at least one pixel
  // that is not fully transparent.
  window.SetWindowIcons();
  for (bool big : {true, false}) {
    SCOPED_TRACE(big ? "big" : "small");
    std::optional<Picture> icon = headless::WindowIcon(handle, big);
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    EXPECT_TRUE(std::any_of(icon->pixels.begin(), icon->pixels.end(), [](uint32_t p) { return (p >> 24) != 0; }));
  }
  DestroyWindow(handle);
}

TEST_F(SkinWindowTest, ShadowWindowSurroundsTheWindowAndFollowsIt) {
  TestWindow window(L"InstallWnd.xml");  // shadow.png with the default reach 23,13,23,33
  WindowHandle handle = window.CreateAsInstaller();
  ASSERT_NE(handle, nullptr);
  // The shadow is a separate window owned by the skin window. Clicks pass through it.
  WindowHandle shadow = window.GetShadowWindow();
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(GetOwner(shadow), handle);
  EXPECT_NE(GetWindowExStyle(shadow) & WS_EX_TRANSPARENT, 0u) << "clicks go through";
  auto expectAround = [&] {
    Rect skin, around;
    GetWindowRect(handle, skin);
    GetWindowRect(shadow, around);
    // Worked example for the second call: the window sits at 100,120 to 700,620, so the shadow
    // must be 77,107 to 723,653, a 646 by 546 picture.
    EXPECT_EQ(around, (Rect{skin.left - 23, skin.top - 13, skin.right + 23, skin.bottom + 33}));
    std::optional<Picture> picture = headless::LastPicture(shadow);
    ASSERT_TRUE(picture.has_value());
    // The last presented picture must match the shadow window's current size, so it is drawn again
    // after each move or resize.
    EXPECT_EQ(picture->width, around.Width());
    EXPECT_EQ(picture->height, around.Height());
  };
  EXPECT_TRUE(IsWindowVisible(shadow));
  expectAround();

  // SWP_NOSIZE keeps the size, so this only moves the window before the resize below.
  SetWindowPos(handle, nullptr, 100, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  window.ResizeClient(600, 500);
  expectAround();

  ShowWindow(handle, SW_MINIMIZE);
  EXPECT_FALSE(IsWindowVisible(shadow)) << "hidden while minimised";
  ShowWindow(handle, SW_RESTORE);
  EXPECT_TRUE(IsWindowVisible(shadow));
  ShowWindow(handle, SW_MAXIMIZE);
  EXPECT_FALSE(IsWindowVisible(shadow)) << "hidden while maximised";

  // Destroying the skin window also removes its shadow.
  EXPECT_TRUE(DestroyWindow(handle));
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_FALSE(IsWindow(shadow));
}

TEST_F(SkinWindowTest, NoShadowWindowWhenTheShadowShowsNothing) {
  for (const wchar_t* layout : {L"CheckWnd.xml", L"CompleteWnd.xml"}) {  // computed, size 0
    TestWindow window(layout);
    ASSERT_NE(window.CreateAsInstaller(), nullptr);
    EXPECT_EQ(window.GetShadowWindow(), nullptr);
    DestroyWindow(window.GetHWND());
  }
}

// --- Modal results and keys ------------------------------------------------------------------

struct ModalCase {
  const char* name;
  bool baseKeys;
  std::function<void(TestWindow& window, WindowHandle handle)> user;  // runs on another thread
  // The value RunModal must return for this case.
  int expected;
};

TEST_F(SkinWindowTest, ModalLoopReturnsHowTheWindowWasClosed) {
  // The expected results: a closebtn click gives 8, the system-menu close and Alt+F4 give 0, and
  // Escape gives 1 only in a window built with the base keys. Return closes nothing by itself.
  const ModalCase cases[] = {
      {"closebtn clicked", true, [](TestWindow&, WindowHandle h) { EXPECT_TRUE(headless::InjectClick(h, {583, 16})); }, 8},
      {"system menu close", true,
       [](TestWindow&, WindowHandle h) { SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0); }, 0},
      {"Alt+F4", true,
       [](TestWindow&, WindowHandle h) {
         headless::InjectKeyDown(h, VK_MENU);
         headless::InjectKeyPress(h, VK_F4);
         headless::InjectKeyUp(h, VK_MENU);
       },
       0},
      {"Close(1) from a worker", true, [](TestWindow& w, WindowHandle) { w.Close(1); }, 1},
      {"Escape with the base keys", true,
       [](TestWindow&, WindowHandle h) { headless::InjectKeyPress(h, VK_ESCAPE); }, 1},
      // Neither key closes a window by itself: the later Close decides the result.
      {"Escape in a window that handles no key", false,
       [](TestWindow& w, WindowHandle h) {
         headless::InjectKeyPress(h, VK_ESCAPE);
         w.Close(5);
       },
       5},
      {"Return", true,
       [](TestWindow& w, WindowHandle h) {
         headless::InjectKeyPress(h, VK_RETURN);
         w.Close(6);
       },
       6},
  };
  for (const ModalCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow window(L"CompleteWnd.xml", c.baseKeys);
    WindowHandle handle = window.CreateAsInstaller();
    ASSERT_NE(handle, nullptr);
    int result;
    {
      // The user's actions run on another thread while this thread runs the modal loop. The block
      // ends the UserThread object before the checks and the next case.
      UserThread user([&] { c.user(window, handle); });
      result = window.RunModal();
    }
    EXPECT_EQ(result, c.expected);
    // By the time RunModal returns, the window is destroyed, whatever closed it.
    EXPECT_FALSE(IsWindow(handle));
  }
}

TEST_F(SkinWindowTest, ModalLoopDisablesTheOwnerAndGivesItBackTheFocus) {
  TestWindow owner(L"CheckWnd.xml");
  ASSERT_NE(owner.CreateAsInstaller(), nullptr);
  TestWindow dialog(L"CompleteWnd.xml");
  // Passing the owner's handle makes it the window that the dialog's modal loop disables.
  ASSERT_NE(dialog.Create(owner.GetHWND(), L"", kInstallerStyle, kInstallerExStyle), nullptr);
  bool ownerEnabledDuringLoop = true;
  // The task is posted before the loop starts and runs inside it, so it sees the owner while it is
  // disabled. It then closes the dialog with 1.
  dialog.PostUITask([&](CWindowWnd* w) {
    ownerEnabledDuringLoop = IsWindowEnabled(owner.GetHWND());
    w->Close(1);
    return true;
  }, "probe");
  EXPECT_EQ(dialog.RunModal(), 1);
  EXPECT_FALSE(ownerEnabledDuringLoop);
  EXPECT_TRUE(IsWindowEnabled(owner.GetHWND()));
  // After the loop the owner is enabled again and holds the focus.
  EXPECT_EQ(GetFocus(), owner.GetHWND());
  DestroyWindow(owner.GetHWND());
}

TEST_F(SkinWindowTest, QuitEndsTheModalLoopAndIsPostedAgain) {
  TestWindow window(L"CompleteWnd.xml");
  ASSERT_NE(window.CreateAsInstaller(), nullptr);
  // WM_QUIT posted before the loop ends it with the result 0.
  PostQuitMessage(42);
  EXPECT_EQ(window.RunModal(), 0);
  Message msg;
  // GetMessage returns 0 for WM_QUIT. The loop must have posted the quit again with 42 in wParam,
  // so an outer loop stops too.
  ASSERT_EQ(GetMessage(msg), 0);
  EXPECT_EQ(msg.wParam, 42u);
  DestroyWindow(window.GetHWND());
}

TEST_F(SkinWindowTest, TabMovesTheFocusOverEnabledVisibleButtonsAndEdits) {
  // Only first, edit and last can take the focus. The disabled and hidden buttons and the label
  // are skipped, and the option counts.
  InstallArchive({{"Tabs.xml",
                   "<Window size=\"300,200\"><VerticalLayout>"
                   "<Button name=\"first\" float=\"true\" pos=\"0,0,50,20\"/>"
                   "<Button name=\"disabled\" float=\"true\" pos=\"0,30,50,50\" enabled=\"false\"/>"
                   "<Label name=\"label\" float=\"true\" pos=\"0,60,50,80\"/>"
                   "<Button name=\"hidden\" float=\"true\" pos=\"0,90,50,110\" visible=\"false\"/>"
                   "<Edit name=\"edit\" float=\"true\" pos=\"60,0,200,20\"/>"
                   "<Option name=\"last\" float=\"true\" pos=\"60,30,80,50\"/>"
                   "</VerticalLayout></Window>"}});
  TestWindow window(L"Tabs.xml");
  WindowHandle handle = window.CreateAsInstaller();
  ASSERT_NE(handle, nullptr);
  PumpPending();
  // Presses Tab, with Shift held when shift is true, pumps the messages and returns the focused
  // control's name or "none".
  auto focusAfter = [&](bool shift) {
    if (shift) headless::InjectKeyDown(handle, VK_SHIFT);
    headless::InjectKeyPress(handle, VK_TAB);
    if (shift) headless::InjectKeyUp(handle, VK_SHIFT);
    PumpPending();
    skin::CControlUI* focus = window.GetSkinHost().GetFocus();
    return focus ? focus->GetName() : std::wstring(L"none");
  };
  // With nothing focused yet, the first Tab goes to the first focusable control in layout order.
  EXPECT_EQ(focusAfter(false), L"first");
  EXPECT_EQ(focusAfter(false), L"edit");
  EXPECT_EQ(focusAfter(false), L"last");
  EXPECT_EQ(focusAfter(false), L"first") << "after the last comes the first";
  EXPECT_EQ(focusAfter(true), L"last");
  EXPECT_EQ(focusAfter(true), L"edit");
  DestroyWindow(handle);
}

// Alt with a letter reaches the window as a system character; the control whose shortcut it is
// gets the focus and is activated. A disabled or hidden control with that shortcut is passed
// over for the next one in the layout, and letters compare without regard to case.
TEST_F(SkinWindowTest, AltWithAControlsShortcutFocusesAndActivatesIt) {
  InstallArchive({{"Keys.xml",
                   "<Window size=\"300,200\"><VerticalLayout>"
                   "<Button name=\"disabled\" shortcut=\"s\" enabled=\"false\" float=\"true\" pos=\"0,0,50,20\"/>"
                   "<Container visible=\"false\" float=\"true\" pos=\"0,30,50,50\">"
                   "<Button name=\"hidden\" shortcut=\"s\"/></Container>"
                   "<Button name=\"save\" shortcut=\"S\" float=\"true\" pos=\"0,60,50,80\"/>"
                   "<Option name=\"agree\" shortcut=\"a\" float=\"true\" pos=\"60,0,80,20\"/>"
                   "<Edit name=\"path\" shortcut=\"p\" float=\"true\" pos=\"60,30,200,50\"/>"
                   "<Button name=\"plain\" float=\"true\" pos=\"60,60,110,80\"/>"
                   "</VerticalLayout></Window>"}});
  TestWindow window(L"Keys.xml");
  WindowHandle handle = window.CreateAsInstaller();
  ASSERT_NE(handle, nullptr);
  PumpPending();
  auto* agree = dynamic_cast<skin::COptionUI*>(window.FindControlByName(L"agree"));
  ASSERT_NE(agree, nullptr);
  // Each press clears notified, so the click count covers only this key.
  auto press = [&](uint32_t key, bool alt) {
    window.notified.clear();
    if (alt) headless::InjectKeyDown(handle, VK_MENU);
    headless::InjectKeyPress(handle, key);
    if (alt) headless::InjectKeyUp(handle, VK_MENU);
    PumpPending();
    auto clicked = [&](const wchar_t* name) {
      return std::count(window.notified.begin(), window.notified.end(), std::wstring(L"click/") + name);
    };
    skin::CControlUI* focus = window.GetSkinHost().GetFocus();
    return std::make_pair(focus ? focus->GetName() : std::wstring(L"none"),
                          clicked(L"save") + clicked(L"agree") + clicked(L"disabled") + clicked(L"hidden"));
  };

  struct Case {
    const char* what;
    uint32_t key;
    bool alt;
    std::wstring focus;
    long clicks;
  } cases[] = {
      {"Alt+S: the enabled, visible \"S\" after a disabled and a hidden \"s\"", 'S', true, L"save", 1},
      {"Alt+A: the option is clicked", 'A', true, L"agree", 1},
      {"Alt+P: the edit takes the focus", 'P', true, L"path", 0},
      {"S without Alt is a plain character", 'S', false, L"path", 0},
      {"Alt+Q matches no control", 'Q', true, L"path", 0},
  };
  // The cases run in order on one window: the plain S and the Alt+Q cases expect the focus that
  // Alt+P left on path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(press(c.key, c.alt), std::make_pair(c.focus, c.clicks));
  }
  EXPECT_TRUE(agree->IsSelected()) << "the click on the option selected it";
  EXPECT_TRUE(IsWindow(handle)) << "no shortcut closes the window";
  DestroyWindow(handle);
}

// --- Caption, hit test, drag, window states --------------------------------------------------

TEST_F(SkinWindowTest, HitTestDragsByLabelsAndAnimationsButNotByButtons) {
  struct Case {
    const wchar_t* layout;
    Point point;
    LResult expected;
  };
  // In InstallWnd.xml the caption ends at 312, so row 311 is its last row and row 312 is client.
  const Case cases[] = {
      {L"CompleteWnd.xml", {300, 287}, HTCAPTION},  // the "note" label
      {L"CompleteWnd.xml", {248, 288}, HTCAPTION},  // the animation
      {L"CompleteWnd.xml", {100, 100}, HTCAPTION},  // the root layout
      {L"CompleteWnd.xml", {583, 16}, HTCLIENT},    // closebtn
      {L"CompleteWnd.xml", {300, 360}, HTCLIENT},   // the "start" button
      {L"InstallWnd.xml", {100, 100}, HTCAPTION},   // the animation, inside the 312-pixel caption
      {L"InstallWnd.xml", {300, 311}, HTCAPTION},
      {L"InstallWnd.xml", {300, 312}, HTCLIENT},    // below the caption area
      {L"InstallWnd.xml", {560, 400}, HTCLIENT},    // the "expand" button, below the caption
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << platform::ToUtf8(c.layout) << " " << c.point.x << "," << c.point.y);
    TestWindow window(c.layout);
    WindowHandle handle = window.CreateAsInstaller();
    ASSERT_NE(handle, nullptr);
    // ScreenLParam turns the client point into the screen coordinates that WM_NCHITTEST takes in
    // lParam.
    EXPECT_EQ(SendMessage(handle, WM_NCHITTEST, 0, ScreenLParam(handle, c.point)), c.expected);
    DestroyWindow(handle);
  }
}

TEST_F(SkinWindowTest, PressOnTheCaptionMovesTheWindowAndOnAButtonDoesNot) {
  struct Case {
    Point press;
    Point offset;
  };
  // The first press lands on the note label, which drags, so the window follows the 30,20 move.
  // The second lands on the start button, which does not drag.
  const Case cases[] = {{{300, 287}, {30, 20}}, {{300, 360}, {0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press.y);
    TestWindow window(L"CompleteWnd.xml");
    WindowHandle handle = window.CreateAsInstaller();
    ASSERT_NE(handle, nullptr);
    PumpPending();
    Rect before, after;
    GetWindowRect(handle, before);
    // Each event is pumped before the next, so the drag sees press, move and release in that
    // order.
    headless::InjectButtonDown(handle, c.press);
    PumpPending();
    headless::InjectMouseMove(handle, {c.press.x + 30, c.press.y + 20});
    PumpPending();
    headless::InjectButtonUp(handle, {c.press.x + 30, c.press.y + 20});
    PumpPending();
    GetWindowRect(handle, after);
    EXPECT_EQ(after.left - before.left, c.offset.x);
    EXPECT_EQ(after.top - before.top, c.offset.y);
    DestroyWindow(handle);
  }
}

TEST_F(SkinWindowTest, StandardButtonsMaximiseRestoreAndMinimise) {
  InstallArchive({{"States.xml",
                   "<Window size=\"300,200\" roundcorner=\"4,4\" caption=\"0,0,0,30\"><VerticalLayout>"
                   "<Button name=\"minbtn\" float=\"true\" pos=\"200,0,220,20\"/>"
                   "<Button name=\"maxbtn\" float=\"true\" pos=\"230,0,250,20\"/>"
                   "<Button name=\"restorebtn\" float=\"true\" pos=\"230,0,250,20\" visible=\"false\"/>"
                   "</VerticalLayout></Window>"}});
  TestWindow window(L"States.xml");
  WindowHandle handle = window.CreateAsInstaller();
  ASSERT_NE(handle, nullptr);
  PumpPending();
  skin::CControlUI* maxButton = window.FindControlByName(L"maxbtn");
  skin::CControlUI* restoreButton = window.FindControlByName(L"restorebtn");

  // The point 240,10 is inside maxbtn (230 to 250). restorebtn shares that spot but starts hidden.
  headless::InjectClick(handle, {240, 10});
  PumpPending();
  ASSERT_TRUE(IsZoomed(handle));
  Rect client;
  GetClientRect(handle, client);
  Rect work = GetMonitorInfoForWindow(handle).workArea;
  EXPECT_EQ(client.Width(), work.Width()) << "a maximised window fills the work area";
  EXPECT_EQ(client.Height(), work.Height());
  EXPECT_FALSE(maxButton->IsVisible());
  EXPECT_TRUE(restoreButton->IsVisible());

  // The same point now hits restorebtn, which maximising made visible, so the click restores the
  // window.
  headless::InjectClick(handle, {240, 10});
  PumpPending();
  EXPECT_FALSE(IsZoomed(handle));
  GetClientRect(handle, client);
  EXPECT_EQ(client.Width(), 300);
  EXPECT_TRUE(maxButton->IsVisible());
  EXPECT_FALSE(restoreButton->IsVisible());

  // The point 210,10 is inside minbtn.
  headless::InjectClick(handle, {210, 10});
  PumpPending();
  EXPECT_TRUE(IsIconic(handle));
  EXPECT_EQ(GetWindowRegion(handle), (WindowRegion{{0, 0, 301, 201}, 4, 4}))
      << "minimising keeps the last region";
  DestroyWindow(handle);
}

TEST_F(SkinWindowTest, CenterOnOwnerKeepsTheWindowInsideTheWorkArea) {
  Rect work = GetPrimaryMonitorInfo().workArea;
  struct Case {
    const char* name;
    std::optional<Rect> owner;
    Point expected;  // top-left of the 600 x 422 window
  };
  // With no owner, the window goes to the work area's centre less half its size, 300 and 211.
  const Case cases[] = {
      {"no owner: the work area's centre", std::nullopt,
       {(work.left + work.right) / 2 - 300, (work.top + work.bottom) / 2 - 211}},
      {"owner's centre", Rect{500, 300, 1100, 722}, {500, 300}},
      {"owner at the top-left corner", Rect{0, 0, 200, 100}, {work.left, work.top}},
      {"owner at the bottom-right corner", Rect{work.right - 100, work.bottom - 50, work.right, work.bottom},
       {work.right - 600, work.bottom - 422}},
  };
  // The owner 500,300 to 1100,722 is itself 600 by 422, so centring on it puts the window on its
  // top-left. An owner at the origin would centre the window at -200,-161, which is pushed back to
  // the work area's top-left. An owner at the bottom-right is pushed back until the window's right
  // and bottom edges meet the work area's.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWindow owner(L"CheckWnd.xml");
    WindowHandle ownerHandle = nullptr;
    // Without an owner rectangle, the owner window is never created and ownerHandle stays null.
    if (c.owner) {
      ownerHandle = owner.CreateAsInstaller();
      // The last two numbers given are width and height, not right and bottom.
      SetWindowPos(ownerHandle, nullptr, c.owner->left, c.owner->top, c.owner->Width(), c.owner->Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
    }
    TestWindow window(L"CompleteWnd.xml");
    ASSERT_NE(window.Create(ownerHandle, L"", kInstallerStyle, kInstallerExStyle), nullptr);
    window.CenterOnOwner();
    Rect placed;
    GetWindowRect(window.GetHWND(), placed);
    EXPECT_EQ(placed.left, c.expected.x);
    EXPECT_EQ(placed.top, c.expected.y);
    EXPECT_EQ(placed.Width(), 600);
    DestroyWindow(window.GetHWND());
    if (ownerHandle) DestroyWindow(ownerHandle);
  }
}

// --- Notifications and the message map -------------------------------------------------------

// Delegates see every notification of their control; each call is noted as "delegate:type".
struct DelegateLog {
  std::vector<std::string> calls;
  // Records the call as who:type and passes the chosen result back to the control.
  bool Note(const char* who, SkinNotification& n, bool result) {
    calls.push_back(std::string(who) + ":" + platform::ToUtf8(n.type));
    return result;
  }
  // Stop returns false, which must end the delegate chain for that notification.
  bool Stop(SkinNotification& n) { return Note("stop", n, false); }
  bool Go(SkinNotification& n) { return Note("go", n, true); }
  bool Later(SkinNotification& n) { return Note("later", n, true); }
};

TEST_F(SkinWindowTest, DelegatesRunInOrderUntilOneSaysStopAndTheWindowIsNotifiedAnyway) {
  TestWindow window(L"CompleteWnd.xml");
  WindowHandle handle = window.CreateAsInstaller();
  ASSERT_NE(handle, nullptr);
  PumpPending();
  skin::CControlUI* start = window.FindControlByName(L"start");
  DelegateLog log;
  start->BindDelegate(&log, &DelegateLog::Go);
  start->BindDelegate(&log, &DelegateLog::Go);  // the same object and function: one entry
  start->BindDelegate(&log, &DelegateLog::Stop);
  // Later is bound after Stop, so it must never run.
  start->BindDelegate(&log, &DelegateLog::Later);
  window.notified.clear();

  headless::InjectClick(handle, {300, 360});
  PumpPending();

  // The press focuses the button, the release clicks it.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"go:setfocus", "stop:setfocus", "go:click", "stop:click"}));
  // The window's own Notify still gets the click after a delegate returned false.
  EXPECT_NE(std::find(window.notified.begin(), window.notified.end(), L"click/start"), window.notified.end());
  DestroyWindow(handle);
}

// A window that binds its handlers by control name, as the installer's windows do.
class ClickWindow : public TestWindow {
 public:
  ClickWindow() : TestWindow(L"CompleteWnd.xml") {}
  std::vector<std::string> calls;
  void OnStart() { calls.push_back("start"); }
  void OnNoteTimer() { calls.push_back("note-timer"); }
};

TEST_F(SkinWindowTest, BindClickCallsTheHandlerOnlyForClicksOfItsControlOnceHoweverOftenBound) {
  ClickWindow window;
  WindowHandle handle = window.CreateAsInstaller();
  ASSERT_NE(handle, nullptr);
  PumpPending();
  // BindClick returns the control it bound to, or nullptr when no control has the name.
  EXPECT_EQ(window.BindClick(L"start", &ClickWindow::OnStart), window.FindControlByName(L"start"));
  EXPECT_NE(window.BindClick(L"start", &ClickWindow::OnStart), nullptr);  // the same: one entry
  EXPECT_EQ(window.BindClick(L"nosuchbutton", &ClickWindow::OnStart), nullptr);
  // Ties OnNoteTimer to the note control's timer notifications only.
  window.BindNotification(L"note", L"timer", &ClickWindow::OnNoteTimer);

  // The press focuses the button ("setfocus") and the release clicks it: one call.
  headless::InjectClick(handle, {300, 360});
  PumpPending();
  EXPECT_EQ(window.calls, (std::vector<std::string>{"start"}));

  SkinNotification timer;
  timer.type = L"timer";
  timer.sender = window.FindControlByName(L"note");
  // The notifications are sent straight to the host, so no input is needed.
  window.GetSkinHost().SendNotification(timer);
  timer.sender = window.FindControlByName(L"start");
  window.GetSkinHost().SendNotification(timer);  // a timer of "start" is no click
  EXPECT_EQ(window.calls, (std::vector<std::string>{"start", "note-timer"}));
  EXPECT_NE(std::find(window.notified.begin(), window.notified.end(), L"click/start"), window.notified.end())
      << "the window's own Notify still sees the click";
  DestroyWindow(handle);
}

class MappedWindow : public TestWindow {
 public:
  MappedWindow() : TestWindow(L"CompleteWnd.xml") {}
  std::vector<std::string> handled;

  const MessageMap* GetMessageMap() const override {
    // The first field links TestWindow's table, which is searched when no entry here matches. An
    // empty sender name matches any sender.
    static const MessageMap map{TestWindow::GetMessageMap(),
                                {NotifyEntry(L"click", L"start", &MappedWindow::OnStart),
                                 NotifyEntry(L"timer", L"", &MappedWindow::OnAnyFirst),
                                 NotifyEntry(L"timer", L"", &MappedWindow::OnAnyLast),
                                 NotifyEntry(L"timer", L"note", &MappedWindow::OnNoteTimer),
                                 NotifyEntry(L"menu", L"note", &MappedWindow::OnMenuParams)}};
    return &map;
  }
  void OnStart(SkinNotification&) { handled.push_back("start"); }
  void OnAnyFirst(SkinNotification&) { handled.push_back("any-first"); }
  void OnAnyLast(SkinNotification&) { handled.push_back("any-last"); }
  void OnNoteTimer(SkinNotification&) { handled.push_back("note-timer"); }
  // A handler taking WParam and LParam receives those fields of the notification.
  void OnMenuParams(WParam w, LParam l) { handled.push_back("menu " + std::to_string(w) + "," + std::to_string(l)); }
};

class PanePump : public skin::CNotifyPump {
 public:
  std::vector<std::string> handled;
  const MessageMap* GetMessageMap() const override {
    // nullptr: the pane has no base table behind it.
    static const MessageMap map{nullptr, {NotifyEntry(L"click", L"", &PanePump::OnClick)}};
    return &map;
  }
  void OnClick(SkinNotification&) { handled.push_back("pane-click"); }
};

TEST_F(SkinWindowTest, MessageMapPicksTheNamedSenderThenTheLastCatchAllThenTheBaseTable) {
  MappedWindow window;
  ASSERT_NE(window.CreateAsInstaller(), nullptr);
  PanePump pane;
  // The pump is registered under a name, and a notification whose virtualWnd names it goes to the
  // pump.
  ASSERT_TRUE(window.AddVirtualWnd(L"Pane", &pane));
  EXPECT_FALSE(window.AddVirtualWnd(L"PANE", &pane)) << "names compare without regard to case";
  skin::CSkinHostUI& host = window.GetSkinHost();
  auto send = [&](const wchar_t* sender, const wchar_t* type, const wchar_t* virtualWnd = L"") {
    SkinNotification n;
    n.type = type;
    n.sender = window.FindControlByName(sender);
    n.virtualWnd = virtualWnd;
    n.wParam = 7;
    // A negative lParam shows that the value arrives signed, as in "menu 7,-3".
    n.lParam = -3;
    host.SendNotification(n);
  };

  send(L"start", L"click");
  send(L"note", L"timer");
  send(L"start", L"timer");
  send(L"note", L"menu");
  send(L"start", L"click", L"pane");
  // A click on start hits its named entry, and a timer on note prefers its named entry over the
  // catch-alls. A timer on start has only the catch-alls, and just the later one runs. The menu on
  // note passes 7 and -3. The click marked "pane" goes to the pump instead of the window, though
  // its case differs from "Pane".
  EXPECT_EQ(window.handled,
            (std::vector<std::string>{"start", "note-timer", "any-last", "menu 7,-3"}));
  EXPECT_EQ(pane.handled, (std::vector<std::string>{"pane-click"}));

  // No entry of the window's own table matches a click on closebtn: the base closes with 8.
  EXPECT_FALSE(window.IsClosing());
  send(L"closebtn", L"click");
  EXPECT_TRUE(window.IsClosing());
  // The base table's close result, 8, comes out of RunModal.
  EXPECT_EQ(window.RunModal(), 8);
}

// --- Tasks -----------------------------------------------------------------------------------

TEST_F(SkinWindowTest, TasksFromAnotherThreadRunInOrderOnTheWindowsThread) {
  TestWindow window(L"CompleteWnd.xml");
  ASSERT_NE(window.CreateAsInstaller(), nullptr);
  constexpr int kTasks = 300;
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  // The counter is atomic because the worker thread counts refusals while the window thread runs.
  std::atomic<int> refused{0};
  int result;
  {
    UserThread worker([&] {
      for (int i = 0; i < kTasks; ++i) {
        // The tasks touch order and threads only from where they run, and the test requires that
        // to be the window's thread.
        bool posted = window.PostUITask([&, i](CWindowWnd* w) {
          order.push_back(i);
          threads.push_back(std::this_thread::get_id());
          // The last task closes with 3, so RunModal returns only after all 300 tasks have run.
          if (i == kTasks - 1) w->Close(3);
          return true;
        }, "SetProcessValue");
        if (!posted) ++refused;
      }
    });
    result = window.RunModal();
  }
  EXPECT_EQ(result, 3);
  EXPECT_EQ(refused.load(), 0);
  ASSERT_EQ(order.size(), static_cast<size_t>(kTasks));
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  // The thread that called RunModal is the window's thread.
  for (std::thread::id id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// A task that only counts whether it ran, and whose captured token shows whether it was freed.
struct TaskProbe {
  std::shared_ptr<int> token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  skin::UITask Task() {
    // keep copies the shared pointer into the task, so the int lives as long as the task object
    // does.
    return [this, keep = token](CWindowWnd*) {
      ran = true;
      return true;
    };
  }
  // Drops the probe's own reference. watch expires only if the task's copy is gone too, that is,
  // if the task was freed.
  bool Freed() {
    token.reset();
    return watch.expired();
  }
};

TEST_F(SkinWindowTest, ClosingWindowRefusesNewTasksAndFreesArrivingOnesUnrun) {
  TestWindow window(L"CompleteWnd.xml");
  ASSERT_NE(window.CreateAsInstaller(), nullptr);
  TaskProbe early, late;
  // Accepted, because the window is not yet closing.
  EXPECT_TRUE(window.PostUITask(early.Task(), "ErrorClose"));
  window.Close(1);
  // After Close, PostUITask returns false instead of queuing.
  EXPECT_FALSE(window.PostUITask(late.Task(), "ErrorClose"));
  EXPECT_TRUE(late.Freed()) << "a refused task is freed at once";

  EXPECT_EQ(window.RunModal(), 1);
  EXPECT_FALSE(early.ran) << "a task that arrives at a closing window never runs";
  EXPECT_FALSE(late.ran);
  EXPECT_TRUE(early.Freed());
}

TEST_F(SkinWindowTest, TasksQueuedForADestroyedWindowAreFreedAndLaterOnesRefused) {
  TestWindow window(L"CompleteWnd.xml");
  WindowHandle handle = window.CreateAsInstaller();
  ASSERT_NE(handle, nullptr);
  TaskProbe queued, afterwards;
  EXPECT_TRUE(window.PostUITask(queued.Task(), "SetProcessValue"));
  // Destroying the window frees the still-queued task without running it.
  DestroyWindow(handle);
  EXPECT_TRUE(queued.Freed());
  EXPECT_FALSE(queued.ran);
  EXPECT_FALSE(window.PostUITask(afterwards.Task(), "SetProcessValue"));
  EXPECT_TRUE(afterwards.Freed());
}

TEST_F(SkinWindowTest, TaskThatDestroysItsWindowEndsTheDispatchSafely) {
  struct SelfDeleting : TestWindow {
    using TestWindow::TestWindow;
    // The object deletes itself when its window's final message arrives.
    void OnFinalMessage(WindowHandle) override { delete this; }
  };
  auto* owned = new SelfDeleting(L"CompleteWnd.xml");
  WindowHandle handle = owned->CreateAsInstaller();
  ASSERT_NE(handle, nullptr);
  bool ran = false;
  owned->PostUITask([&ran](CWindowWnd* w) {
    ran = true;
    // Destroying the window from inside the task deletes the object in the middle of dispatch, so
    // nothing after PumpPending touches owned, only handle.
    DestroyWindow(w->GetHWND());
    return true;
  }, "destroy");
  PumpPending();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(IsWindow(handle));
}

}  // namespace
}  // namespace skintest
