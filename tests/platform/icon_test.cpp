// Icon groups as .ico resources: best-fit lookup, decoding, scaling and the bitmaps read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/TempMachine.h"
#include "platform/drawing/Icon.h"
#include "platform/system/Resource.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v, low byte first (little-endian).
void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
// Writes v as 32-bit little-endian: the low half goes out first through Put16.
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A DIB icon image: `pixels` holds one value per pixel, top row first (a palette index below 24
// bits per pixel, else 0xAARRGGBB); `transparent` marks mask bits.
Bytes Dib(int w, int h, int bits, const std::vector<uint32_t>& palette, const std::vector<uint32_t>& pixels,
          const std::vector<bool>& transparent) {
  Bytes b;
  // A 40-byte bitmap header. The height is doubled because an icon DIB stacks the colour rows and
  // the AND-mask rows.
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(w));
  Put32(b, static_cast<uint32_t>(h * 2));
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(bits));
  for (int i = 0; i < 4; ++i) Put32(b, 0);  // no compression, sizes and resolutions left open
  // Colours used is set to the palette size and colours important to 0. Each palette entry is a
  // 4-byte little-endian value.
  Put32(b, static_cast<uint32_t>(palette.size()));
  Put32(b, 0);
  for (uint32_t c : palette) Put32(b, c);
  // Each row is padded to a multiple of 4 bytes. For example, w=4 at 1 bit gives 4 bytes, w=4 at
  // 24 bits gives 12, and w=16 at 32 bits gives 64.
  size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
  // DIB rows are stored bottom-up, so the last row of pixels is written first.
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(stride, 0);
    for (int x = 0; x < w; ++x) {
      uint32_t v = pixels[static_cast<size_t>(y) * w + x];
      if (bits == 32) {
        // 32-bit pixels go out as B, G, R, A, which are the bytes of 0xAARRGGBB low first. The
        // 24-bit case below drops the A byte.
        for (int k = 0; k < 4; ++k) row[x * 4 + k] = static_cast<uint8_t>(v >> (8 * k));
      } else if (bits == 24) {
        for (int k = 0; k < 3; ++k) row[x * 3 + k] = static_cast<uint8_t>(v >> (8 * k));
      } else {
        int perByte = 8 / bits;
        // Paletted pixels fill each byte from its high bits. At 4 bits, x=0 shifts by 4 into the
        // high nibble and x=1 shifts by 0; at 1 bit, x=0 lands in bit 7.
        row[x / perByte] |= static_cast<uint8_t>(v << (8 - bits * (x % perByte + 1)));
      }
    }
    b.insert(b.end(), row.begin(), row.end());
  }
  // The mask has 1 bit per pixel, with rows padded to 4 bytes: w=4 or w=16 gives 4 bytes per row,
  // and w=48 gives 8.
  size_t maskStride = ((static_cast<size_t>(w) + 31) / 32) * 4;
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(maskStride, 0);
    for (int x = 0; x < w; ++x)
      if (transparent[static_cast<size_t>(y) * w + x]) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

// One image of an icon file: its square size, bits per pixel and DIB bytes, as the icon
// directory names it.
struct IconImageEntry {
  int size;
  int bits;
  Bytes dib;
};

// Writes a 6-byte header (reserved 0, type 1, image count) and then one 16-byte directory entry
// per image. The image data follows the directory, so the first offset is 6 + 16n: one image
// starts at 22.
Bytes Ico(const std::vector<IconImageEntry>& images) {
  Bytes b;
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(images.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const auto& image : images) {
    // Width and height take one byte each, followed by a colour count of 0 and a reserved byte of
    // 0. Sizes must therefore stay below 256.
    b.push_back(static_cast<uint8_t>(image.size));
    b.push_back(static_cast<uint8_t>(image.size));
    b.push_back(0);
    b.push_back(0);
    Put16(b, 1);
    Put16(b, static_cast<uint32_t>(image.bits));
    Put32(b, static_cast<uint32_t>(image.dib.size()));
    // Offsets run on from each other, so the images lie back to back in the order given.
    Put32(b, offset);
    offset += static_cast<uint32_t>(image.dib.size());
  }
  for (const auto& image : images) b.insert(b.end(), image.dib.begin(), image.dib.end());
  return b;
}

Bytes Solid(int size, int bits, uint32_t argb) {
  // Paletted images paint every pixel with index 1. True-colour images put argb straight into each
  // pixel. No pixel is masked.
  std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, bits >= 24 ? argb : 1);
  std::vector<uint32_t> palette;
  // The comma operator sizes the palette to 2^bits zero entries and then sets entry 1 to argb
  // without its alpha. At 4 bits that is 16 entries.
  if (bits < 24) palette = std::vector<uint32_t>(1u << bits, 0), palette[1] = argb & 0xFFFFFF;
  return Dib(size, size, bits, palette, pixels, std::vector<bool>(pixels.size(), false));
}

// What ImageMagick makes of three pictures: 48 (red over blue, bottom-right corner clear),
// 32 (green) and 16 (blue), each 32 bits per pixel.
Bytes ImageMagickGroup(const std::string& folder) {
  // Needs ImageMagick's convert on the PATH. The pictures go into the icon in the order a, b, c,
  // which gives ids 1, 2 and 3 for sizes 48, 32 and 16.
  std::string ico = folder + "/group.ico";
  std::string command =
      "cd '" + folder + "' && "
      "convert -size 48x48 xc:blue -fill red -draw 'rectangle 0,0 47,23' -alpha set -fill none -draw 'matte 47,47 point' a.png && "
      "convert -size 32x32 xc:lime -alpha set -fill none -draw 'matte 0,0 point' b.png && "
      "convert -size 16x16 xc:blue -alpha set -fill none -draw 'matte 0,0 point' c.png && "
      "convert a.png b.png c.png '" + ico + "'";
  // EXPECT, not ASSERT: a failed command is reported, but the file is still read, and it may then
  // be missing.
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::string bytes = qvtest::ReadHostFile(ico);
  return Bytes(bytes.begin(), bytes.end());
}

platform::ResourceEntry Entry(const Bytes& bytes) {
  // The entry holds begin and end pointers into bytes, so the vector must outlive the entry and
  // must not be resized while the entry is used.
  return {"ICONGROUP", 106, bytes.data(), bytes.data() + bytes.size()};
}

// Reads a 32-bit pixel from row y, with rows widthBytes apart, and puts its B, G, R, A bytes back
// together as 0xAARRGGBB. The scaling test finds the top of the picture at small y, so rows read
// back top first.
uint32_t PixelAt(const platform::Bitmap& b, int x, int y) {
  const uint8_t* p = b.bits.data() + static_cast<size_t>(y) * b.info.widthBytes + x * 4;
  return static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
}

// Takes bit 7 - x%8 of the row's byte. In the tests, 1 marks a transparent pixel.
bool MaskAt(const platform::Bitmap& m, int x, int y) {
  return (m.bits[static_cast<size_t>(y) * m.info.widthBytes + x / 8] >> (7 - x % 8)) & 1;
}

TEST(IconTest, LookupPicksTheNearestSizePreferringTheLargerImage) {
  qvtest::TempMachine machine;
  Bytes group = ImageMagickGroup(machine.Folder());
  platform::ResourceEntry entry = Entry(group);
  struct {
    int request;
    int id;  // 1: 48, 2: 32, 3: 16
  } cases[] = {{64, 1}, {48, 1}, {40, 1}, {33, 2}, {32, 2}, {24, 2}, {20, 3}, {16, 3}, {8, 3}};
  for (auto c : cases)
    EXPECT_EQ(platform::LookupIconIdFromDirectoryEx(&entry, true, c.request, c.request, 0), c.id) << c.request;
}

TEST(IconTest, LookupPrefersTheDisplayDepthAmongImagesOfOneSize) {
  // All three images are 32 pixels, so size cannot decide. The 32-bit image, second in the
  // directory, must win over the 8-bit and 4-bit ones.
  Bytes group = Ico({{32, 8, Solid(32, 8, 0xFF0000)}, {32, 32, Solid(32, 32, 0xFF00FF00)}, {32, 4, Solid(32, 4, 0xFF)}});
  platform::ResourceEntry entry = Entry(group);
  EXPECT_EQ(platform::LookupIconIdFromDirectoryEx(&entry, true, 32, 32, 0), 2);
}

TEST(IconTest, IconIsScaledToTheRequestedSizeWithItsTransparency) {
  qvtest::TempMachine machine;
  Bytes group = ImageMagickGroup(machine.Folder());
  platform::ResourceEntry entry = Entry(group);
  // Id 1 is the 48-pixel image, which is scaled up to 64 below.
  platform::IconImage image = platform::FindIconImage(&entry, 1);
  ASSERT_GT(image.size, 0u);

  auto icon = platform::CreateIconFromResourceEx(image.data, image.size, true, 0x00030000, 64, 64, 0);
  ASSERT_TRUE(icon);
  platform::IconInfo info;
  ASSERT_TRUE(platform::GetIconInfo(*icon, info));
  platform::BitmapInfo colour = platform::GetObject(info.colour), mask = platform::GetObject(info.mask);
  EXPECT_EQ(colour.width, 64);
  EXPECT_EQ(colour.height, 64);
  // Rows are 64 × 4 = 256 bytes of colour and 64 / 8 = 8 bytes of mask.
  EXPECT_EQ(colour.widthBytes, 256);
  EXPECT_EQ(colour.bitsPerPixel, 32);
  EXPECT_EQ(colour.planes, 1);
  EXPECT_EQ(mask.width, 64);
  EXPECT_EQ(mask.widthBytes, 8);
  EXPECT_EQ(mask.bitsPerPixel, 1);

  EXPECT_EQ(PixelAt(info.colour, 10, 5), 0xFFFF0000u);   // red top half
  EXPECT_EQ(PixelAt(info.colour, 10, 58), 0xFF0000FFu);  // blue bottom half
  EXPECT_FALSE(MaskAt(info.mask, 10, 5));
  EXPECT_EQ(PixelAt(info.colour, 63, 63) >> 24, 0u);     // the clear corner stays clear
  // The source's clear pixel at 47,47 maps to 63,63 after scaling from 48 to 64, and it is marked
  // in the mask as well as having zero alpha.
  EXPECT_TRUE(MaskAt(info.mask, 63, 63));
}

TEST(IconTest, PalettedAndTrueColourImagesDecodeThroughTheirMasks) {
  const std::vector<uint32_t> palette16 = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0, 0,
                                           0,        0,        0,        0,        0,        0,        0, 0};
  // Pixel 3 (x=3, y=0) is the only masked one in the 4×2 image. It must read back as 0 in colour
  // and as set in the mask at every depth.
  std::vector<bool> transparent = {false, false, false, true, false, false, false, false};
  struct Case {
    int bits;
    std::vector<uint32_t> palette;
    std::vector<uint32_t> pixels;
  } cases[] = {
      {1, {0x000000, 0xFFFFFF}, {1, 0, 1, 1, 0, 1, 0, 0}},
      {4, palette16, {1, 2, 3, 4, 5, 0, 1, 2}},
      {8, std::vector<uint32_t>(palette16.begin(), palette16.begin() + 6), {1, 2, 3, 4, 5, 0, 1, 2}},
      {24, {}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x000000, 0xFF0000, 0x00FF00}},
      {32, {}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x000000, 0xFF0000, 0x00FF00}},  // no alpha
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    Bytes dib = Dib(4, 2, c.bits, c.palette, c.pixels, transparent);
    // Both sizes are 0 here, and the pixels are read back at their 4×2 positions.
    auto icon = platform::CreateIconFromResourceEx(dib.data(), static_cast<uint32_t>(dib.size()), true,
                                                   0x00030000, 0, 0, 0);
    ASSERT_TRUE(icon);
    for (int i = 0; i < 8; ++i) {
      int x = i % 4, y = i / 4;
      // For example, at 4 bits pixel 0 holds index 1, palette16[1] is 0xFF0000, and the expected
      // colour is 0xFFFF0000. The 32-bit row has no alpha at all, yet its unmasked pixels still
      // read back fully opaque.
      uint32_t rgb = c.bits < 24 ? c.palette[c.pixels[i]] : c.pixels[i];
      uint32_t expected = transparent[i] ? 0u : 0xFF000000u | rgb;
      EXPECT_EQ(PixelAt(icon->Colour(), x, y), expected) << i;
      EXPECT_EQ(MaskAt(icon->Mask(), x, y), transparent[i]) << i;
    }
  }
}

TEST(IconTest, MalformedImagesAndGroupsAreRefused) {
  Bytes good = Solid(16, 32, 0xFF112233);
  // Overwrites a 16-bit little-endian value in a copy of the good image. In the 40-byte header,
  // offset 4 is the low half of the width, 14 the bits per pixel and 16 the compression.
  auto edited = [&](size_t at, uint32_t value) {
    Bytes b = good;
    b[at] = static_cast<uint8_t>(value), b[at + 1] = static_cast<uint8_t>(value >> 8);
    return b;
  };
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  png.resize(200, 0);
  // The palette has one entry, but the second pixel uses index 7.
  Bytes badIndex = Dib(2, 1, 8, {0xFF0000}, {0, 7}, {false, false});  // index past the palette
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"truncated header", Bytes(good.begin(), good.begin() + 20)},
      {"truncated rows", Bytes(good.begin(), good.begin() + 500)},
      {"zero width", edited(4, 0)},
      {"too wide", edited(4, 300)},
      {"seven bits per pixel", edited(14, 7)},
      {"compressed", edited(16, 1)},
      {"PNG image", png},
      {"palette index out of range", badIndex},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(platform::CreateIconFromResourceEx(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), true,
                                                    0x00030000, 64, 64, 0))
        << c.name;
  // The same good image is refused with version 0x00020000 and, in the next line, with the icon
  // flag false.
  EXPECT_FALSE(platform::CreateIconFromResourceEx(good.data(), static_cast<uint32_t>(good.size()), true, 0x00020000, 64, 64, 0));
  EXPECT_FALSE(platform::CreateIconFromResourceEx(good.data(), static_cast<uint32_t>(good.size()), false, 0x00030000, 64, 64, 0));

  Bytes group = Ico({{16, 32, good}});
  Bytes cursor = group;
  // Byte 2 is the directory's type field, changed from 1 (icon) to 2.
  cursor[2] = 2;
  Bytes outside = group;
  // Byte 18 is the low byte of the single image's offset, 22. Setting it to 255 makes 255 + 1128
  // run past the group's 1150 bytes.
  outside[18] = 0xFF;  // image offset past the end
  // A valid header with type 1 and a count of zero images.
  Bytes empty = {0, 0, 1, 0, 0, 0};
  for (const Bytes* bytes : {&cursor, &outside, &empty}) {
    platform::ResourceEntry entry = Entry(*bytes);
    // 0 means no image was found; FindIconImage signals the same with size 0.
    EXPECT_EQ(platform::LookupIconIdFromDirectoryEx(&entry, true, 64, 64, 0), 0);
    EXPECT_EQ(platform::FindIconImage(&entry, 1).size, 0u);
  }
  EXPECT_EQ(platform::LookupIconIdFromDirectoryEx(nullptr, true, 64, 64, 0), 0);
  platform::ResourceEntry entry = Entry(group);
  // Ids count from 1, so 0 and 2 are out of range for a group of one image.
  EXPECT_EQ(platform::FindIconImage(&entry, 0).size, 0u);
  EXPECT_EQ(platform::FindIconImage(&entry, 2).size, 0u);
}

TEST(IconTest, BitmapRowsAreEvenLikeTheSystemReportsThem) {
  struct {
    int width;
    uint16_t bits;
    int widthBytes;
  } cases[] = {{3, 16, 6}, {40, 1, 6}, {64, 1, 8}, {5, 32, 20}, {3, 4, 2}, {17, 8, 18}};
  for (auto c : cases) {
    platform::Bitmap b = platform::CreateBitmap(c.width, 2, 1, c.bits, nullptr);
    EXPECT_EQ(platform::GetObject(b).widthBytes, c.widthBytes) << c.width << "x" << c.bits;
    EXPECT_EQ(b.bits.size(), static_cast<size_t>(c.widthBytes) * 2);
  }
  uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  // The source supplies exactly 6 bytes per row for 2 rows.
  platform::Bitmap b = platform::CreateBitmap(3, 2, 1, 16, source);
  uint8_t out[20] = {};
  // GetBitmapBits copies as much as both the bitmap and the given count allow, and returns that
  // number: 12 with room for 20, and 5 when asked for 5.
  EXPECT_EQ(platform::GetBitmapBits(b, sizeof out, out), 12u);
  EXPECT_EQ(out[11], 12);
  EXPECT_EQ(platform::GetBitmapBits(b, 5, out), 5u);
}

}  // namespace
