#include "skin/Image.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace skin {
namespace {

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Read32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// stb_image takes an int length; nothing the skin holds comes near that.
bool FitsStb(size_t size) { return size > 0 && size < static_cast<size_t>(std::numeric_limits<int>::max()); }

Image FromRgba(const uint8_t* rgba, int width, int height, uint32_t mask) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint8_t* p = rgba + i * 4;
    uint32_t pixel = PremultiplyRgba(p[0], p[1], p[2], p[3]);
    if (p[3] != 255) image.hasAlpha = true;
    if (mask != 0 && pixel == mask) {
      pixel = 0;
      image.hasAlpha = true;
    }
    image.pixels[i] = pixel;
  }
  return image;
}

// A DIB icon entry: BITMAPINFOHEADER with doubled height (XOR image above the AND mask).
std::optional<Image> DecodeIconDib(const uint8_t* p, size_t size) {
  if (size < 40 || Read32(p) < 40) return std::nullopt;
  int32_t width = static_cast<int32_t>(Read32(p + 4));
  int32_t height = static_cast<int32_t>(Read32(p + 8)) / 2;
  uint16_t bits = Read16(p + 14);
  uint32_t headerSize = Read32(p);
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024) return std::nullopt;
  if (bits != 32 && bits != 24 && bits != 8) return std::nullopt;
  uint32_t colors = bits == 8 ? (Read32(p + 32) ? Read32(p + 32) : 256) : 0;
  if (colors > 256) return std::nullopt;
  size_t palette = headerSize;
  size_t xorStart = palette + colors * 4;
  size_t xorStride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  size_t andStart = xorStart + xorStride * height;
  size_t andStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  if (andStart > size) return std::nullopt;
  bool haveMask = andStart + andStride * height <= size;

  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = p + xorStart + xorStride * (height - 1 - y);  // bottom-up
    for (int x = 0; x < width; ++x) {
      uint8_t r, g, b, a = 255;
      if (bits == 32) {
        b = row[x * 4]; g = row[x * 4 + 1]; r = row[x * 4 + 2]; a = row[x * 4 + 3];
        if (a) anyAlpha = true;
      } else if (bits == 24) {
        b = row[x * 3]; g = row[x * 3 + 1]; r = row[x * 3 + 2];
      } else {
        const uint8_t* c = p + palette + std::min<uint32_t>(row[x], colors - 1) * 4;
        b = c[0]; g = c[1]; r = c[2];
      }
      image.pixels[static_cast<size_t>(y) * width + x] = (static_cast<uint32_t>(a) << 24) | (r << 16) | (g << 8) | b;
    }
  }
  // Icons without an alpha channel of their own take transparency from the AND mask.
  for (int y = 0; y < height; ++y) {
    const uint8_t* mask = p + andStart + andStride * (height - 1 - y);
    for (int x = 0; x < width; ++x) {
      uint32_t& pixel = image.pixels[static_cast<size_t>(y) * width + x];
      uint8_t a = static_cast<uint8_t>(pixel >> 24);
      if (!anyAlpha) a = haveMask && ((mask[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
      pixel = PremultiplyRgba((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF, a);
      if (a != 255) image.hasAlpha = true;
    }
  }
  return image;
}

}  // namespace

void Picture::Resize(int w, int h) {
  width = w > 0 ? w : 0;
  height = h > 0 ? h : 0;
  pixels.assign(static_cast<size_t>(width) * height, 0);
}

uint32_t PremultiplyRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 255) return 0xFF000000u | (r << 16) | (g << 8) | b;
  // Integer division, as the skin has always done it.
  uint32_t pr = r * a / 255, pg = g * a / 255, pb = b * a / 255;
  return (static_cast<uint32_t>(a) << 24) | (pr << 16) | (pg << 8) | pb;
}

void UnpremultiplyToRgba(uint32_t pixel, uint8_t out[4]) {
  uint32_t a = pixel >> 24;
  uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  if (a != 0 && a != 255) {
    r = std::min<uint32_t>(255, (r * 255 + a / 2) / a);
    g = std::min<uint32_t>(255, (g * 255 + a / 2) / a);
    b = std::min<uint32_t>(255, (b * 255 + a / 2) / a);
  }
  out[0] = static_cast<uint8_t>(r);
  out[1] = static_cast<uint8_t>(g);
  out[2] = static_cast<uint8_t>(b);
  out[3] = static_cast<uint8_t>(a);
}

std::optional<Image> DecodeImage(const uint8_t* bytes, size_t size, uint32_t mask) {
  if (!bytes || !FitsStb(size)) return std::nullopt;
  int width = 0, height = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
  if (!rgba) return std::nullopt;
  Image image = FromRgba(rgba, width, height, mask);
  stbi_image_free(rgba);
  return image;
}

std::optional<Image> DecodeIcon(const uint8_t* bytes, size_t size) {
  if (!bytes || size < 6 || Read16(bytes) != 0 || Read16(bytes + 2) != 1) return std::nullopt;
  uint16_t count = Read16(bytes + 4);
  int best = -1, bestScore = std::numeric_limits<int>::max();
  for (int i = 0; i < count && 6 + (i + 1) * 16 <= static_cast<int>(size); ++i) {
    const uint8_t* entry = bytes + 6 + i * 16;
    int w = entry[0] ? entry[0] : 256;
    int score = std::abs(w - 32) * 4 - Read16(entry + 6);  // near 32 pixels, then deeper colour
    if (score < bestScore) bestScore = score, best = i;
  }
  if (best < 0) return std::nullopt;
  const uint8_t* entry = bytes + 6 + best * 16;
  uint32_t length = Read32(entry + 8), offset = Read32(entry + 12);
  if (offset > size || length > size - offset) return std::nullopt;
  const uint8_t* data = bytes + offset;
  if (length >= 8 && std::memcmp(data, "\x89PNG", 4) == 0) return DecodeImage(data, length);
  return DecodeIconDib(data, length);
}

std::optional<AnimationFrames> DecodeAnimation(const uint8_t* bytes, size_t size) {
  if (!bytes || !FitsStb(size)) return std::nullopt;
  AnimationFrames result;
  if (size >= 6 && std::memcmp(bytes, "GIF", 3) == 0) {
    int* delays = nullptr;
    int width = 0, height = 0, frames = 0, channels = 0;
    stbi_uc* rgba = stbi_load_gif_from_memory(bytes, static_cast<int>(size), &delays, &width,
                                              &height, &frames, &channels, 4);
    if (!rgba) return std::nullopt;
    result.width = width;
    result.height = height;
    result.hasDelays = true;
    size_t frameBytes = static_cast<size_t>(width) * height * 4;
    for (int i = 0; i < frames; ++i) {
      result.frames.push_back(FromRgba(rgba + frameBytes * i, width, height, 0));
      result.delays.push_back(delays ? delays[i] : 0);
    }
    stbi_image_free(rgba);
    std::free(delays);  // stb allocates the delay array with malloc
    if (result.frames.empty()) return std::nullopt;
    return result;
  }
  auto still = DecodeImage(bytes, size);
  if (!still) return std::nullopt;
  result.width = still->width;
  result.height = still->height;
  result.frames.push_back(std::move(*still));
  return result;
}

}  // namespace skin
