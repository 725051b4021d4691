// The one picture type of the installer's windows: what the skin paints into, what a window
// presents (PresentPicture) and what a backend shows. 32-bit, top-down rows, premultiplied
// alpha: a pixel is 0xAARRGGBB in native byte order (the layout of a top-down 32-bit DIB), with
// red, green and blue already multiplied by alpha.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// A view of a 32-bit premultiplied picture that text is drawn into.
struct PixelTarget {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // in pixels
};

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;  // width * height

  Picture() = default;
  Picture(int32_t w, int32_t h) { Resize(w, h); }
  // New size, every pixel transparent. A negative side counts as 0.
  void Resize(int32_t w, int32_t h) {
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    pixels.assign(static_cast<size_t>(width) * height, 0);
  }
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  PixelTarget Target() { return {pixels.data(), width, height, width}; }

  // A copy of pixels given as `height` rows of `stride` pixels (stride >= width, both > 0).
  static Picture CopyOf(const uint32_t* rows, int32_t w, int32_t h, int32_t stride) {
    Picture picture(w, h);
    for (int32_t row = 0; row < picture.height; ++row) {
      const uint32_t* from = rows + static_cast<size_t>(row) * stride;
      std::copy(from, from + picture.width, picture.pixels.begin() + static_cast<size_t>(row) * w);
    }
    return picture;
  }
};

}  // namespace platform
