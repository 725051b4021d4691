// Painting: colours, image descriptors, text, borders, rounded clipping, state images of buttons
// and options, edits and progress bars, checked pixel by pixel on the painted picture.
#include <algorithm>
#include <cstdio>
#include <set>

#include "SkinFixture.h"
#include "platform/drawing/Font.h"
#include "skin/Button.h"
#include "skin/Container.h"
#include "skin/Edit.h"
#include "skin/GifAnim.h"
#include "skin/Progress.h"

namespace {

using skin::Picture;
using skin::Rect;

// Colours are 0xAARRGGBB, the order in which the checks below shift out alpha (>> 24) and red (>>
// 16).
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;

// Pixels in the area that differ from the given value.
int CountDifferent(const Picture& picture, const Rect& area, uint32_t value) {
  int count = 0;
  // The area is half-open: its right and bottom edges are not counted.
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) count += picture.At(x, y) != value;
  }
  return count;
}

// Bounding box of the pixels that differ from the value.
Rect Ink(const Picture& picture, const Rect& area, uint32_t value) {
  // Starts inverted, with left at area.right and right at area.left, so the first differing pixel
  // sets all four sides. With no differing pixel, right stays at or below left.
  Rect ink{area.right, area.bottom, area.left, area.top};
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (picture.At(x, y) == value) continue;
      // Right and bottom are x + 1 and y + 1, so the box is half-open like the area.
      ink = {std::min(ink.left, x), std::min(ink.top, y), std::max(ink.right, x + 1),
             std::max(ink.bottom, y + 1)};
    }
  }
  return ink;
}

class Render : public skintest::SkinTest {
 protected:
  void SetUp() override {
    SkinTest::SetUp();
    // The 4×4 solid images stretch to any control size. "my pic.png" has a space in its name for
    // the plain-name check.
    WriteSkinFile("red.png", skintest::SolidPng(4, 4, kRed));
    WriteSkinFile("green.png", skintest::SolidPng(4, 4, kGreen));
    WriteSkinFile("blue.png", skintest::SolidPng(4, 4, kBlue));
    WriteSkinFile("my pic.png", skintest::SolidPng(2, 2, kBlue));
    // Left half red, right half transparent.
    WriteSkinFile("half.png", skintest::MakePng(8, 8, [](int x, int) { return x < 4 ? kRed : 0u; }));
  }

  // A layout of one root with the given children, painted at 600×422.
  Picture PaintLayout(const std::wstring& children, const std::wstring& rootAttributes = L"") {
    // A failed build prints the builder's last error, and Paint still runs on whatever was built.
    EXPECT_NE(Build(L"<Window><VerticalLayout " + rootAttributes + L">" + children +
                    L"</VerticalLayout></Window>"),
              nullptr)
        << platform::ToUtf8(builder_.GetLastErrorMessage());
    return Paint();
  }
};

// Going by the cases, a six-digit colour has a zero alpha byte and leaves the pixel at 0, while
// eight-digit colours with alpha FF paint exactly.
TEST_F(Render, SixDigitFillsPaintNothingAndOpaqueFillsPaint) {
  Picture picture = PaintLayout(
      L"<Control float=\"true\" pos=\"0,0,10,10\" bkcolor=\"#1C1C1E\"/>"
      L"<Control float=\"true\" pos=\"10,0,20,10\" bkcolor=\"0xFFFFFFFF\"/>"
      L"<Control float=\"true\" pos=\"20,0,30,10\" bkcolor=\"0x80FF0000\"/>"
      L"<Control float=\"true\" pos=\"30,0,40,10\" bkcolor=\"0xFF000000\"/>");
  EXPECT_EQ(picture.At(5, 5), 0u);
  EXPECT_EQ(picture.At(15, 5), 0xFFFFFFFFu);
  EXPECT_EQ(picture.At(25, 5), 0x80800000u);  // half red, blended over nothing (premultiplied)
  EXPECT_EQ(picture.At(35, 5), 0xFF000000u);
}

TEST_F(Render, TranslucentFillBlendsOverWhatIsBeneath) {
  Picture picture = PaintLayout(L"<Control float=\"true\" pos=\"0,0,10,10\" bkcolor=\"0x800000FF\"/>",
                                L"bkcolor=\"0xFFFFFFFF\"");
  uint32_t pixel = picture.At(5, 5);
  EXPECT_EQ(pixel >> 24, 0xFFu);
  // Blue at alpha 0x80 over opaque white leaves red at about 255 × (1 - 128/255) = 127. Blue stays
  // 255 and alpha stays 255.
  EXPECT_NEAR(static_cast<int>((pixel >> 16) & 0xFF), 127, 1);
  EXPECT_EQ(pixel & 0xFF, 0xFFu);
}

TEST_F(Render, PlainNameAndFileDescriptorDrawTheSameImage) {
  Picture plain = PaintLayout(L"<Control float=\"true\" pos=\"10,10,30,30\" bkimage=\"red.png\"/>");
  Picture pair = PaintLayout(L"<Control float=\"true\" pos=\"10,10,30,30\" bkimage=\"file='red.png'\"/>");
  EXPECT_EQ(plain.At(10, 10), kRed);
  EXPECT_EQ(plain.At(29, 29), kRed);
  EXPECT_EQ(plain.At(30, 30), 0u);
  // Identical pixel vectors: file='red.png' and red.png resolve to the same image and the same
  // draw.
  EXPECT_EQ(plain.pixels, pair.pixels);

  Picture spaced = PaintLayout(L"<Control float=\"true\" pos=\"0,0,4,4\" bkimage=\"my pic.png\"/>");
  EXPECT_EQ(spaced.At(1, 1), kBlue);  // no pairs: the whole value is the name, space included
}

// quad.png has a red top-left, green bottom-left, blue top-right and white bottom-right quarter.
// Source 2,0,4,2 is the blue quarter, stretched over dest x 10 to 30.
TEST_F(Render, DescriptorDestSourceFadeAndTiling) {
  WriteSkinFile("quad.png", skintest::MakePng(4, 4, [](int x, int y) {
                  return x < 2 ? (y < 2 ? kRed : kGreen) : (y < 2 ? kBlue : 0xFFFFFFFF);
                }));
  Picture picture = PaintLayout(
      L"<Control float=\"true\" pos=\"0,0,100,20\" bkimage=\"file='quad.png' dest='10,0,30,20' source='2,0,4,2'\"/>"
      L"<Control float=\"true\" pos=\"0,30,100,50\" bkimage=\"file='red.png' dest='90,0,140,20'\"/>"
      L"<Control float=\"true\" pos=\"0,60,20,70\" bkimage=\"file='red.png' fade='128'\"/>"
      L"<Control float=\"true\" pos=\"0,80,8,84\" bkimage=\"file='quad.png' source='0,0,2,4' xtiled='true'\"/>");
  EXPECT_EQ(picture.At(9, 5), 0u);
  // Dest is relative to the control, so 10,0,30,20 covers x 10-29 of the control at 0,0.
  EXPECT_EQ(picture.At(10, 5), kBlue);  // the source part, stretched over dest
  EXPECT_EQ(picture.At(29, 19), kBlue);
  EXPECT_EQ(picture.At(30, 5), 0u);
  // The second control's dest 90-140 runs past its 100-pixel width and stops at x 99.
  EXPECT_EQ(picture.At(99, 40), kRed);  // dest cut at the control's right edge
  EXPECT_EQ(picture.At(100, 40), 0u);
  // fade 128 sets the alpha of the opaque red to 128.
  EXPECT_EQ(picture.At(5, 65) >> 24, 128u);
  // Tiled: the 2-pixel source column repeats instead of stretching.
  for (int x : {0, 1, 2, 3, 6, 7}) EXPECT_EQ(picture.At(x, 80), kRed) << x;
  // The tile column is red for rows 0-1 and green for rows 2-3, and tiling does not stretch it
  // over the 4-pixel height.
  EXPECT_EQ(picture.At(5, 83), kGreen);
}

// The 40×40 controls keep a 2-pixel corner band, so x 0-1 and 38-39 stay red, and the green centre
// fills 2 to 37.
TEST_F(Render, NineGridKeepsCornersAndLeavesTheHoleOut) {
  // 6×6: a 2-pixel red frame around a green centre.
  WriteSkinFile("frame.png", skintest::MakePng(6, 6, [](int x, int y) {
                  return x < 2 || y < 2 || x >= 4 || y >= 4 ? kRed : kGreen;
                }));
  Picture picture = PaintLayout(
      L"<Control float=\"true\" pos=\"0,0,40,40\" bkimage=\"file='frame.png' corner='2,2,2,2'\"/>"
      L"<Control float=\"true\" pos=\"50,0,90,40\" bkimage=\"file='frame.png' corner='2,2,2,2' hole='true'\"/>");
  EXPECT_EQ(picture.At(1, 1), kRed);
  EXPECT_EQ(picture.At(2, 2), kGreen);  // corners stay 2 pixels, the centre stretches
  EXPECT_EQ(picture.At(37, 37), kGreen);
  EXPECT_EQ(picture.At(38, 20), kRed);
  // With hole, the centre cell is not drawn, so the middle of the second control stays 0 while its
  // frame is red.
  EXPECT_EQ(picture.At(70, 20), 0u);  // hole
  EXPECT_EQ(picture.At(51, 20), kRed);
}

TEST_F(Render, MaskedColourBecomesTransparent) {
  WriteSkinFile("masked.png", skintest::MakePng(4, 4, [](int x, int) { return x < 2 ? 0xFFFF00FF : kBlue; }));
  Picture picture = PaintLayout(
      L"<Control float=\"true\" pos=\"0,0,4,4\" bkimage=\"file='masked.png' mask='#FFFF00FF'\"/>",
      L"bkcolor=\"0xFF00FF00\"");
  // The masked magenta pixels become transparent, so the root's green shows through; the unmasked
  // blue stays.
  EXPECT_EQ(picture.At(0, 0), kGreen);
  EXPECT_EQ(picture.At(3, 0), kBlue);
}

TEST_F(Render, ImageElementDecodesAheadWithItsMask) {
  WriteSkinFile("keyed.png", skintest::MakePng(4, 4, [](int x, int) { return x < 2 ? 0xFFFF00FF : kBlue; }));
  ASSERT_NE(Build(L"<Window><Image name=\"keyed.png\" mask=\"0xFFFF00FF\"/>"
                  L"<VerticalLayout bkcolor=\"0xFF00FF00\"><Control float=\"true\" pos=\"0,0,4,4\" bkimage=\"keyed.png\"/>"
                  L"</VerticalLayout></Window>"),
            nullptr);
  // Deleting the file before painting proves the picture comes from the copy decoded with its mask
  // at build time.
  std::remove((skinFolder_ + "/keyed.png").c_str());  // decoded when the layout was read
  Picture picture = Paint();
  EXPECT_EQ(picture.At(0, 0), kGreen);
  EXPECT_EQ(picture.At(3, 0), kBlue);
}

// A 32-bit icon file with one 2×2 image: top row red, bottom row half-transparent blue.
std::string TinyIcon() {
  std::string ico("\0\0\1\0\1\0", 6);
  // A 40-byte header, 2×2 pixels of 4 bytes (16) and 8 bytes of mask: 64 in all.
  const int dibSize = 40 + 2 * 2 * 4 + 2 * 4;
  auto put32 = [](std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  ico += std::string("\2\2\0\0\1\0\x20\0", 8);
  put32(ico, dibSize);
  // Data starts at 22, the 6-byte header plus the 16-byte entry: the 8 bytes above and two 4-byte
  // values.
  put32(ico, 22);
  std::string dib;
  put32(dib, 40);
  put32(dib, 2);
  put32(dib, 4);  // doubled height: colour rows and mask rows
  dib += std::string("\1\0\x20\0", 4);
  // 24 zero bytes complete the 40-byte header after the 16 bytes written so far.
  dib += std::string(24, '\0');
  for (int i = 0; i < 2; ++i) put32(dib, 0x800000FF);  // bottom row first (blue, alpha 128)
  for (int i = 0; i < 2; ++i) put32(dib, 0xFFFF0000);  // top row red
  dib += std::string(8, '\0');                        // AND mask
  return ico + dib;
}

TEST_F(Render, IconFilesAreReadAtTheirDefaultSize) {
  WriteSkinFile("app.ico", TinyIcon());
  Picture picture = PaintLayout(L"<Control float=\"true\" pos=\"0,0,2,2\" bkimage=\"app.ico\"/>");
  EXPECT_EQ(picture.At(0, 0), kRed);
  EXPECT_EQ(picture.At(1, 1), 0x80000080u);  // premultiplied
}

TEST_F(Render, LowerBackgroundIsSqueezedIntoWhatRemainsOfTheWindow) {
  // 600×188, each row's green channel tells its row.
  WriteSkinFile("lower.png", skintest::MakePng(600, 188, [](int, int y) {
                  return 0xFF000000u | (static_cast<uint32_t>(y) << 8);
                }));
  const std::wstring layout =
      L"<Window><VerticalLayout bkcolor=\"0xFFFFFFFF\" bkimage=\"file='lower.png' dest='0,312,600,522'\"/></Window>";
  // The client is 600×422, so the dest 312-522 is cut at 422, leaving 110 rows for 188 image rows.
  ASSERT_NE(Build(layout, {600, 422}), nullptr);
  Picture collapsed = Paint();
  EXPECT_EQ(collapsed.At(300, 311), 0xFFFFFFFFu);
  EXPECT_EQ((collapsed.At(300, 312) >> 8) & 0xFF, 0u);
  EXPECT_GE((collapsed.At(300, 421) >> 8) & 0xFF, 185u);  // 188 rows in 110 pixels
  std::set<uint32_t> rows;
  for (int y = 312; y < 422; ++y) rows.insert(collapsed.At(300, y));
  // 110 distinct colours in 110 pixels: no two pixels in the column show the same image row.
  EXPECT_EQ(rows.size(), 110u);

  // At 500 high the visible dest is 312-499, exactly 188 rows, so each image row lands on its own
  // pixel, row r at 312 + r.
  window_.ResizeClient(600, 500);  // the expanded install window
  Picture expanded = Paint();
  for (int row : {0, 1, 100, 187}) {
    EXPECT_EQ((expanded.At(300, 312 + row) >> 8) & 0xFF, static_cast<uint32_t>(row)) << row;
  }
}

TEST_F(Render, ImageThatCannotBeDrawnIsForgottenAndAbsolutePathsStillWork) {
  skintest::ZipWriter zip;
  zip.Add("red.png", skintest::SolidPng(4, 4, kRed));
  std::string bytes = zip.Bytes();
  ASSERT_TRUE(skin::SkinResources::SetResourceZip(bytes.data(), bytes.size()));
  machine_.MakeHostFolder("drive_c/users/tmp");
  qvtest::WriteHostFile(machine_.DriveC() + "/users/tmp/oem.png", skintest::SolidPng(3, 3, kGreen));

  Picture picture = PaintLayout(
      L"<Control name=\"missing\" float=\"true\" pos=\"0,0,10,10\" bkimage=\"nope.png\"/>"
      L"<Control name=\"outside\" float=\"true\" pos=\"20,0,30,10\"/>"
      L"<Control float=\"true\" pos=\"40,0,50,10\" bkimage=\"red.png\"/>"
      L"<Control float=\"true\" pos=\"60,0,70,10\" bkimage=\"blue.png\"/>");  // only in the folder
  // A bkimage that cannot be drawn is cleared from the control, not kept.
  EXPECT_EQ(Find(L"missing")->GetBkImage(), L"");
  EXPECT_EQ(picture.At(45, 5), kRed);
  EXPECT_EQ(picture.At(65, 5), 0u);  // with an archive installed the folder is not looked at

  Find(L"outside")->SetBkImage(L"C:\\users\\tmp\\oem.png");
  picture = Paint();
  EXPECT_EQ(picture.At(25, 5), kGreen);
}

TEST_F(Render, DisabledControlFillsWithDisabledBackground) {
  Picture picture = PaintLayout(
      L"<Button float=\"true\" pos=\"0,0,8,8\" disabledimage=\"half.png\" enabled=\"false\"/>"
      L"<Button float=\"true\" pos=\"10,0,18,8\" disabledimage=\"half.png\" disabledbkcolor=\"0xFF0000FF\" enabled=\"false\"/>"
      L"<Button float=\"true\" pos=\"20,0,28,8\" normalimage=\"half.png\"/>");
  // Without disabledbkcolor, a disabled button is filled with 0xFFF5F5F5 under its disabled image.
  EXPECT_EQ(picture.At(1, 1), kRed);
  EXPECT_EQ(picture.At(6, 1), 0xFFF5F5F5u);  // beneath the transparent half
  EXPECT_EQ(picture.At(16, 1), kBlue);
  EXPECT_EQ(picture.At(26, 1), 0u);  // enabled: no fill
}

class ProgressFill : public Render {
 protected:
  // The bar starts at y 312 and is 5 high by default. The 10×22 blue fill image is stretched over
  // the filled part.
  Picture PaintBar(const std::wstring& attributes, int width = 600, int height = 5) {
    WriteSkinFile("fill.png", skintest::SolidPng(10, 22, kBlue));
    std::wstring pos = L"0,312," + std::to_wstring(width) + L"," + std::to_wstring(312 + height);
    return PaintLayout(L"<Progress name=\"p\" float=\"true\" pos=\"" + pos +
                       L"\" foreimage=\"fill.png\" bkimage=\"progress_bk.png\" " + attributes + L"/>");
  }
  // Counts the blue pixels on row 314, inside the bar, from x 0 to the first pixel that is not
  // blue.
  int FilledWidth(const Picture& picture) {
    int x = 0;
    while (x < picture.width && picture.At(x, 314) == kBlue) ++x;
    return x;
  }
};

TEST_F(ProgressFill, FillFollowsTheValue) {
  struct Case {
    const wchar_t* attributes;
    int filled;
  } cases[] = {
      {L"min=\"0\" max=\"100\" value=\"50\"", 300},
      {L"min=\"0\" max=\"100\" value=\"0\"", 0},
      {L"min=\"0\" max=\"100\" value=\"150\"", 600},
      {L"min=\"0\" max=\"100\" value=\"-5\"", 0},
      {L"min=\"0\" max=\"0\" value=\"50\"", 600},  // max not above min: max is min + 1
      {L"min=\"10\" max=\"10\" value=\"10\"", 0},
      {L"min=\"50\" max=\"150\" value=\"100\"", 300},
      {L"value=\"33\"", 198},
  };
  for (const Case& c : cases) {
    Picture picture = PaintBar(c.attributes);
    EXPECT_EQ(FilledWidth(picture), c.filled) << platform::ToUtf8(c.attributes);
  }
  // progress_bk.png is never written, so the bar forgets it after the failed load.
  EXPECT_EQ(static_cast<skin::CProgressUI*>(Find(L"p"))->GetBkImage(), L"");  // missing: forgotten
}

TEST_F(ProgressFill, VerticalFillRisesFromTheBottom) {
  // The bar is 10×100. A value of 25 of the 0-100 range fills 25 rows from the bottom: rows 75 to
  // 99.
  Picture picture = PaintBar(L"hor=\"false\" value=\"25\"", 10, 100);
  EXPECT_NE(picture.At(5, 312 + 74), kBlue);
  EXPECT_EQ(picture.At(5, 312 + 75), kBlue);
  EXPECT_EQ(picture.At(5, 312 + 99), kBlue);
}

TEST_F(ProgressFill, UnstretchedFillShowsTheMatchingSliceOfTheImage) {
  // The ramp's blue channel equals its column, so a pixel's blue tells which image column was
  // drawn there.
  WriteSkinFile("ramp.png", skintest::MakePng(200, 5, [](int x, int) { return 0xFF000000u | static_cast<uint32_t>(x); }));
  Picture stretched = PaintLayout(
      L"<Progress float=\"true\" pos=\"0,0,200,5\" foreimage=\"ramp.png\" value=\"50\"/>"
      L"<Progress float=\"true\" pos=\"0,10,200,15\" foreimage=\"ramp.png\" value=\"50\" isstretchfore=\"false\"/>");
  // Stretched, the whole 200-column image is squeezed into the 100 filled pixels, so x 99 shows a
  // column near 198.
  EXPECT_GE(stretched.At(99, 2) & 0xFF, 190u);  // the whole image squeezed into 100 pixels
  // Unstretched, column x shows image column x, so x 99 has blue 99.
  EXPECT_EQ(stretched.At(99, 12) & 0xFF, 99u);   // the first 100 columns as they are
  EXPECT_EQ(stretched.At(100, 12), 0u);
}

TEST_F(Render, ChineseTextIsReallyDrawn) {
  Picture picture = PaintLayout(
      L"<Label float=\"true\" pos=\"0,0,200,40\" text=\"中\" align=\"center\" textcolor=\"#FFFFFF\"/>"
      L"<Label float=\"true\" pos=\"0,50,200,90\" text=\"国\" align=\"center\" textcolor=\"#FFFFFF\"/>"
      L"<Label float=\"true\" pos=\"0,100,200,140\" text=\"安装环境检测中\" align=\"center\" textcolor=\"#FFFFFF\"/>",
      L"bkcolor=\"0xFF000000\"");
  // Two different characters give two different pictures: no font draws them as the same box.
  Rect first = Ink(picture, {0, 0, 200, 40}, 0xFF000000);
  Rect second = Ink(picture, {0, 50, 200, 90}, 0xFF000000);
  ASSERT_FALSE(first.IsEmpty());
  ASSERT_FALSE(second.IsEmpty());
  int differences = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 200; ++x) differences += picture.At(x, y) != picture.At(x, y + 50);
  }
  // More than 20 differing pixels between the two 200×40 labels, compared row by row, 50 pixels
  // apart.
  EXPECT_GT(differences, 20);
  // White text: some pixels are fully white.
  EXPECT_GT(CountDifferent(picture, {0, 100, 200, 140}, 0xFF000000), 200);
  bool white = false;
  for (int y = 100; y < 140; ++y) {
    for (int x = 0; x < 200; ++x) white |= picture.At(x, y) == 0xFFFFFFFF;
  }
  EXPECT_TRUE(white);
}

TEST(Fonts, MissingFaceAndMissingCharactersFallBackToTheCjkFace) {
  platform::FontDescription layoutFace;
  layoutFace.face = L"微软雅黑";  // what every layout asks for; no Linux machine has it
  layoutFace.height = 18;
  auto font = platform::Font::Create(layoutFace);
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(font->UsesFallbackFor(U'中'));  // the face it fell back to has the characters
  // Seven characters must come to more than 84 pixels, 12 each at height 18, so they are measured
  // with real glyphs.
  EXPECT_GT(font->MeasureText(L"安装环境检测中"), 7 * 12);

  platform::FontDescription latin;
  latin.face = L"DejaVu Sans";
  latin.height = 18;
  auto dejavu = platform::Font::Create(latin);
  ASSERT_NE(dejavu, nullptr);
  EXPECT_EQ(dejavu->FamilyName(), "DejaVu Sans");
  EXPECT_FALSE(dejavu->UsesFallbackFor(U'A'));
  // DejaVu Sans covers 'A' itself but needs the fallback for 中.
  EXPECT_TRUE(dejavu->UsesFallbackFor(U'中'));
}

TEST_F(Render, AlignmentPlacesTheText) {
  Picture picture = PaintLayout(
      L"<Button float=\"true\" pos=\"0,0,300,40\" text=\"同意\"/>"
      L"<Button float=\"true\" pos=\"0,50,300,90\" text=\"同意\" align=\"left\"/>"
      L"<Label float=\"true\" pos=\"0,100,300,140\" text=\"同意\" align=\"right bottom\"/>"
      L"<Label float=\"true\" pos=\"0,150,300,190\" text=\"同意\" textpadding=\"20,0,0,0\"/>",
      L"bkcolor=\"0xFFFFFFFF\"");
  Rect centred = Ink(picture, {0, 0, 300, 40}, 0xFFFFFFFF);
  Rect left = Ink(picture, {0, 50, 300, 90}, 0xFFFFFFFF);
  Rect rightBottom = Ink(picture, {0, 100, 300, 140}, 0xFFFFFFFF);
  Rect padded = Ink(picture, {0, 150, 300, 190}, 0xFFFFFFFF);
  // The midpoint of the ink bounds stands for the text's centre. The tolerances allow for glyph
  // side bearings.
  EXPECT_NEAR((centred.left + centred.right) / 2, 150, 3);
  EXPECT_NEAR((centred.top + centred.bottom) / 2, 20, 4);
  EXPECT_LT(left.left, 4);
  EXPECT_NEAR((left.top + left.bottom) / 2 - 50, 20, 4);  // still vertically centred
  EXPECT_GT(rightBottom.right, 294);
  EXPECT_GT(rightBottom.bottom, 130);
  // textpadding 20 on the left moves the left-aligned text to start between 20 and 23.
  EXPECT_GE(padded.left, 20);
  EXPECT_LT(padded.left, 24);
}

TEST_F(Render, EllipsisCutsTextThatIsTooWide) {
  Picture picture = PaintLayout(
      L"<Label float=\"true\" pos=\"0,0,60,20\" text=\"D:\\Program Files\\vivivadazeduz\" endellipsis=\"true\"/>"
      L"<Label float=\"true\" pos=\"0,30,60,50\" text=\"D:\\Program Files\\vivivadazeduz\"/>"
      L"<Label float=\"true\" pos=\"0,60,600,80\" text=\"...\"/>",
      L"bkcolor=\"0xFFFFFFFF\"");
  Rect cut = Ink(picture, {0, 0, 60, 20}, 0xFFFFFFFF);
  Rect dots = Ink(picture, {0, 60, 600, 80}, 0xFFFFFFFF);
  // The cut text ends with the same three dots as a label that shows only "...".
  int dotsWidth = dots.right - dots.left;
  for (int y = 0; y < 20; ++y) {
    for (int dx = 0; dx < dotsWidth; ++dx) {
      EXPECT_EQ(picture.At(cut.right - dotsWidth + dx, y), picture.At(dots.left + dx, 60 + y));
    }
  }
  // The cut text, dots included, stays within the 60-pixel label.
  EXPECT_LE(cut.right, 60);
}

TEST_F(Render, BordersIgnoreAlphaAndFollowRoundCorners) {
  Picture picture = PaintLayout(
      L"<Control float=\"true\" pos=\"0,0,20,20\" bordersize=\"1\" bordercolor=\"#515151\"/>"
      L"<Control float=\"true\" pos=\"30,0,50,20\" bordersize=\"1,2,3,4\" bordercolor=\"0xFF0000FF\"/>"
      L"<Control float=\"true\" pos=\"60,0,100,40\" bkcolor=\"0xFFFF0000\" borderround=\"16,16\"/>"
      L"<Control float=\"true\" pos=\"110,0,150,40\" bordersize=\"2\" bordercolor=\"0xFF00FF00\" borderround=\"16,16\"/>");
  // #515151 has no alpha byte, yet the border is drawn opaque, unlike a six-digit fill.
  EXPECT_EQ(picture.At(0, 10), 0xFF515151u);
  EXPECT_EQ(picture.At(19, 19), 0xFF515151u);
  EXPECT_EQ(picture.At(1, 10), 0u);
  // bordersize 1,2,3,4 is left, top, right, bottom. On x 30-49, y 0-19, that colours x 30, y 0-1,
  // x 47-49 and y 16-19.
  EXPECT_EQ(picture.At(30, 10), kBlue);   // left 1
  EXPECT_EQ(picture.At(31, 10), 0u);
  EXPECT_EQ(picture.At(40, 1), kBlue);    // top 2
  EXPECT_EQ(picture.At(47, 10), kBlue);   // right 3
  EXPECT_EQ(picture.At(40, 16), kBlue);   // bottom 4
  EXPECT_EQ(picture.At(40, 15), 0u);
  // borderround 16,16 clips the fill outside the rounded corner.
  EXPECT_EQ(picture.At(60, 0), 0u);       // corner cut off
  EXPECT_EQ(picture.At(80, 20), kRed);
  EXPECT_EQ(picture.At(80, 0), kRed);     // edges are straight between the corners
  EXPECT_EQ(picture.At(110, 0), 0u);
  // The rounded border is drawn along the top edge while the inside stays empty.
  EXPECT_EQ(picture.At(130, 0), kGreen);
  EXPECT_EQ(picture.At(130, 20), 0u);
}

TEST_F(Render, ChangingOneBorderWidthRepaintsTheControl) {
  const struct {
    const wchar_t* attribute;
    int x, y;
  } sides[] = {{L"leftbordersize", 10, 20}, {L"topbordersize", 20, 10},
               {L"rightbordersize", 29, 20}, {L"bottombordersize", 20, 29}};
  for (const auto& side : sides) {
    Picture picture = PaintLayout(
        L"<Control name=\"c\" float=\"true\" pos=\"10,10,30,30\" bordercolor=\"0xFF0000FF\"/>");
    ASSERT_EQ(picture.At(side.x, side.y), 0u);
    // Drops the dirty area left by the build, so the area taken after SetAttribute is only what
    // the change invalidated.
    window_.TakeDirty();
    Find(L"c")->SetAttribute(side.attribute, L"2");
    // Painting only that area over the old picture shows the change invalidated the border's side.
    host_.Paint(picture, window_.TakeDirty());  // what the window repaints after the change
    EXPECT_EQ(picture.At(side.x, side.y), kBlue) << platform::ToUtf8(side.attribute);
  }
}

class ButtonStates : public Render {
 protected:
  Picture PaintButton(const std::wstring& attributes) {
    return PaintLayout(L"<Button name=\"b\" float=\"true\" pos=\"10,10,30,30\" " + attributes + L"/>");
  }
};

TEST_F(ButtonStates, PointerAndPressChooseTheStateImage) {
  Picture picture = PaintButton(L"normalimage=\"red.png\" hotimage=\"green.png\" pushedimage=\"blue.png\"");
  EXPECT_EQ(picture.At(20, 20), kRed);
  host_.OnMouseMove({20, 20});
  EXPECT_EQ(Paint().At(20, 20), kGreen);
  host_.OnLButtonDown({20, 20});
  EXPECT_EQ(Paint().At(20, 20), kBlue);
  // Only once the pointer returns over the button while still held does it show pushed again.
  host_.OnMouseMove({50, 50});  // still held, pointer outside: neither pushed nor hot
  EXPECT_EQ(Paint().At(20, 20), kRed);
  host_.OnMouseMove({21, 21});
  EXPECT_EQ(Paint().At(20, 20), kBlue);
  host_.OnLButtonUp({21, 21});
  EXPECT_EQ(Paint().At(20, 20), kGreen);
  // With hot and pushed cleared and no disabledimage, the normal image shows.
  Find(L"b")->SetEnabled(false);  // disabling clears hot and pushed
  EXPECT_EQ(Paint().At(20, 20), kRed);
  EXPECT_FALSE(static_cast<skin::CButtonUI*>(Find(L"b"))->IsHot());
}

TEST_F(ButtonStates, StateWithoutImagesFallsBackAsTheTableSays) {
  Picture missingHot = PaintButton(L"normalimage=\"red.png\" hotimage=\"nope.png\"");
  host_.OnMouseMove({20, 20});
  EXPECT_EQ(Paint().At(20, 20), kRed);  // the missing hot image is forgotten, normal shows
  // Each PaintButton builds a fresh layout, so the pointer is moved again to make the new button
  // hot.
  Picture hotFill = PaintButton(L"normalimage=\"red.png\" hotbkcolor=\"0xFF00FF00\" foreimage=\"half.png\"");
  host_.OnMouseMove({20, 20});
  Picture hot = Paint();
  EXPECT_EQ(hot.At(29, 29), kGreen);  // the fill and nothing more: no fore image without hotforeimage
  EXPECT_EQ(hot.At(11, 11), kGreen);
  Picture pushedFore = PaintButton(L"normalimage=\"red.png\" pushedforeimage=\"half.png\" pushfloat=\"true\"");
  host_.OnLButtonDown({20, 20});
  Picture pushed = Paint();
  // pushfloat shifts the pushed fore image one pixel right and down. The stretched red half moves
  // from x 10-19 to 11-20, leaving 10,10 empty.
  EXPECT_EQ(pushed.At(10, 10), 0u);  // pushed fore image alone, one pixel right and down
  EXPECT_EQ(pushed.At(11, 11), kRed);
  EXPECT_EQ(pushed.At(25, 25), 0u);
}

TEST_F(ButtonStates, DisabledImageThenForeImage) {
  Picture picture = PaintButton(L"normalimage=\"red.png\" disabledimage=\"blue.png\" foreimage=\"half.png\" enabled=\"false\"");
  // The disabled image fills the button, then the fore image's red left half is drawn over it.
  EXPECT_EQ(picture.At(12, 20), kRed);   // fore image's red half over the disabled image
  EXPECT_EQ(picture.At(28, 20), kBlue);
}

TEST_F(ButtonStates, DisabledForeImageStandsInAtOnceForAMissingDisabledImage) {
  Picture picture = PaintButton(
      L"normalimage=\"blue.png\" disabledimage=\"nope.png\" disabledforeimage=\"red.png\" enabled=\"false\"");
  EXPECT_EQ(picture.At(20, 20), kRed);  // already in the first paint, not the normal image
  EXPECT_EQ(static_cast<skin::CButtonUI*>(Find(L"b"))->GetNormalImage(), L"blue.png");
  EXPECT_EQ(Paint().At(20, 20), kRed);
}

TEST_F(ButtonStates, ClickNotifiesAndOptionTogglesItsImage) {
  struct Recorder : skin::INotifyUI {
    std::vector<std::wstring> seen;
    void Notify(skin::SkinNotification& n) override { seen.push_back(n.type + L":" + n.sender->GetName()); }
  } recorder;
  PaintLayout(L"<Option name=\"opt\" float=\"true\" pos=\"10,10,26,26\" normalimage=\"red.png\" selectedimage=\"green.png\"/>"
              L"<Button name=\"off\" float=\"true\" pos=\"40,10,60,30\" enabled=\"false\"/>");
  host_.AddNotifier(&recorder);
  host_.OnLButtonDown({15, 15});
  host_.OnLButtonUp({15, 15});
  EXPECT_EQ(Paint().At(15, 15), kGreen);
  host_.OnLButtonDown({45, 15});
  host_.OnLButtonUp({45, 15});  // a disabled button ignores the click
  // The press gives setfocus, the release gives click and then selectchanged. The disabled button
  // adds nothing.
  std::vector<std::wstring> expected = {L"setfocus:opt", L"click:opt", L"selectchanged:opt"};
  EXPECT_EQ(recorder.seen, expected);
  EXPECT_TRUE(static_cast<skin::COptionUI*>(Find(L"opt"))->IsSelected());
  host_.OnLButtonDown({15, 15});
  host_.OnLButtonUp({15, 15});
  // A second click on a selected option clears it again.
  EXPECT_FALSE(static_cast<skin::COptionUI*>(Find(L"opt"))->IsSelected());
  host_.RemoveNotifier(&recorder);
}

TEST_F(Render, EditShowsTipPasswordAndText) {
  Picture picture = PaintLayout(
      L"<Edit float=\"true\" pos=\"0,0,200,30\" tipvalue=\"请输入\" textcolor=\"0xFF000000\"/>"
      L"<Edit float=\"true\" pos=\"0,40,200,70\" text=\"abc\" password=\"true\" textcolor=\"0xFF000000\"/>"
      L"<Edit float=\"true\" pos=\"0,80,200,110\" text=\"***\" textcolor=\"0xFF000000\"/>"
      L"<Edit float=\"true\" pos=\"0,120,200,150\" text=\"请输入\" tipvalue=\"请输入\" tipvaluecolor=\"0xFF00FF00\"/>");
  EXPECT_EQ(picture.At(199, 1), 0xFFFFFFFFu);  // an edit's background is white by default
  // The tip is drawn in its light grey: ink, but nothing darker than 0xBAC0C5 over white.
  EXPECT_GT(CountDifferent(picture, {0, 0, 200, 30}, 0xFFFFFFFF), 20);
  for (int y = 0; y < 30; ++y) {
    // 0xB9 leaves one step under the red channel 0xBA of the tip grey, so only text darker than
    // the tip would fail.
    for (int x = 0; x < 200; ++x) ASSERT_GE((picture.At(x, y) >> 16) & 0xFF, 0xB9u);
  }
  for (int y = 0; y < 30; ++y) {
    // A three-letter password is drawn exactly like the text "***", one mask character per letter.
    for (int x = 0; x < 200; ++x) ASSERT_EQ(picture.At(x, 40 + y), picture.At(x, 80 + y));
  }
  Rect tip = Ink(picture, {0, 120, 200, 150}, 0xFFFFFFFF);
  EXPECT_GE(tip.left, 4);  // text padding 4,3,4,3
  bool green = false;
  for (int y = 120; y < 150; ++y) {
    for (int x = 0; x < 200; ++x) {
      uint32_t p = picture.At(x, y);
      green |= ((p >> 8) & 0xFF) == 0xFF && ((p >> 16) & 0xFF) < 0x80;
    }
  }
  // A bright green pixel with little red can only come from tipvaluecolor, since this edit sets no
  // textcolor.
  EXPECT_TRUE(green);  // text equal to the tip shows as the tip
}

TEST_F(Render, AnimationPaintsItsFrameStretchedAndNothingElse) {
  WriteSkinFile("still.png", skintest::SolidPng(16, 16, kBlue));
  Picture picture = PaintLayout(
      L"<GifAnim name=\"a\" float=\"true\" pos=\"0,0,40,40\" bkimage=\"still.png\" bkcolor=\"0xFFFF0000\" bordersize=\"2\" bordercolor=\"0xFF00FF00\"/>"
      L"<GifAnim name=\"b\" float=\"true\" pos=\"100,100,0,0\" bkimage=\"still.png\" autosize=\"true\"/>");
  // The 40×40 control shows only the stretched still frame, with neither its red fill nor its
  // green border around it.
  EXPECT_EQ(picture.At(0, 0), kBlue);
  EXPECT_EQ(picture.At(39, 39), kBlue);
  // autosize replaces the zero right and bottom with the image's 16×16 size: 100,100 to 116,116.
  EXPECT_EQ(Find(L"b")->GetPos(), (Rect{100, 100, 116, 116}));
  EXPECT_EQ(picture.At(115, 115), kBlue);
  EXPECT_TRUE(window_.Timers().empty());  // a still image starts no timer
}

TEST_F(Render, RepaintOfAnAreaStartsFromAClearBackground) {
  Picture picture = PaintLayout(L"<Label name=\"l\" float=\"true\" pos=\"0,0,100,30\" text=\"安装\" textcolor=\"0xFFFFFFFF\"/>");
  Picture again = picture;
  // Each repaint of the area redraws it from a clear background, so five repaints give the same
  // pixels as one.
  for (int i = 0; i < 5; ++i) host_.Paint(again, {0, 0, 100, 30});
  EXPECT_EQ(picture.pixels, again.pixels);  // translucent text does not pile up
}

}  // namespace
