// The small painter that the layer's own windows (the edit box, the tooltip, the message box)
// draw themselves with: a whole client-area picture in memory, filled, framed, written on and
// then presented in one step (PresentPicture), so that the headless backend keeps exactly what
// a display would show.
//
// Colours are 0xAARRGGBB; fills and frames are opaque (alpha ignored), shapes are anti-aliased
// by coverage and blended over what the picture holds. Everything is cut to the picture and to
// the clip rectangle given with each call that takes one.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawing/Font.h"
#include "platform/window/Window.h"

namespace platform {

class ControlCanvas {
 public:
  ControlCanvas(int32_t width, int32_t height, uint32_t background);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  Rect Bounds() const { return {0, 0, width_, height_}; }

  void Fill(const Rect& rect, uint32_t color);
  // A one-pixel frame just inside the rectangle.
  void Frame(const Rect& rect, uint32_t color);
  // A rectangle with round corners of the radius, anti-aliased at the corners.
  void FillRoundRect(const Rect& rect, float radius, uint32_t color);
  void FillCircle(float centerX, float centerY, float radius, uint32_t color);
  // A stroke of the given width between two points, with round ends.
  void Line(float x0, float y0, float x1, float y1, float width, uint32_t color);

  // One line of text with its top at y (the font's ascent puts the baseline), cut to clip.
  void Text(const Font& font, int32_t x, int32_t y, std::wstring_view text, uint32_t color,
            const Rect& clip);

  uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
  // Shows the picture as the window's client area.
  bool Present(WindowHandle window) const;

 private:
  void Blend(int32_t x, int32_t y, uint32_t color, float coverage);

  int32_t width_;
  int32_t height_;
  std::vector<uint32_t> pixels_;
};

// Breaks text into lines no wider than maxWidth: at line feeds (a carriage return before one is
// dropped), after spaces, and between any two characters of a word that alone is too wide (so
// Chinese text, which has no spaces, wraps anywhere). Never returns an empty list.
std::vector<std::wstring> WrapTextToWidth(const Font& font, std::wstring_view text, int32_t maxWidth);

}  // namespace platform
