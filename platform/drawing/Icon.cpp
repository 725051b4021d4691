/*
 * Turns an embedded .ico file into an icon: ReadGroup parses the directory,
 * LookupIconIdFromDirectoryEx picks an image id, FindIconImage returns that image's bytes, and
 * CreateIconFromResourceEx decodes the DIB into a float, straight-alpha image. That image is
 * scaled with a separable triangle filter in premultiplied space and written out as a 32-bit
 * colour bitmap plus a 1-bit mask. Each group call parses the directory again, so the calls share
 * no state. Failures set the last error and return 0, an empty image or nullopt.
 */
#include "platform/drawing/Icon.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/system/Error.h"
#include "platform/system/LittleEndian.h"

namespace platform {

namespace {

// The depth of every colour bitmap made here, and the depth that image selection prefers.
constexpr int kDisplayBits = 32;
// Upper bound for both decoded and requested sides.
constexpr int kMaxSide = 256;

// Rounds the row up to whole 16-bit words, in bytes. A width of 5 at 1 bit needs 5 bits, so 2
// bytes; a width of 3 at 32 bits gives 12 bytes. The 64-bit product keeps large widths from
// overflowing.
int32_t EvenRowBytes(int32_t width, int bitsPerPixel) {
  return static_cast<int32_t>(((static_cast<int64_t>(width) * bitsPerPixel + 15) / 16) * 2);
}

// One 16-byte directory entry; a stored width or height byte of 0 means 256.
struct GroupEntry {
  int width;
  int height;
  int bits;
  uint32_t size;
  uint32_t offset;
};

// The directory of an .ico file; nothing when the file is not one (or an entry's bytes lie
// outside it).
std::optional<std::vector<GroupEntry>> ReadGroup(const ResourceEntry* group) {
  if (!group || !group->begin || group->end < group->begin) return std::nullopt;
  const uint8_t* data = group->begin;
  size_t size = static_cast<size_t>(group->end - group->begin);
  // The 6-byte header must have reserved 0 and type 1 (icon); any other type is refused.
  if (size < 6 || ReadLe16(data) != 0 || ReadLe16(data + 2) != 1) return std::nullopt;
  size_t count = ReadLe16(data + 4);
  // The 16-byte entries follow the header. count comes from 16 bits, so 6 + count * 16 cannot
  // overflow size_t.
  if (count == 0 || 6 + count * 16 > size) return std::nullopt;
  std::vector<GroupEntry> entries;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = data + 6 + i * 16;
    GroupEntry entry{e[0] ? e[0] : 256, e[1] ? e[1] : 256, ReadLe16(e + 6), ReadLe32(e + 8),
                     ReadLe32(e + 12)};
    // Written as a subtraction so that offset + size cannot wrap past the end check.
    if (entry.offset > size || entry.size > size - entry.offset) return std::nullopt;
    // Some writers leave the depth at 0; the image's own header has it.
    if (entry.bits == 0 && entry.size >= 16 && ReadLe32(data + entry.offset) >= 40)
      entry.bits = ReadLe16(data + entry.offset + 14);
    entries.push_back(entry);
  }
  return entries;
}

struct Rgba {
  float r, g, b, a;  // premultiplied while scaling
};

// An icon image while it is scaled: float channels, straight alpha (not a window picture).
struct FloatImage {
  int width = 0;
  int height = 0;
  std::vector<Rgba> pixels;  // top row first, straight alpha
};

// Decodes a DIB icon image: header, palette, colour rows and mask rows, bottom row first.
std::optional<FloatImage> DecodeImage(const uint8_t* data, uint32_t size) {
  // A DIB header is at least 40 bytes.
  if (!data || size < 40) return std::nullopt;
  uint32_t headerSize = ReadLe32(data);
  if (headerSize < 40 || headerSize > size) return std::nullopt;
  auto width = static_cast<int32_t>(ReadLe32(data + 4));
  // The stored height covers the colour rows and the mask rows together, hence the halving.
  auto doubled = static_cast<int32_t>(ReadLe32(data + 8));
  int bits = ReadLe16(data + 14);
  uint32_t compression = ReadLe32(data + 16);
  uint32_t coloursUsed = ReadLe32(data + 32);
  int height = doubled / 2;
  if (width <= 0 || width > kMaxSide || height <= 0 || height > kMaxSide || compression != 0)
    return std::nullopt;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;

  // The palette is coloursUsed entries when that is nonzero and smaller than the full table, else
  // 2^bits. A 4-bit image with coloursUsed 0 has 16 entries (64 bytes).
  size_t paletteCount = bits <= 8 ? (coloursUsed && coloursUsed < (1u << bits) ? coloursUsed : 1u << bits) : 0;
  size_t paletteAt = headerSize;
  size_t colourAt = paletteAt + paletteCount * 4;
  // Colour rows are padded to 32 bits: a width of 5 at 4 bits is 20 bits, so 4 bytes.
  size_t colourStride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  size_t maskAt = colourAt + colourStride * height;
  size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  // The colour rows must fit. A mask that does not fit is treated as absent, and no pixel is
  // masked.
  if (maskAt > size) return std::nullopt;
  bool hasMask = maskAt + maskStride * height <= size;

  FloatImage picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * height);
  std::vector<bool> masked(picture.pixels.size(), false);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    // The DIB stores the bottom row first; y counts from the top.
    const uint8_t* row = data + colourAt + colourStride * (height - 1 - y);
    const uint8_t* maskRow = hasMask ? data + maskAt + maskStride * (height - 1 - y) : nullptr;
    for (int x = 0; x < width; ++x) {
      uint8_t b, g, r, a = 255;
      if (bits == 32) {
        b = row[x * 4], g = row[x * 4 + 1], r = row[x * 4 + 2], a = row[x * 4 + 3];
        anyAlpha = anyAlpha || a != 0;
      } else if (bits == 24) {
        b = row[x * 3], g = row[x * 3 + 1], r = row[x * 3 + 2];
      } else {
        int perByte = 8 / bits;
        // Pixels sit high bits first. At 4 bits, x = 3 gives perByte 2 and shift 0, the low nibble
        // of byte 1.
        int shift = 8 - bits * (x % perByte + 1);
        size_t index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
        // One out-of-range palette index fails the whole image.
        if (index >= paletteCount) return std::nullopt;
        const uint8_t* colour = data + paletteAt + index * 4;
        b = colour[0], g = colour[1], r = colour[2];
      }
      size_t at = static_cast<size_t>(y) * width + x;
      picture.pixels[at] = {float(r), float(g), float(b), float(a)};
      // Mask bits are read most significant first; 1 means transparent.
      masked[at] = maskRow && ((maskRow[x / 8] >> (7 - x % 8)) & 1);
    }
  }
  // Only a 32-bit image with some alpha carries its own transparency; every other image is
  // drawn through its mask.
  if (!(bits == 32 && anyAlpha))
    for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i].a = masked[i] ? 0.f : 255.f;
  return picture;
}

// Weights of a triangle filter from `from` samples to `to`; it widens when shrinking so that
// every source pixel counts.
struct Tap {
  int index;
  float weight;
};

// Example, from 4 to 2: scale and radius are 2, and output 0 centres on 0.5. Samples -1..2 weigh
// 0.25, 0.75, 0.75, 0.25, normalised to 0.125, 0.375, 0.375, 0.125. Sample -1 is clamped to index
// 0. When enlarging, the radius stays 1, which is linear interpolation.
std::vector<std::vector<Tap>> Weights(int from, int to) {
  std::vector<std::vector<Tap>> all(to);
  float scale = static_cast<float>(from) / to;
  float radius = std::max(1.f, scale);
  for (int i = 0; i < to; ++i) {
    float centre = (i + 0.5f) * scale - 0.5f;
    int first = static_cast<int>(std::floor(centre - radius)) + 1;
    int last = static_cast<int>(std::ceil(centre + radius)) - 1;
    float total = 0;
    for (int s = first; s <= last; ++s) {
      float w = 1.f - std::fabs(s - centre) / radius;
      // Taps at the very edge of the radius add nothing and are dropped; total stays positive
      // because a tap near the centre always survives.
      if (w <= 0) continue;
      all[i].push_back({std::clamp(s, 0, from - 1), w});
      total += w;
    }
    for (Tap& tap : all[i]) tap.weight /= total;
  }
  return all;
}

FloatImage Scale(const FloatImage& source, int width, int height) {
  // An unchanged size is returned as it is, with no filtering.
  if (source.width == width && source.height == height) return source;
  // Colours are weighted by alpha before filtering, so a transparent pixel's colour cannot bleed
  // into its neighbours.
  auto premultiplied = source.pixels;
  for (Rgba& p : premultiplied) {
    float f = p.a / 255.f;
    p.r *= f, p.g *= f, p.b *= f;
  }
  auto across = Weights(source.width, width);
  auto down = Weights(source.height, height);
  // The horizontal pass fills a width × source-height buffer; the vertical pass then reads only
  // that buffer.
  std::vector<Rgba> wide(static_cast<size_t>(width) * source.height, Rgba{0, 0, 0, 0});
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < width; ++x) {
      Rgba sum{0, 0, 0, 0};
      for (const Tap& t : across[x]) {
        const Rgba& p = premultiplied[static_cast<size_t>(y) * source.width + t.index];
        sum.r += p.r * t.weight, sum.g += p.g * t.weight, sum.b += p.b * t.weight, sum.a += p.a * t.weight;
      }
      wide[static_cast<size_t>(y) * width + x] = sum;
    }
  FloatImage out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<size_t>(width) * height, Rgba{0, 0, 0, 0});
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      Rgba sum{0, 0, 0, 0};
      for (const Tap& t : down[y]) {
        const Rgba& p = wide[static_cast<size_t>(t.index) * width + x];
        sum.r += p.r * t.weight, sum.g += p.g * t.weight, sum.b += p.b * t.weight, sum.a += p.a * t.weight;
      }
      // Undoes the premultiplication. Alpha at or below 0.5 becomes fully transparent, so no
      // colour is divided by a near-zero alpha.
      if (sum.a > 0.5f) {
        float f = 255.f / sum.a;
        sum.r *= f, sum.g *= f, sum.b *= f;
      } else {
        sum = {0, 0, 0, 0};
      }
      out.pixels[static_cast<size_t>(y) * width + x] = sum;
    }
  return out;
}

// Rounds to the nearest integer and clamps it into 0..255.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

// Negative sides become 0. When bits is non-null, exactly widthBytes × height bytes are read from
// it.
Bitmap CreateBitmap(int32_t width, int32_t height, uint16_t planes, uint16_t bitsPerPixel,
                    const void* bits) {
  Bitmap bitmap;
  bitmap.info.width = std::max(width, 0);
  bitmap.info.height = std::max(height, 0);
  bitmap.info.planes = planes;
  bitmap.info.bitsPerPixel = bitsPerPixel;
  bitmap.info.widthBytes = EvenRowBytes(bitmap.info.width, static_cast<int>(planes) * bitsPerPixel);
  bitmap.bits.assign(static_cast<size_t>(bitmap.info.widthBytes) * bitmap.info.height, 0);
  if (bits && !bitmap.bits.empty()) std::memcpy(bitmap.bits.data(), bits, bitmap.bits.size());
  return bitmap;
}

BitmapInfo GetObject(const Bitmap& bitmap) { return bitmap.info; }

// Returns 0 whenever bits is null, whatever count is.
uint32_t GetBitmapBits(const Bitmap& bitmap, uint32_t count, void* bits) {
  auto n = static_cast<uint32_t>(std::min<size_t>(count, bitmap.bits.size()));
  if (bits && n) std::memcpy(bits, bitmap.bits.data(), n);
  return bits ? n : 0;
}

// Only the mask's size is checked; both bitmaps are stored as given.
std::optional<Icon> CreateIconIndirect(const IconInfo& info) {
  const Bitmap& mask = info.mask;
  if (mask.info.width <= 0 || mask.info.height <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  Icon icon;
  icon.colour_ = info.colour;
  icon.mask_ = info.mask;
  return icon;
}

Icon CopyIcon(const Icon& icon) { return icon; }

bool GetIconInfo(const Icon& icon, IconInfo& info) {
  info.isIcon = true;
  info.colour = icon.Colour();
  info.mask = icon.Mask();
  return true;
}

int LookupIconIdFromDirectoryEx(const ResourceEntry* group, bool icon, int width, int height,
                                uint32_t flags) {
  auto entries = ReadGroup(group);
  if (!icon || !entries) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Example: asking for 32×32 from 16×16 at 32 bits and 48×48 at 8 bits gives a distance of 32 for
  // each. The larger area then wins, so the 48×48 image is chosen before depth is looked at.
  int best = -1;
  long bestDistance = 0, bestArea = 0, bestDepth = 0;
  for (size_t i = 0; i < entries->size(); ++i) {
    const GroupEntry& e = (*entries)[i];
    long distance = std::labs(e.width - width) + std::labs(e.height - height);
    long area = static_cast<long>(e.width) * e.height;
    long depth = std::labs(e.bits - kDisplayBits);
    // Every test is strict, so on a full tie the earlier entry stays chosen.
    bool better = best < 0 || distance < bestDistance ||
                  (distance == bestDistance && area > bestArea) ||
                  (distance == bestDistance && area == bestArea && depth < bestDepth);
    if (!better) continue;
    best = static_cast<int>(i);
    bestDistance = distance, bestArea = area, bestDepth = depth;
  }
  // Turns the 0-based index into a 1-based id; a parsed group has at least one entry, so the
  // result is at least 1.
  return best + 1;
}

IconImage FindIconImage(const ResourceEntry* group, int id) {
  auto entries = ReadGroup(group);
  if (!entries || id < 1 || static_cast<size_t>(id) > entries->size()) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return {};
  }
  const GroupEntry& e = (*entries)[id - 1];
  // Points into the group's own bytes, so it is only usable while that storage lives.
  return {group->begin + e.offset, e.size};
}

std::optional<Icon> CreateIconFromResourceEx(const uint8_t* bits, uint32_t size, bool icon,
                                             uint32_t version, int width, int height,
                                             uint32_t flags) {
  // A cursor request (icon false) or any other version gives no picture, and fails like a
  // malformed image.
  auto picture = icon && version == 0x00030000 ? DecodeImage(bits, size) : std::nullopt;
  if (!picture || width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return std::nullopt;
  }
  // A requested side of 0 keeps the decoded image's side on that axis only.
  FloatImage scaled = Scale(*picture, width ? width : picture->width, height ? height : picture->height);

  IconInfo info;
  info.colour = CreateBitmap(scaled.width, scaled.height, 1, kDisplayBits, nullptr);
  info.mask = CreateBitmap(scaled.width, scaled.height, 1, 1, nullptr);
  for (int y = 0; y < scaled.height; ++y) {
    uint8_t* colourRow = info.colour.bits.data() + static_cast<size_t>(y) * info.colour.info.widthBytes;
    uint8_t* maskRow = info.mask.bits.data() + static_cast<size_t>(y) * info.mask.info.widthBytes;
    for (int x = 0; x < scaled.width; ++x) {
      const Rgba& p = scaled.pixels[static_cast<size_t>(y) * scaled.width + x];
      uint8_t alpha = Byte(p.a);
      // A fully transparent pixel stores zero colour and sets its mask bit (high bit first); every
      // other pixel keeps its straight colour and alpha.
      colourRow[x * 4] = alpha ? Byte(p.b) : 0;
      colourRow[x * 4 + 1] = alpha ? Byte(p.g) : 0;
      colourRow[x * 4 + 2] = alpha ? Byte(p.r) : 0;
      colourRow[x * 4 + 3] = alpha;
      if (alpha == 0) maskRow[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  // Scaled sides are at least 1, so the mask check in CreateIconIndirect passes.
  return CreateIconIndirect(info);
}

}  // namespace platform
