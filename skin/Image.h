// Pictures and decoded images of the skin.
//
// Both are 32-bit, top-down, premultiplied: a pixel is 0xAARRGGBB in native byte order (the
// layout of a 32-bit DIB section), with red, green and blue already multiplied by alpha.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/drawing/Font.h"
#include "platform/drawing/Picture.h"

namespace skin {

// What a skin window paints into: the platform's picture, which the window presents as it is.
using Picture = platform::Picture;

// A decoded image of the image cache.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  bool hasAlpha = false;  // some pixel is not fully opaque (or was masked)
};

// Decodes PNG, JPEG, BMP or GIF (first frame) bytes. A pixel with alpha 255 is copied; any other
// has each colour channel multiplied by alpha/255; a pixel whose resulting 0xAARRGGBB equals
// mask becomes 0. Nothing when the bytes are not an image.
std::optional<Image> DecodeImage(const uint8_t* bytes, size_t size, uint32_t mask = 0);

// Decodes a Windows icon file (.ico) at the size of its entry that best fits 32×32 pixels (the
// platform's choice of image: nearest size, then the larger, then the depth nearest 32 bits).
// The entry may be stored as PNG or as a 1-, 4-, 8-, 24- or 32-bit DIB with its AND mask.
std::optional<Image> DecodeIcon(const uint8_t* bytes, size_t size);

// One frame of an animation, with its delay in milliseconds (0 when the file gives none).
struct AnimationFrames {
  int width = 0;
  int height = 0;
  std::vector<Image> frames;
  std::vector<int> delays;
  bool hasDelays = false;  // a GIF: the frame-delay property exists, even when all delays are 0
};
// Decodes every frame of a GIF, or a still image as one frame without delays.
std::optional<AnimationFrames> DecodeAnimation(const uint8_t* bytes, size_t size);

// Premultiplies an 8-bit RGBA pixel (straight alpha) into 0xAARRGGBB.
uint32_t PremultiplyRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// The inverse, for writing PNG files: straight-alpha RGBA bytes.
void UnpremultiplyToRgba(uint32_t pixel, uint8_t out[4]);

}  // namespace skin
