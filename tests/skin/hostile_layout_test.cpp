// Layouts written to hurt: numbers at the ends of the int range, Include trees that multiply,
// labels far too long for their place. Each must build and paint in bounded work, without
// reading or writing outside a picture, and still give the sound result.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "SkinFixture.h"
#include "skin/Container.h"
#include "skin/SkinValues.h"

namespace {

using skin::CControlUI;
using skin::Rect;
using skin::Size;
using skintest::SkinTest;

class HostileLayout : public SkinTest {};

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

}  // namespace
