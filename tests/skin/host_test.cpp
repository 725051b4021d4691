// The skin host as a window drives it: notifications and delegates, the first-paint
// "windowinit", control timers, the animation's frame timer, and controls that go away.
#include "SkinFixture.h"
#include "skin/Button.h"
#include "skin/Container.h"
#include "skin/GifAnim.h"
#include "skin/Shadow.h"

namespace {

using skin::SkinNotification;

// Records each notification as one string, prefixed by which entry point received it, so tests can
// compare the exact order of calls; answer is what First returns, so a test can make the first
// delegate refuse.
struct Listener : skin::INotifyUI {
  std::vector<std::wstring> log;
  bool answer = true;
  // The window-level callback that AddNotifier registers; it runs for every notification
  // regardless of what the delegates return.
  void Notify(SkinNotification& n) override { log.push_back(L"window " + n.type); }
  bool First(SkinNotification& n) {
    log.push_back(L"first " + n.type);
    return answer;
  }
  bool Second(SkinNotification& n) {
    log.push_back(L"second " + n.type);
    return true;
  }
};

// Host adds nothing of its own; host_, window_, Build, Find and Paint used below all come from
// skintest::SkinTest.
class Host : public skintest::SkinTest {};

TEST_F(Host, DelegatesRunInOrderAndAFalseStopsOnlyTheDelegates) {
  Build(L"<Window><VerticalLayout><Button name=\"b\"/></VerticalLayout></Window>");
  Listener listener;
  host_.AddNotifier(&listener);
  skin::CControlUI* button = Find(L"b");
  button->BindDelegate(&listener, &Listener::First);
  button->BindDelegate(&listener, &Listener::Second);
  // Binding the same object and member a second time is ignored, so the count stays at 2 and First
  // runs only once per notification.
  button->BindDelegate(&listener, &Listener::First);  // the same delegate again: still one entry
  EXPECT_EQ(button->notifyEvents.Count(), 2u);

  host_.SendNotification(button, L"click");
  listener.answer = false;
  // With First now returning false, Second is skipped but the window notifier still runs, so the
  // second click logs only "first click" and "window click".
  host_.SendNotification(button, L"click");
  std::vector<std::wstring> expected = {L"first click", L"second click", L"window click",
                                        L"first click", L"window click"};
  EXPECT_EQ(listener.log, expected);
  // The listener is a local, so it is removed before it is destroyed.
  host_.RemoveNotifier(&listener);
}

TEST_F(Host, WindowInitArrivesOnceAtTheFirstPaint) {
  Listener listener;
  host_.AddNotifier(&listener);
  Build(L"<Window><VerticalLayout/></Window>");
  // Building the layout sends nothing; windowinit waits for the first paint.
  EXPECT_TRUE(listener.log.empty());
  Paint();
  // The second paint must not repeat windowinit, which the single-entry log checks.
  Paint();
  EXPECT_EQ(listener.log, std::vector<std::wstring>{L"window windowinit"});
  host_.RemoveNotifier(&listener);
}

TEST_F(Host, TimersOfControlsRideOnWindowTimers) {
  Build(L"<Window><VerticalLayout><Label name=\"l\"/></VerticalLayout></Window>");
  Listener listener;
  host_.AddNotifier(&listener);
  skin::CControlUI* label = Find(L"l");
  // Control timer id 7 at 250 ms becomes one window timer; the window's id is read back below
  // rather than assumed to be 7.
  ASSERT_TRUE(host_.SetTimer(label, 7, 250));
  ASSERT_EQ(window_.Timers().size(), 1u);
  uint32_t windowId = window_.Timers().begin()->first;
  EXPECT_EQ(window_.Timers().begin()->second, 250u);
  // Firing the window timer id returns true and reaches notifiers as a "timer" notification for
  // the label.
  EXPECT_TRUE(host_.OnTimer(windowId));
  EXPECT_EQ(listener.log, std::vector<std::wstring>{L"window timer"});
  host_.KillTimer(label, 7);
  EXPECT_TRUE(window_.Timers().empty());
  // Once KillTimer has removed the mapping, the same window id is no longer recognised and OnTimer
  // returns false.
  EXPECT_FALSE(host_.OnTimer(windowId));
  host_.RemoveNotifier(&listener);
}

TEST_F(Host, AnimationAdvancesOnItsFrameTimerAndRestartsWhenShownAgain) {
  // The embedded skin supplies environment.gif.
  ASSERT_TRUE(skintest::InstallEmbeddedSkin());
  Build(L"<Window><VerticalLayout><GifAnim name=\"g\" float=\"true\" pos=\"0,0,0,0\" "
        L"bkimage=\"environment.gif\" autosize=\"true\"/></VerticalLayout></Window>");
  // The layout gave pos 0,0,0,0, but autosize makes the control take the image's 20x20 size.
  auto* gif = static_cast<skin::CGifAnimUI*>(Find(L"g"));
  ASSERT_TRUE(gif->IsLoaded());
  EXPECT_TRUE(gif->IsPlaying());
  EXPECT_EQ(gif->GetPos(), (skin::Rect{0, 0, 20, 20}));
  ASSERT_EQ(window_.Timers().size(), 1u);
  EXPECT_EQ(window_.Timers().begin()->second, 100u);  // the file's delay of 0 becomes 100 ms
  int frames = gif->GetFrameCount();
  ASSERT_GT(frames, 1);
  skin::Picture first = Paint();
  // One tick per frame walks the index all the way round; for example, with 3 frames the ticks
  // give 1, 2, then 0.
  for (int i = 0; i < frames; ++i) host_.OnTimer(window_.Timers().begin()->first);
  EXPECT_EQ(gif->GetFrameIndex(), 0);  // after the last frame comes the first
  host_.OnTimer(window_.Timers().begin()->first);
  EXPECT_EQ(gif->GetFrameIndex(), 1);
  // A paint draws the frame chosen by the paint before it: frame 1 shows from the second on.
  EXPECT_EQ(Paint().pixels, first.pixels);
  EXPECT_NE(Paint().pixels, first.pixels);

  gif->SetVisible(false);
  EXPECT_FALSE(gif->IsPlaying());
  // Hiding kills the frame timer, and it was the only window timer.
  EXPECT_TRUE(window_.Timers().empty());
  gif->SetVisible(true);
  EXPECT_TRUE(gif->IsPlaying());
  // Showing again restarts from frame 0 instead of resuming.
  EXPECT_EQ(gif->GetFrameIndex(), 0);
}

TEST_F(Host, ControlsThatGoAwayAreForgotten) {
  skin::CControlUI* root =
      Build(L"<Window><VerticalLayout><Button name=\"b\" float=\"true\" pos=\"0,0,50,50\"/></VerticalLayout></Window>");
  skin::CControlUI* button = Find(L"b");
  host_.OnMouseMove({10, 10});
  host_.OnLButtonDown({10, 10});
  host_.SetTimer(button, 1, 10);
  EXPECT_EQ(host_.GetFocus(), button);
  // Removing the button also clears the host's focus and kills its timer, so the later mouse
  // events find nothing.
  ASSERT_TRUE(root->AsContainer()->Remove(button));
  EXPECT_EQ(Find(L"b"), nullptr);
  EXPECT_EQ(host_.GetFocus(), nullptr);
  EXPECT_TRUE(window_.Timers().empty());
  host_.OnLButtonUp({10, 10});  // nothing left to receive it
  host_.OnMouseMove({20, 20});
}

TEST_F(Host, CursorShowsWhatThePointerIsOver) {
  Build(L"<Window><VerticalLayout>"
        L"<Button float=\"true\" pos=\"0,0,10,10\"/>"
        L"<Edit float=\"true\" pos=\"20,0,30,10\"/>"
        L"<Edit float=\"true\" pos=\"40,0,50,10\" enabled=\"false\"/>"
        L"</VerticalLayout></Window>");
  // Button gives Hand, an enabled Edit gives IBeam, and a disabled Edit or empty space gives
  // Arrow.
  EXPECT_EQ(host_.GetCursorAt({5, 5}), skin::CursorKind::Hand);
  EXPECT_EQ(host_.GetCursorAt({25, 5}), skin::CursorKind::IBeam);
  EXPECT_EQ(host_.GetCursorAt({45, 5}), skin::CursorKind::Arrow);
  EXPECT_EQ(host_.GetCursorAt({100, 100}), skin::CursorKind::Arrow);
}

TEST_F(Host, OptionsOfAGroupExcludeEachOther) {
  Listener listener;
  Build(L"<Window><VerticalLayout>"
        L"<Option name=\"a\" group=\"g\" selected=\"true\"/><Option name=\"b\" group=\"g\"/>"
        L"</VerticalLayout></Window>");
  host_.AddNotifier(&listener);
  auto* a = static_cast<skin::COptionUI*>(Find(L"a"));
  auto* b = static_cast<skin::COptionUI*>(Find(L"b"));
  b->Activate();
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  // The second Activate sends only "click"; "selectchanged" is logged once, when b first takes the
  // selection from a.
  b->Activate();  // a grouped option stays selected when clicked again
  EXPECT_TRUE(b->IsSelected());
  std::vector<std::wstring> expected = {L"window click", L"window selectchanged", L"window click"};
  EXPECT_EQ(listener.log, expected);
  host_.RemoveNotifier(&listener);
}

TEST_F(Host, ImageShadowIsANineGridAroundTheWindowWithoutItsCentre) {
  // A 60x60 image filled with half-transparent black, so any pixel it covers reads 0x80000000.
  WriteSkinFile("shade.png", skintest::SolidPng(60, 60, 0x80000000));
  Build(L"<Window shadowimage=\"shade.png\" shadowcorner=\"23,13,23,33\"><VerticalLayout/></Window>");
  skin::ShadowPicture shadow;
  ASSERT_TRUE(skin::PaintShadow(host_, {600, 422}, shadow));
  // The corners widen the picture around the window: 600 + 23 + 23 = 646 and 422 + 13 + 33 = 468,
  // and the offset is minus the left and top corners.
  EXPECT_EQ(shadow.picture.width, 646);
  EXPECT_EQ(shadow.picture.height, 468);
  EXPECT_EQ(shadow.offset, (skin::Point{-23, -13}));
  EXPECT_EQ(shadow.picture.At(0, 0), 0x80000000u);
  EXPECT_EQ(shadow.picture.At(300, 460), 0x80000000u);
  EXPECT_EQ(shadow.picture.At(300, 200), 0u);  // beneath the window nothing is drawn
}

TEST_F(Host, ComputedShadowFollowsSizeAndPosition) {
  Build(L"<Window><VerticalLayout/></Window>");
  skin::ShadowPicture none;
  // The plain layout gives no shadowsize, so PaintShadow returns false.
  EXPECT_FALSE(skin::PaintShadow(host_, {600, 422}, none));  // size 0: nothing to show

  // A separate host, because the shadow attributes are read from the Window element when the
  // dialog is attached.
  skin::CSkinHostUI host;
  skin::OffscreenWindow window({600, 422});
  host.Init(&window);
  skin::CLayoutBuilder builder;
  host.AttachDialog(builder.Create(
      L"<Window shadowsize=\"6\" shadowpositon=\"2,3\" shadowdarkness=\"200\"><VerticalLayout/></Window>", "",
      nullptr, &host));
  skin::ShadowPicture shadow;
  ASSERT_TRUE(skin::PaintShadow(host, {600, 422}, shadow));
  // Size 6 widens each side: 600 + 12 = 612 and 422 + 12 = 434; the offset is -6 moved by the
  // position 2,3, giving -4,-3.
  EXPECT_EQ(shadow.picture.width, 612);
  EXPECT_EQ(shadow.picture.height, 434);
  EXPECT_EQ(shadow.offset, (skin::Point{-4, -3}));
  EXPECT_EQ(shadow.picture.At(300, 200) >> 24, 200u);  // full darkness beneath the window
  EXPECT_EQ(shadow.picture.At(0, 0), 0u);                // faded out at the far corner
  // Two pixels in from the left edge lies inside the fade, so its alpha is below the full 200.
  EXPECT_LT(shadow.picture.At(2, 200) >> 24, 200u);
}

}  // namespace
