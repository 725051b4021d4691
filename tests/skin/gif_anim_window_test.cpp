// The animation control on its window's timers, with the clock frozen and moved by the test:
// frame delays, restarting after hide and show, still images, and what is repainted per frame.
#include "SkinWindowFixture.h"

namespace skintest {
namespace {

class AnimationTest : public SkinWindowTest {
 protected:
  void SetUp() override {
    SkinWindowTest::SetUp();
    FreezeClock();
  }
  // Creates the window, paints it once and returns its animation.
  skin::CGifAnimUI* Open(TestWindow& window) {
    if (!window.CreateAsInstaller()) return nullptr;
    PumpPending();
    return FindAnimation(window);
  }
  // Moves the clock and lets the window's timers fire.
  void Advance(int64_t milliseconds) {
    platform::testing::AdvanceClock(milliseconds);
    PumpPending();
  }
};

struct TimingCase {
  const wchar_t* layout;
  int frames;
  int64_t delay;  // milliseconds per frame
};

TEST_F(AnimationTest, FramesAdvanceByTheirDelayAndWrapToTheFirst) {
  const TimingCase cases[] = {
      {L"CheckWnd.xml", 18, 100},    // environment.gif: every delay 0, taken as 100 ms
      {L"InstallWnd.xml", 4, 3000},  // playPhoto.gif: every delay 300 hundredths
  };
  for (const TimingCase& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.layout));
    TestWindow window(c.layout);
    skin::CGifAnimUI* animation = Open(window);
    ASSERT_NE(animation, nullptr);
    ASSERT_TRUE(animation->IsPlaying());
    ASSERT_EQ(animation->GetFrameCount(), c.frames);
    for (int tick = 1; tick <= c.frames + 2; ++tick) {
      Advance(c.delay - 1);
      EXPECT_EQ(animation->GetFrameIndex(), (tick - 1) % c.frames) << "tick " << tick << " came early";
      Advance(1);
      EXPECT_EQ(animation->GetFrameIndex(), tick % c.frames) << "tick " << tick;
    }
    DestroyWindow(window.GetHWND());
  }
}

TEST_F(AnimationTest, HidingStopsAtTheFirstFrameAndShowingStartsFromIt) {
  TestWindow window(L"InstallWnd.xml");
  skin::CGifAnimUI* animation = Open(window);
  ASSERT_NE(animation, nullptr);
  Advance(3000);
  Advance(3000);
  ASSERT_EQ(animation->GetFrameIndex(), 2);

  animation->SetVisible(false);
  EXPECT_FALSE(animation->IsPlaying());
  EXPECT_EQ(animation->GetFrameIndex(), 0);
  Advance(30000);
  EXPECT_EQ(animation->GetFrameIndex(), 0) << "a hidden animation has no timer";

  animation->SetVisible(true);
  EXPECT_TRUE(animation->IsPlaying());
  Advance(2999);
  EXPECT_EQ(animation->GetFrameIndex(), 0);
  Advance(1);
  EXPECT_EQ(animation->GetFrameIndex(), 1);
  DestroyWindow(window.GetHWND());
}

TEST_F(AnimationTest, StillImageTakesItsOwnSizeAndNeverStartsATimer) {
  TestWindow window(L"CompleteWnd.xml");
  skin::CGifAnimUI* animation = Open(window);
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->GetAnimationName(), L"Complete.png");
  EXPECT_FALSE(animation->IsPlaying());
  EXPECT_EQ(animation->GetPos(), (skin::Rect{240, 280, 256, 296}));
  Advance(60000);
  Rect dirty;
  EXPECT_FALSE(GetUpdateRect(window.GetHWND(), dirty)) << "nothing asks for a repaint";
  EXPECT_EQ(animation->GetFrameIndex(), 0);
  DestroyWindow(window.GetHWND());
}

TEST_F(AnimationTest, AutosizedAnimationTakesTheImageSizeOverItsPosition) {
  TestWindow window(L"ProcessWnd.xml");  // pos 0,0,600,290 with autosize
  skin::CGifAnimUI* animation = Open(window);
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->GetPos(), (skin::Rect{0, 0, 600, 312}));
  DestroyWindow(window.GetHWND());
}

// A small animation of our own: frame 0 red for 5 hundredths, frame 1 blue with no delay.
class OwnAnimationTest : public AnimationTest {
 protected:
  void SetUp() override {
    AnimationTest::SetUp();
    InstallArchive({{"Anim.xml",
                     "<Window size=\"100,80\"><VerticalLayout bkcolor=\"0xFF00FF00\">"
                     "<GifAnim bkimage=\"two.gif\" float=\"true\" pos=\"10,10,30,30\"/>"
                     "</VerticalLayout></Window>"},
                    {"two.gif", MakeGif({{0, 5}, {1, 0}})}});
  }
};

TEST_F(OwnAnimationTest, ShortDelaysCountInHundredthsOfASecond) {
  TestWindow window(L"Anim.xml");
  skin::CGifAnimUI* animation = Open(window);
  ASSERT_NE(animation, nullptr);
  ASSERT_TRUE(animation->IsPlaying());
  struct Step {
    int64_t advance;
    int frame;
  };
  // 5 hundredths give 50 ms; a delay of 0 gives 100 ms.
  const Step steps[] = {{49, 0}, {1, 1}, {99, 1}, {1, 0}, {50, 1}};
  for (const Step& step : steps) {
    Advance(step.advance);
    EXPECT_EQ(animation->GetFrameIndex(), step.frame);
  }
  DestroyWindow(window.GetHWND());
}

TEST_F(OwnAnimationTest, EachFrameRepaintsOnlyTheAnimationAndTheScreenTrailsByOnePaint) {
  TestWindow window(L"Anim.xml");
  skin::CGifAnimUI* animation = Open(window);
  ASSERT_NE(animation, nullptr);
  WindowHandle handle = window.GetHWND();
  const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
  EXPECT_EQ(headless::PixelAt(handle, {20, 20}), red);
  EXPECT_EQ(headless::PixelAt(handle, {50, 50}), 0xFF00FF00u);

  // Let only the frame timer run: the area asked for is the animation's rectangle.
  platform::testing::AdvanceClock(50);
  Message msg;
  ASSERT_TRUE(PeekMessage(msg, handle, WM_TIMER, WM_TIMER, PM_REMOVE));
  DispatchMessage(msg);
  Rect dirty;
  ASSERT_TRUE(GetUpdateRect(handle, dirty));
  EXPECT_EQ(dirty, (Rect{10, 10, 30, 30}));
  uint64_t presented = headless::PresentCount(handle);
  PumpPending();
  EXPECT_EQ(headless::PresentCount(handle), presented + 1);
  // The paint drew the frame chosen at the paint before (red) and chose frame 1 for the next.
  EXPECT_EQ(headless::PixelAt(handle, {20, 20}), red);
  EXPECT_EQ(animation->GetFrameIndex(), 1);

  Advance(100);  // frame 1 shows for 100 ms; this paint draws it
  EXPECT_EQ(headless::PixelAt(handle, {20, 20}), blue);
  EXPECT_EQ(animation->GetFrameIndex(), 0);
  DestroyWindow(handle);
}

TEST_F(OwnAnimationTest, ReplacingTheFileStopsAndLoadsTheNewOneAtTheNextPaint) {
  TestWindow window(L"Anim.xml");
  skin::CGifAnimUI* animation = Open(window);
  ASSERT_NE(animation, nullptr);
  Advance(50);
  ASSERT_EQ(animation->GetFrameIndex(), 1);

  animation->SetBkImage(L"two.gif");  // the same name: nothing changes
  EXPECT_TRUE(animation->IsPlaying());
  EXPECT_EQ(animation->GetFrameIndex(), 1);

  animation->SetBkImage(L"missing.gif");
  EXPECT_FALSE(animation->IsPlaying());
  EXPECT_FALSE(animation->IsLoaded());
  EXPECT_EQ(animation->GetFrameIndex(), 0);
  Advance(1000);
  EXPECT_FALSE(animation->IsLoaded()) << "a missing file leaves the control empty";

  animation->SetBkImage(L"two.gif");
  PumpPending();
  EXPECT_TRUE(animation->IsLoaded());
  EXPECT_TRUE(animation->IsPlaying());
  DestroyWindow(window.GetHWND());
}

}  // namespace
}  // namespace skintest
