// Value syntaxes of layout attributes: numbers, flags, sizes, rectangles, colours, attribute
// lists, alignments and image descriptors.
#include <gtest/gtest.h>

#include "skin/ImageDescriptor.h"
#include "skin/Label.h"
#include "skin/Painter.h"
#include "skin/SkinValues.h"

namespace {

using skin::Rect;
using skin::Size;

// Parsing skips leading spaces, reads one sign and stops at the first non-digit. Values past the
// int range saturate, so "-99999999999" gives INT_MIN rather than a wrapped number.
TEST(Values, IntegersStopAtTheFirstNonDigit) {
  struct Case {
    const wchar_t* text;
    int value;
  } cases[] = {{L"12", 12}, {L"12px", 12}, {L"abc", 0}, {L"  -7", -7}, {L"+5", 5},
               {L"", 0},    {L"99999999999", 2147483647}, {L"-99999999999", -2147483647 - 1}};
  // The message names the input text, so a failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(skin::ParseInteger(c.text), c.value) << c.text;
}

// Any other spelling, including a leading space, another case or a digit, is false.
TEST(Values, OnlyExactLowerCaseTrueIsTrue) {
  EXPECT_TRUE(skin::ParseBool(L"true"));
  for (const wchar_t* text : {L"True", L"TRUE", L"1", L"yes", L" true", L""}) {
    EXPECT_FALSE(skin::ParseBool(text)) << text;
  }
}

// Missing trailing parts become 0, so "4" gives a size of 4 by 0.
TEST(Values, SizesAndRectanglesSkipOneSeparator) {
  EXPECT_EQ(skin::ParseSize(L"600,422"), (Size{600, 422}));
  EXPECT_EQ(skin::ParseSize(L"4"), (Size{4, 0}));
  EXPECT_EQ(skin::ParseRect(L"0,312,600,522"), (Rect{0, 312, 600, 522}));
  EXPECT_EQ(skin::ParseRect(L"1, 2, 3, 4"), (Rect{1, 2, 3, 4}));  // a space may follow a comma
  // Trace of "1 ,2,3,4": 1 is read and the space is skipped as the one separator. The integer read
  // at "," yields 0, then the comma is skipped and 2 and 3 follow, so the fields are 1, 0, 2, 3.
  EXPECT_EQ(skin::ParseRect(L"1 ,2,3,4"), (Rect{1, 0, 2, 3}));  // but not precede it
  EXPECT_EQ(skin::ParseRect(L"290,267"), (Rect{290, 267, 0, 0}));
  EXPECT_EQ(skin::ParseRect(L"-10,5,-2,9"), (Rect{-10, 5, -2, 9}));
}

// No alpha is added, so a six-digit colour stays 0x00RRGGBB. Only skipSpace gets past leading
// blanks; without it " #1C1C1E" gives 0, as does text with no hex digits. More than eight digits
// saturate at 0xFFFFFFFF.
TEST(Values, ColoursAreHexadecimalWithOptionalHashOrPrefix) {
  struct Case {
    const wchar_t* text;
    bool skipSpace;
    uint32_t value;
  } cases[] = {
      {L"#FFFFFF", false, 0x00FFFFFF},   {L"FFFFFF", false, 0x00FFFFFF},
      {L"0x00FFFFFF", false, 0x00FFFFFF}, {L"0xFFFFFFFF", false, 0xFFFFFFFF},
      {L"#1C1C1E", false, 0x001C1C1E},   {L"0xFF5A5A5A", false, 0xFF5A5A5A},
      {L"#ff808080", false, 0xFF808080}, {L" #1C1C1E", true, 0x001C1C1E},
      {L" #1C1C1E", false, 0},           {L"zz", false, 0},
      {L"1FFFFFFFFF", false, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skin::ParseColor(c.text, c.skipSpace), c.value) << c.text;
  }
}

// Pairs take the form name="value" and are separated by exactly one space. Parsing stops at the
// first pair that breaks this form and keeps the pairs read before it.
TEST(Values, AttributeListsStopAtTheFirstMalformedPair) {
  auto pairs = skin::ParseAttributeList(L"a=\"1\" b=\"two words\" c=\"\"");
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[1].second, L"two words");
  EXPECT_EQ(pairs[2].second, L"");

  EXPECT_EQ(skin::ParseAttributeList(L"a=\"1\"  b=\"2\"").size(), 1u);  // two spaces
  EXPECT_EQ(skin::ParseAttributeList(L"a= \"1\" b=\"2\"").size(), 0u);  // space after =
  // Single quotes end the list here, unlike in image descriptors.
  EXPECT_EQ(skin::ParseAttributeList(L"a=\"1\" b='2'").size(), 1u);
  // An unclosed first value yields no pairs at all.
  EXPECT_EQ(skin::ParseAttributeList(L"a=\"1").size(), 0u);
}

// Each word found anywhere in the text sets its axis, and an axis with no word keeps its bits from
// start. So a button keeps DT_CENTER for "top". Matching is by substring, so "vcenter" sets both
// axes.
TEST(Values, AlignSetsEachAxisByTheWordsItContains) {
  using namespace skin;
  const unsigned label = DT_LEFT | DT_VCENTER;
  const unsigned button = DT_CENTER | DT_VCENTER;
  struct Case {
    const wchar_t* align;
    unsigned start;
    unsigned expected;
  } cases[] = {
      {L"center", label, DT_CENTER | DT_VCENTER},
      {L"vcenter", DT_LEFT | DT_TOP, DT_CENTER | DT_VCENTER},  // "vcenter" also holds "center"
      {L"left", button, DT_LEFT | DT_VCENTER},                  // stays vertically centred
      {L"right bottom", label, DT_RIGHT | DT_BOTTOM},
      {L"left right", label, DT_RIGHT | DT_VCENTER},            // the later word wins
      {L"top", button, DT_CENTER | DT_TOP},
      {L"Center", label, label},                                // case-sensitive
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAlign(c.align, c.start), c.expected) << c.align;
  }
}

// A value with no name='value' pair is taken whole as the file name.
TEST(ImageDescriptors, PlainNameAndFilePairDescribeTheSameImage) {
  auto plain = skin::ParseImageDescriptor(L"close_n.png");
  auto pair = skin::ParseImageDescriptor(L"file='close_n.png'");
  ASSERT_EQ(plain.size(), 1u);
  ASSERT_EQ(pair.size(), 1u);
  EXPECT_EQ(plain[0].file, L"close_n.png");
  EXPECT_EQ(pair[0].file, L"close_n.png");
  EXPECT_FALSE(pair[0].hasDest);

  auto spaced = skin::ParseImageDescriptor(L"my picture.png");
  ASSERT_EQ(spaced.size(), 1u);
  EXPECT_EQ(spaced[0].file, L"my picture.png");  // no pair: the whole value, spaces included
}

// Descriptor values use single quotes. The mask, like ParseColor, gains no alpha.
TEST(ImageDescriptors, EveryKeyIsRead) {
  auto items = skin::ParseImageDescriptor(
      L"file='a.png' restype='PNG' dest='1,2,3,4' source='5,6,7,8' corner='1,1,2,2' "
      L"mask='#FF00FF' fade='128' hole='true' xtiled='true' ytiled='false'");
  ASSERT_EQ(items.size(), 1u);
  const skin::ImageDrawItem& item = items[0];
  EXPECT_EQ(item.file, L"a.png");
  EXPECT_EQ(item.resType, L"PNG");
  EXPECT_EQ(item.dest, (Rect{1, 2, 3, 4}));
  EXPECT_EQ(item.source, (Rect{5, 6, 7, 8}));
  EXPECT_EQ(item.corner, (Rect{1, 1, 2, 2}));
  EXPECT_EQ(item.mask, 0x00FF00FFu);
  EXPECT_EQ(item.fade, 128);
  EXPECT_TRUE(item.hole);
  EXPECT_TRUE(item.xtiled);
  EXPECT_FALSE(item.ytiled);
}

// Parsing stops at a malformed pair but keeps what it read. Here "x" follows the dest quote, so
// fade is never read and keeps its default of 255.
TEST(ImageDescriptors, MalformedPairsKeepWhatWasReadBefore) {
  auto stopped = skin::ParseImageDescriptor(L"file='a.png' dest='0,0,5,5'x fade='10'");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].dest, (Rect{0, 0, 5, 5}));
  EXPECT_EQ(stopped[0].fade, 255);  // after the closing quote came no space

  // An unclosed value is dropped, so dest stays unset while the earlier file is kept.
  auto unclosed = skin::ParseImageDescriptor(L"file='a.png' dest='0,0,5,5");
  EXPECT_EQ(unclosed[0].file, L"a.png");
  EXPECT_FALSE(unclosed[0].hasDest);

  // An empty value is skipped and parsing goes on, so fade='7' is still read.
  auto emptyValue = skin::ParseImageDescriptor(L"file='a.png' dest='' fade='7'");
  EXPECT_FALSE(emptyValue[0].hasDest);
  EXPECT_EQ(emptyValue[0].fade, 7);
}

// A second file= closes the first item and starts another that inherits the current settings. The
// dest 0,0,2,2 carries over, fade='9' applies only to the second item, and res replaces that
// item's file name.
TEST(ImageDescriptors, SecondFileDrawsTheFirstAndCarriesSettingsOver) {
  auto items = skin::ParseImageDescriptor(L"file='a.png' dest='0,0,2,2' file='b.png' fade='9' res='c.png'");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].file, L"a.png");
  EXPECT_EQ(items[0].fade, 255);
  EXPECT_EQ(items[1].file, L"c.png");  // res renames without starting another image
  EXPECT_EQ(items[1].dest, (Rect{0, 0, 2, 2}));
  EXPECT_EQ(items[1].fade, 9);
}

// The second argument is parsed after the descriptor, so its dest and source replace the
// descriptor's while the file stays.
TEST(ImageDescriptors, ModifierOverridesTheDescriptor) {
  auto items = skin::ParseImageDescriptor(L"file='progress.png' dest='0,0,9,9'",
                                          L"dest='0,0,300,5' source='0,0,300,5'");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].file, L"progress.png");
  EXPECT_EQ(items[0].dest, (Rect{0, 0, 300, 5}));
  EXPECT_EQ(items[0].source, (Rect{0, 0, 300, 5}));
}

}  // namespace
