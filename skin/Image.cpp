/*
 * Turns encoded bytes into the skin's premultiplied Image. stb_image decodes into straight RGBA,
 * FromRgba premultiplies each pixel and applies the colour mask, and DecodeAnimation does the same
 * for every GIF frame. Icons go through the platform's entry lookup, which either hands a PNG
 * entry back to DecodeImage or reads the created icon's colour bitmap. UnpremultiplyToRgba
 * reverses the premultiplication with rounding, for writing.
 */
#include "skin/Image.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/drawing/Icon.h"
#include "platform/system/Resource.h"

namespace skin {
namespace {

// An icon file is drawn at the size a window icon has on the desktop.
constexpr int kIconSide = 32;

// stb_image takes an int length; nothing the skin holds comes near that.
bool FitsStb(size_t size) { return size > 0 && size < static_cast<size_t>(std::numeric_limits<int>::max()); }

// The rgba buffer must hold width*height*4 bytes.
Image FromRgba(const uint8_t* rgba, int width, int height, uint32_t mask) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint8_t* p = rgba + i * 4;
    uint32_t pixel = PremultiplyRgba(p[0], p[1], p[2], p[3]);
    if (p[3] != 255) image.hasAlpha = true;
    // The mask is compared after premultiplying, and a mask of 0 turns masking off.
    if (mask != 0 && pixel == mask) {
      pixel = 0;
      image.hasAlpha = true;
    }
    image.pixels[i] = pixel;
  }
  return image;
}

// The icon's colour bitmap (32 bits per pixel, blue, green, red, straight alpha, top row first)
// as a premultiplied image.
Image FromIconColour(const platform::Bitmap& colour) {
  Image image;
  image.width = colour.info.width;
  image.height = colour.info.height;
  image.pixels.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    // Rows step by widthBytes, which may exceed width*4 when rows are padded.
    const uint8_t* row = colour.bits.data() + static_cast<size_t>(y) * colour.info.widthBytes;
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = row + x * 4;
      if (p[3] != 255) image.hasAlpha = true;
      // The bytes come as blue, green, red, alpha, so p[2] is red.
      image.pixels[static_cast<size_t>(y) * image.width + x] =
          PremultiplyRgba(p[2], p[1], p[0], p[3]);
    }
  }
  return image;
}

}  // namespace

uint32_t PremultiplyRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Opaque pixels skip the multiplication.
  if (a == 255) return 0xFF000000u | (r << 16) | (g << 8) | b;
  // Integer division, as the skin has always done it.
  uint32_t pr = r * a / 255, pg = g * a / 255, pb = b * a / 255;
  // For example, red 200 at alpha 128 gives 25600 / 255 = 100.
  return (static_cast<uint32_t>(a) << 24) | (pr << 16) | (pg << 8) | pb;
}

void UnpremultiplyToRgba(uint32_t pixel, uint8_t out[4]) {
  uint32_t a = pixel >> 24;
  uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  if (a != 0 && a != 255) {
    // Rounding to the nearest value: 100 at alpha 128 gives (25500 + 64) / 128 = 199, so 200
    // returns as 199. The min clamps channels larger than alpha, and alpha 0 leaves the channels
    // as stored.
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
  // FitsStb turns away empty input and sizes that do not fit stb's int length.
  if (!bytes || !FitsStb(size)) return std::nullopt;
  int width = 0, height = 0, channels = 0;
  // Asking for 4 channels gives RGBA whatever the source holds.
  stbi_uc* rgba = stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
  if (!rgba) return std::nullopt;
  Image image = FromRgba(rgba, width, height, mask);
  stbi_image_free(rgba);
  return image;
}

std::optional<Image> DecodeIcon(const uint8_t* bytes, size_t size) {
  if (!bytes || size == 0) return std::nullopt;
  // The platform reads an icon group as the .ico file it is stored as.
  const platform::ResourceEntry file{"ICONGROUP", 0, bytes, bytes + size};
  int id = platform::LookupIconIdFromDirectoryEx(&file, true, kIconSide, kIconSide,
                                                 platform::LR_DEFAULTCOLOR);
  platform::IconImage entry = platform::FindIconImage(&file, id);
  // An entry size of 0 means no usable entry was found.
  if (entry.size == 0) return std::nullopt;
  // Large entries are often stored as PNG, which the platform does not read.
  if (entry.size >= 8 && std::memcmp(entry.data, "\x89PNG", 4) == 0)
    return DecodeImage(entry.data, entry.size);
  auto icon = platform::CreateIconFromResourceEx(entry.data, entry.size, true, 0x00030000, 0, 0,
                                                 platform::LR_DEFAULTCOLOR);
  if (!icon) return std::nullopt;
  return FromIconColour(icon->Colour());
}

std::optional<AnimationFrames> DecodeAnimation(const uint8_t* bytes, size_t size) {
  if (!bytes || !FitsStb(size)) return std::nullopt;
  AnimationFrames result;
  // The "GIF" signature takes the multi-frame path; any other bytes decode as one still frame.
  if (size >= 6 && std::memcmp(bytes, "GIF", 3) == 0) {
    int* delays = nullptr;
    int width = 0, height = 0, frames = 0, channels = 0;
    stbi_uc* rgba = stbi_load_gif_from_memory(bytes, static_cast<int>(size), &delays, &width,
                                              &height, &frames, &channels, 4);
    if (!rgba) return std::nullopt;
    result.width = width;
    result.height = height;
    result.hasDelays = true;
    // stb returns the frames back to back, each width*height*4 bytes.
    size_t frameBytes = static_cast<size_t>(width) * height * 4;
    for (int i = 0; i < frames; ++i) {
      result.frames.push_back(FromRgba(rgba + frameBytes * i, width, height, 0));
      // Missing delays are stored as 0, yet hasDelays stays true for any GIF.
      result.delays.push_back(delays ? delays[i] : 0);
    }
    stbi_image_free(rgba);
    std::free(delays);  // stb allocates the delay array with malloc
    if (result.frames.empty()) return std::nullopt;
    return result;
  }
  // A still image has hasDelays false and an empty delays vector.
  auto still = DecodeImage(bytes, size);
  if (!still) return std::nullopt;
  result.width = still->width;
  result.height = still->height;
  result.frames.push_back(std::move(*still));
  return result;
}

}  // namespace skin
