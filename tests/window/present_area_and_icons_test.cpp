// What the layer offers above PresentPicture, on the headless backend: partial presents, window
// icons from the installer's icon resources, and whether translucent windows can be shown.
#include <gtest/gtest.h>

#include "platform/system/Error.h"
#include "platform/headless/Headless.h"
#include "platform/window/WindowBackend.h"
#include "platform/window_test_support.h"

namespace qvtest {
namespace {

using namespace platform;

class PresentAreaTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  Probe probe_;
  WindowHandle window_ = CreateProbeWindow(probe_, {0, 0, 4, 3});
};

TEST_F(PresentAreaTest, MalformedPartialPresentsAreRefused) {
  std::vector<uint32_t> pixels(12, 0xFF000000);
  struct Case {
    const char* what;
    const uint32_t* pixels;
    int32_t width, height, stride;
    Rect dirty;
  };
  const Case cases[] = {
      {"no pixels", nullptr, 4, 3, 4, {0, 0, 1, 1}},
      {"stride below width", pixels.data(), 4, 3, 3, {0, 0, 1, 1}},
      {"empty picture", pixels.data(), 0, 3, 4, {0, 0, 1, 1}},
      {"empty rectangle", pixels.data(), 4, 3, 4, {2, 2, 2, 3}},
      {"rectangle past the right edge", pixels.data(), 4, 3, 4, {2, 0, 5, 1}},
      {"rectangle above the top", pixels.data(), 4, 3, 4, {0, -1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_FALSE(PresentPictureArea(window_, c.pixels, c.width, c.height, c.stride, c.dirty));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(headless::PresentCount(window_), 0u);
  SetLastError(0);
  EXPECT_FALSE(PresentPictureArea(reinterpret_cast<WindowHandle>(0x7777), pixels.data(), 4, 3, 4, {0, 0, 1, 1}));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(PresentAreaTest, APartialPresentStillHandsTheWholePictureToABackendWithoutOne) {
  // A stride wider than the picture: only width pixels of each row belong to it.
  std::vector<uint32_t> pixels(5 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);
  ASSERT_TRUE(PresentPictureArea(window_, pixels.data(), 4, 3, 5, {1, 1, 3, 2}));
  std::optional<Picture> shown = headless::LastPicture(window_);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 4);
  EXPECT_EQ(shown->height, 3);
  EXPECT_EQ(headless::PixelAt(window_, {3, 2}), 0xFF000000u | 13u);
}

TEST_F(PresentAreaTest, IconsBecomePremultipliedPicturesAndReachTheBackend) {
  // Two pixels: half-transparent and opaque (blue, green, red, alpha as icon bitmaps store them).
  const uint8_t withAlpha[] = {0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0xFF};
  // Without any alpha the mask decides: the first pixel is transparent (mask bit 1).
  const uint8_t withoutAlpha[] = {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x00};
  const uint8_t mask[] = {0x80, 0x00};
  struct Case {
    const char* what;
    const uint8_t* colour;
    uint32_t first, second;
  };
  const Case cases[] = {
      {"alpha", withAlpha, 0x80181008u, 0xFF605040u},
      {"mask", withoutAlpha, 0x00000000u, 0xFF605040u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IconInfo info;
    info.colour = CreateBitmap(2, 1, 1, 32, c.colour);
    info.mask = CreateBitmap(2, 1, 1, 1, mask);
    std::optional<Icon> icon = CreateIconIndirect(info);
    ASSERT_TRUE(icon);
    Picture picture = IconPicture(*icon);
    ASSERT_EQ(picture.width, 2);
    ASSERT_EQ(picture.height, 1);
    EXPECT_EQ(picture.pixels[0], c.first);
    EXPECT_EQ(picture.pixels[1], c.second);
    ASSERT_TRUE(SetWindowIcon(window_, true, picture));
    std::optional<Picture> kept = headless::WindowIcon(window_, true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pixels, picture.pixels);
  }
  EXPECT_FALSE(headless::WindowIcon(window_, false));
  EXPECT_FALSE(SetWindowIcon(window_, false, Picture{}));
}

TEST(TranslucentWindows, AreAvailableHeadless) { EXPECT_TRUE(TranslucentWindowsAvailable()); }

}  // namespace
}  // namespace qvtest
