// Fonts for the skin windows: faces found with fontconfig, glyphs rasterised with FreeType into
// 32-bit premultiplied pictures (0xAARRGGBB in native byte order, the layout of a top-down
// 32-bit DIB).
//
// A face the machine lacks (the layouts ask for a Chinese UI face that no Linux machine has)
// falls back to an installed CJK face (Debian's fonts-wqy-microhei), and a character that the
// chosen face has no glyph for is taken from that CJK face too, so Chinese text never shows as
// boxes. Sizes are character heights in pixels (a LOGFONT with a negative lfHeight): the em
// square is that many pixels high.
//
// Thread safety: a Font belongs to the thread that uses it (one skin window); several threads
// may create and use their own Font objects at the same time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/drawing/Geometry.h"
#include "platform/drawing/Picture.h"

namespace platform {

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// What the installer asks of a font (the LOGFONT fields it sets).
struct FontDescription {
  std::wstring face;  // empty: the default UI face
  int height = 12;    // character height in pixels
  int weight = FW_NORMAL;
  bool italic = false;
  bool underline = false;
};

// The system's default GUI font: the default UI face, 12 pixels, normal weight.
FontDescription DefaultGuiFontDescription();

class Font {
 public:
  // Never fails while the machine has any font at all; nullptr when fontconfig or FreeType
  // cannot give a face.
  static std::unique_ptr<Font> Create(const FontDescription& description);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontDescription& Description() const { return description_; }
  // Family name of the face actually used (after fallback).
  const std::string& FamilyName() const;

  // Line metrics in pixels: ascent above the baseline, descent below, height = ascent + descent.
  int Ascent() const;
  int Descent() const;
  int Height() const { return Ascent() + Descent(); }

  // Advance width of the text in pixels, as DrawText would lay it out.
  int MeasureText(std::wstring_view text) const;

  // Draws one line with its origin at (x, baseline), blending the glyphs in the colour's red,
  // green and blue (its alpha is ignored) over what the picture holds, only inside clip.
  // Control characters are not drawn.
  void DrawText(const PixelTarget& target, const Rect& clip, int x, int baseline,
                std::wstring_view text, uint32_t color) const;

  // Whether the face used for this character is the fallback CJK face (for tests).
  bool UsesFallbackFor(char32_t ch) const;

 private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl, const FontDescription& description);
  std::unique_ptr<Impl> impl_;
  FontDescription description_;
};

}  // namespace platform
