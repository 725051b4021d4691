// The painter that carries a picture and the clip rectangle through a control's paint. Every
// drawing call stays inside the clip, which starts as the area being repainted and is narrowed
// with ClipScope (a control's rectangle) or RoundClipScope (a control with borderround).
//
// Colour rules:
//   fills     0x00FFFFFF or less paints nothing (six-digit colours are invisible as fills),
//             0xFF000000 or more paints opaque, anything between is blended by its alpha;
//   text, borders: only red, green and blue count, drawn opaque.
#pragma once
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/drawing/Font.h"
#include "skin/Image.h"
#include "skin/SkinValues.h"

namespace skin {

// Text placement flags (the DrawText values the layouts' alignments map to).
enum : unsigned {
  DT_TOP = 0x0,
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,
  DT_BOTTOM = 0x8,
  DT_SINGLELINE = 0x20,
  DT_NOPREFIX = 0x800,
  DT_END_ELLIPSIS = 0x8000,
};

class Painter {
 public:
  Painter(Picture& picture, const Rect& area);

  Picture& Target() { return picture_; }
  const Rect& Clip() const { return clip_; }

  // Narrows the clip to a rectangle until the scope ends.
  class ClipScope {
   public:
    ClipScope(Painter& painter, const Rect& rect);
    ~ClipScope();
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;
    bool IsEmpty() const { return painter_.clip_.IsEmpty(); }

   private:
    Painter& painter_;
    Rect saved_;
  };

  // Everything painted while the scope lives is cut to the rounded rectangle whose corner
  // ellipse is round.cx × round.cy: the corners are kept aside and put back where they lie
  // outside it (blended by coverage along the curve).
  class RoundClipScope {
   public:
    RoundClipScope(Painter& painter, const Rect& rect, Size round);
    ~RoundClipScope();
    RoundClipScope(const RoundClipScope&) = delete;
    RoundClipScope& operator=(const RoundClipScope&) = delete;

   private:
    struct Box {
      Rect area;
      std::vector<uint32_t> saved;
    };
    Painter& painter_;
    Rect rect_;
    Size round_;
    std::vector<Box> boxes_;
  };

  void FillColor(const Rect& rect, uint32_t color);

  // Draws the source part of the image into dest: stretched (nearest pixel) or tiled along
  // each axis, as a nine-grid when corner has insets (the corners unscaled, the edges stretched
  // along one axis, the centre in both, left out when hole), blended when the image has alpha
  // or fade is below 255.
  void DrawImage(const Image& image, const Rect& dest, const Rect& source, const Rect& corner,
                 uint8_t fade, bool hole, bool xtiled, bool ytiled);

  // One line of text in rect, placed by the DT_ flags, with a transparent background.
  void DrawText(const platform::Font* font, const Rect& rect, std::wstring_view text,
                uint32_t color, unsigned style);

  // A rectangular border with per-side widths (left, top, right, bottom).
  void DrawBorder(const Rect& rect, const Rect& widths, uint32_t color);
  // A rounded border of one width whose outer edge follows the rounded rectangle.
  void DrawRoundBorder(const Rect& rect, int width, Size round, uint32_t color);

  // How many characters of the text's beginning fit in room pixels in this font (what a label
  // with an end ellipsis keeps): near-linear in the text's length, whatever its length.
  static size_t LongestFittingPrefix(const platform::Font& font, std::wstring_view text,
                                     int64_t room);

 private:
  void Blit(const Image& image, const Rect& source, const Rect& dest, uint8_t fade, bool xtiled,
            bool ytiled);

  Picture& picture_;
  Rect clip_;
};

// Fraction (0..255) of the pixel at (x, y) that lies inside the rounded rectangle.
uint32_t RoundRectCoverage(const Rect& rect, Size round, int x, int y);

// Blends a premultiplied source pixel over a premultiplied destination pixel.
inline uint32_t BlendOver(uint32_t dst, uint32_t src) {
  uint32_t sa = src >> 24;
  if (sa == 255) return src;
  if (sa == 0 && (src & 0xFFFFFF) == 0) return dst;
  uint32_t inv = 255 - sa;
  auto scale = [inv](uint32_t c) {
    uint32_t t = c * inv + 128;
    return (t + (t >> 8)) >> 8;
  };
  uint32_t a = std::min<uint32_t>(255, sa + scale(dst >> 24));
  uint32_t r = std::min<uint32_t>(255, ((src >> 16) & 0xFF) + scale((dst >> 16) & 0xFF));
  uint32_t g = std::min<uint32_t>(255, ((src >> 8) & 0xFF) + scale((dst >> 8) & 0xFF));
  uint32_t b = std::min<uint32_t>(255, (src & 0xFF) + scale(dst & 0xFF));
  return (a << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace skin
