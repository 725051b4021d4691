// The tooltip popup: shown near the pointer without taking the activation, sized to its text
// (wrapped at 300 pixels), kept inside the work area, drawn, hidden again, gone with its owner.
#include <gtest/gtest.h>

#include "platform/headless/Headless.h"
#include "platform/window/WindowTooltip.h"
#include "window_test_support.h"

namespace {

using namespace platform;
using qvtest::CreateProbeWindow;
using qvtest::Probe;
using qvtest::PumpPending;

class TooltipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = CreateProbeWindow(probe_, {100, 100, 700, 522});
    tooltip_ = CreateTooltipWindow(owner_);
    ASSERT_NE(tooltip_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(owner_)) DestroyWindow(owner_);
  }
  Rect TooltipRect() const {
    Rect rect;
    GetWindowRect(tooltip_, rect);
    return rect;
  }

  Probe probe_;
  WindowHandle owner_ = nullptr;
  WindowHandle tooltip_ = nullptr;
};

TEST_F(TooltipTest, ShowsBelowThePointerWithoutTakingTheActivationAndHides) {
  EXPECT_FALSE(IsWindowVisible(tooltip_));
  ASSERT_TRUE(ShowTooltip(tooltip_, L"关闭", {400, 300}));
  PumpPending();
  EXPECT_TRUE(IsWindowVisible(tooltip_));
  EXPECT_EQ(TooltipText(tooltip_), L"关闭");
  EXPECT_EQ(GetActiveWindow(), owner_);
  EXPECT_EQ(GetOwner(tooltip_), owner_);
  Rect rect = TooltipRect();
  EXPECT_EQ(rect.left, 400);
  EXPECT_EQ(rect.top, 300 + kTooltipOffsetY);
  EXPECT_LT(rect.Width(), 60);

  // Drawn: a frame and dark text on a light ground.
  auto picture = headless::LastPicture(tooltip_);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, rect.Width());
  int ink = 0;
  for (uint32_t p : picture->pixels) ink += (p & 0xFF) < 0x80;
  EXPECT_GT(ink, 10);
  EXPECT_EQ(headless::PixelAt(tooltip_, {0, 0}), 0xFF767676u);
  EXPECT_EQ(headless::PixelAt(tooltip_, {2, 2}), 0xFFFFFFFFu);

  ASSERT_TRUE(HideTooltip(tooltip_));
  EXPECT_FALSE(IsWindowVisible(tooltip_));
  EXPECT_EQ(TooltipText(tooltip_), L"");
  // An empty text hides as well.
  ShowTooltip(tooltip_, L"x", {10, 10});
  ShowTooltip(tooltip_, L"", {10, 10});
  EXPECT_FALSE(IsWindowVisible(tooltip_));
}

TEST_F(TooltipTest, LongTextWrapsAtThreeHundredPixelsAndTheWorkAreaKeepsTheTip) {
  std::wstring longText;
  for (int i = 0; i < 12; ++i) longText += L"同意用户协议并继续 ";
  ASSERT_TRUE(ShowTooltip(tooltip_, longText, {1910, 1030}));
  Rect rect = TooltipRect();
  EXPECT_LE(rect.Width(), kTooltipMaxTextWidth + 12);
  EXPECT_GT(rect.Width(), kTooltipMaxTextWidth / 2);
  EXPECT_GT(rect.Height(), 3 * 12);  // several lines
  // Near the corner of the screen it moves left, and above the pointer instead of below.
  EXPECT_LE(rect.right, 1920);
  EXPECT_LE(rect.bottom, 1040);
  EXPECT_LT(rect.bottom, 1030);
}

TEST_F(TooltipTest, TheTipPassesThePointerOnAndGoesWithItsOwner) {
  ShowTooltip(tooltip_, L"提示", {150, 150});
  Point screen{TooltipRect().left + 2, TooltipRect().top + 2};
  EXPECT_EQ(SendMessage(tooltip_, WM_NCHITTEST, 0, MakeLParam(screen.x, screen.y)), HTTRANSPARENT);
  // Only tooltips answer the tooltip calls.
  EXPECT_FALSE(ShowTooltip(owner_, L"x", {0, 0}));
  EXPECT_FALSE(HideTooltip(nullptr));
  DestroyWindow(owner_);
  EXPECT_FALSE(IsWindow(tooltip_));
  EXPECT_FALSE(ShowTooltip(tooltip_, L"x", {0, 0}));
}

}  // namespace
