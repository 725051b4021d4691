// Layouts written to hurt: numbers at the ends of the int range, Include trees that multiply,
// labels far too long for their place. Each must build and paint in bounded work, without
// reading or writing outside a picture, and still give the sound result.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "SkinFixture.h"
#include "platform/drawing/Font.h"
#include "platform/system/Text.h"
#include "skin/Container.h"
#include "skin/Painter.h"
#include "skin/SkinValues.h"

namespace {

using skin::CControlUI;
using skin::Rect;
using skin::Size;
using skintest::SkinTest;

constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;

class HostileLayout : public SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    // Two columns: red, then green.
    WriteSkinFile("lr.png", skintest::MakePng(2, 1, [](int x, int) { return x == 0 ? kRed : kGreen; }));
  }

  // One control at (10,10)-(60,60) of a 100x100 window with the given attributes, painted.
  skin::Picture PaintControl(const std::wstring& attributes) {
    CControlUI* root = Build(L"<Window><VerticalLayout><Control float=\"true\" pos=\"10,10,60,60\" " +
                                 attributes + L"/></VerticalLayout></Window>",
                             {100, 100});
    EXPECT_NE(root, nullptr) << platform::ToUtf8(builder_.GetLastErrorMessage());
    return Paint();
  }

  static int PixelsPaintedOutside(const skin::Picture& picture, const Rect& control) {
    int painted = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        if (!control.Contains({x, y}) && picture.At(x, y) != 0) ++painted;
    return painted;
  }
};

TEST(RectArithmetic, SumsClampToTheIntRangeInsteadOfWrapping) {
  struct Case {
    Rect rect;
    int dx, dy;
    Rect offset;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, 5, -5, {5, -5, 15, 5}},
      {{0, 0, INT_MAX, 10}, 100, 0, {100, 0, INT_MAX, 10}},
      {{INT_MIN, 0, 0, 10}, -1, 0, {INT_MIN, 0, -1, 10}},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, INT_MAX, INT_MAX, {INT_MAX, INT_MAX, INT_MAX, INT_MAX}},
  };
  for (const Case& c : cases) EXPECT_EQ(skin::Offset(c.rect, c.dx, c.dy), c.offset);

  EXPECT_EQ(skin::Deflate({0, 0, 100, 100}, {INT_MIN, INT_MIN, INT_MIN, INT_MIN}),
            (Rect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}));
  EXPECT_EQ(skin::WidthOf({INT_MIN, 0, INT_MAX, 0}), int64_t{UINT32_MAX});
  EXPECT_EQ(skin::WidthOf({10, 0, 5, 0}), 0);
  EXPECT_EQ(skin::HeightOf({0, INT_MIN, 0, 1}), int64_t{INT_MAX} + 2);
}

TEST(PictureBound, SidesAndPixelCountAreBounded) {
  EXPECT_TRUE(skin::IsPaintableSize({600, 422}));
  EXPECT_TRUE(skin::IsPaintableSize({16384, 4096}));
  EXPECT_FALSE(skin::IsPaintableSize({16384, 4097}));
  EXPECT_FALSE(skin::IsPaintableSize({16385, 1}));
  EXPECT_FALSE(skin::IsPaintableSize({46341, 46341}));
  EXPECT_FALSE(skin::IsPaintableSize({0, 10}));
  EXPECT_FALSE(skin::IsPaintableSize({-1, 10}));
}

// A layout's Window size beyond the largest picture is refused; the window keeps its size.
TEST_F(HostileLayout, AWindowSizeBeyondThePictureBoundIsRefused) {
  auto sizeAfter = [](const std::wstring& size) {
    skin::OffscreenWindow window({600, 422});
    skin::CSkinHostUI host;
    host.Init(&window);
    skin::CLayoutBuilder builder;
    std::unique_ptr<CControlUI> root(
        builder.Create(L"<Window size=\"" + size + L"\"><VerticalLayout/></Window>", "", nullptr, &host));
    EXPECT_NE(root, nullptr);
    return window.GetClientSize();
  };
  for (const wchar_t* size : {L"46341,46341", L"16385,10", L"10,16385", L"16384,4097",
                              L"2147483647,2147483647", L"1,2147483647"}) {
    SCOPED_TRACE(platform::ToUtf8(size));
    EXPECT_EQ(sizeAfter(size), (Size{600, 422}));
  }
  EXPECT_EQ(sizeAfter(L"16384,4096"), (Size{16384, 4096}));
  EXPECT_EQ(sizeAfter(L"640,480"), (Size{640, 480}));
}

// Include multiplies: five copies of itself at every level of eight would make half a million
// controls. The build stops at its budget and says so.
TEST_F(HostileLayout, AnIncludeTreeThatMultipliesStopsAtTheBuildBudget) {
  for (const char* count : {"5", "2147483647"}) {
    SCOPED_TRACE(count);
    WriteSkinFile("bomb.xml", std::string("<Window><VerticalLayout><Label/><Include source=\"bomb.xml\" count=\"") +
                                  count + "\"/></VerticalLayout></Window>");
    skin::CLayoutBuilder builder;
    CControlUI* root = builder.Create(L"bomb.xml", "", nullptr, &host_);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(builder.GetLastErrorMessage(), L"Layout too large");
    delete root;
  }
}

TEST_F(HostileLayout, ManyIncludesWithinTheBudgetStillBuild) {
  WriteSkinFile("row.xml", "<Window><Label height=\"1\"/></Window>");
  CControlUI* root = Build(
      L"<Window><VerticalLayout><Include source=\"row.xml\" count=\"3000\"/></VerticalLayout></Window>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->AsContainer()->GetCount(), 3000);
}

// A destination from INT_MIN to INT_MAX is 2^32 pixels wide: its width must not wrap around to
// a negative number that sends the blit before the image's first pixel.
TEST_F(HostileLayout, AnImageDestinationSpanningTheIntRangeStretchesCorrectly) {
  skin::Picture picture =
      PaintControl(L"bkimage=\"file='lr.png' dest='-2147483648,0,2147483647,50'\"");
  // The control shows the far end of a 2^32-pixel stretch of two columns: the green one.
  for (int x = 10; x < 60; x += 7) EXPECT_EQ(picture.At(x, 30), kGreen) << x;
  EXPECT_EQ(PixelsPaintedOutside(picture, {10, 10, 60, 60}), 0);
}

// Every number a descriptor or border attribute can hold paints inside the control or nowhere.
TEST_F(HostileLayout, ExtremeNumbersPaintInsideTheControlOrNotAtAll) {
  const wchar_t* cases[] = {
      L"bkimage=\"file='lr.png' dest='2147483647,2147483647,-2147483648,-2147483648'\"",
      L"bkimage=\"file='lr.png' dest='-2147483648,-2147483648,2147483647,2147483647' xtiled='true' ytiled='true'\"",
      L"bkimage=\"file='lr.png' source='-2147483648,-2147483648,2147483647,2147483647'\"",
      L"bkimage=\"file='lr.png' corner='2147483647,2147483647,2147483647,2147483647'\"",
      L"bkimage=\"file='lr.png' corner='-2147483648,-2147483648,-2147483648,-2147483648'\"",
      L"bkimage=\"file='lr.png' corner='2147483647,1,-2147483648,1' dest='-2147483648,0,2147483647,50'\"",
      L"bordersize=\"2147483647\" bordercolor=\"#FF0000FF\"",
      L"leftbordersize=\"-2147483648\" rightbordersize=\"2147483647\" bordercolor=\"#FF0000FF\"",
      L"bordersize=\"2147483647\" borderround=\"2147483647,2147483647\" bordercolor=\"#FF0000FF\"",
      L"bordersize=\"3\" borderround=\"2147483647,-2147483648\" bkcolor=\"#FF00FF00\"",
  };
  for (const wchar_t* attributes : cases) {
    SCOPED_TRACE(platform::ToUtf8(attributes));
    EXPECT_EQ(PixelsPaintedOutside(PaintControl(attributes), {10, 10, 60, 60}), 0);
  }
}

// A label far too long for its place keeps the longest beginning that fits before the "...".
TEST(LabelEllipsis, KeepsTheLongestBeginningThatFits) {
  std::unique_ptr<platform::Font> font = platform::Font::Create(platform::DefaultGuiFontDescription());
  ASSERT_NE(font, nullptr);
  std::wstring text;
  for (int i = 0; i < 100000; ++i) text.push_back(L"il W云电脑mx"[i % 10]);
  for (int64_t room : {int64_t{-5}, int64_t{0}, int64_t{1}, int64_t{57}, int64_t{300},
                       int64_t{INT_MAX}}) {
    SCOPED_TRACE(room);
    size_t keep = skin::Painter::LongestFittingPrefix(*font, text, room);
    ASSERT_LE(keep, text.size());
    if (keep > 0) {
      EXPECT_LE(font->MeasureText(std::wstring_view(text).substr(0, keep)), room);
    }
    if (keep < text.size()) {
      EXPECT_GT(font->MeasureText(std::wstring_view(text).substr(0, keep + 1)), room);
    }
  }
}

}  // namespace

