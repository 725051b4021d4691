/*
 * Draws into a Picture of premultiplied 32-bit pixels, always through a clip rectangle that starts
 * as the requested area cut to the picture. ClipScope narrows the clip and restores it when it
 * ends; RoundClipScope saves the corner pixels of a rounded rectangle when it starts and mixes
 * them back by curve coverage when it ends, so anything painted in between is cut to the rounded
 * shape. DrawImage splits a nine-grid image into up to nine Blit calls, and DrawText shortens
 * ellipsised text with LongestFittingPrefix. Edges are computed in 64 bits and clamped to int, so
 * extreme layout rectangles do not overflow.
 */
#include "skin/Painter.h"

#include <algorithm>

namespace skin {
namespace {

// Exact rounded division by 255 for products up to 255 x 255: with c 255 and factor 128, t is
// 32768 and the result is (32768 + 128) >> 8 = 128.
uint32_t ScaleChannel(uint32_t c, uint32_t factor) {  // c * factor / 255, rounded
  uint32_t t = c * factor + 128;
  return (t + (t >> 8)) >> 8;
}

uint32_t ScalePixel(uint32_t pixel, uint32_t factor) {
  if (factor == 255) return pixel;
  // Alpha is scaled with the colour channels, so a premultiplied pixel stays consistent.
  return (ScaleChannel(pixel >> 24, factor) << 24) |
         (ScaleChannel((pixel >> 16) & 0xFF, factor) << 16) |
         (ScaleChannel((pixel >> 8) & 0xFF, factor) << 8) | ScaleChannel(pixel & 0xFF, factor);
}

// a * (coverage) + b * (1 - coverage), channel by channel.
uint32_t Mix(uint32_t a, uint32_t b, uint32_t coverage) {
  if (coverage >= 255) return a;
  if (coverage == 0) return b;
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    // Example: ca 255, cb 0, coverage 128 gives (32640 + 127) / 255 = 128.
    result |= ((ca * coverage + cb * (255 - coverage) + 127) / 255) << shift;
  }
  return result;
}

// Source coordinate for each destination coordinate of a stretched or tiled blit. The visible
// part lies inside the destination, whose length may be anything up to 2^32 (a rectangle from
// INT_MIN to INT_MAX): the arithmetic is wide enough that every result lies in the source.
std::vector<int> MapAxis(int visibleFrom, int visibleTo, int64_t destFrom, int64_t destLength,
                         int sourceFrom, int sourceLength, bool tiled) {
  std::vector<int> map(static_cast<size_t>(visibleTo - visibleFrom));
  for (int d = visibleFrom; d < visibleTo; ++d) {
    int64_t offset = d - destFrom;  // 0 <= offset < destLength
    // Stretched, the source is the pixel under the centre of the destination pixel: floor((2 x
    // offset + 1) x sourceLength / (2 x destLength)), which stays below sourceLength because
    // offset < destLength; source 10 over dest 20 maps offset 5 to 110 / 40 = 2. The 128-bit
    // product cannot overflow. Tiled, a non-negative offset modulo the length repeats the source.
    __int128 s = tiled ? offset % sourceLength
                       : ((2 * static_cast<__int128>(offset) + 1) * sourceLength) /
                             (2 * static_cast<__int128>(destLength));
    map[static_cast<size_t>(d - visibleFrom)] = sourceFrom + static_cast<int>(s);
  }
  return map;
}

// A rectangle from 64-bit edges, each clamped to the int range.
Rect ClampedRect(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  return Rect{ClampToInt(left), ClampToInt(top), ClampToInt(right), ClampToInt(bottom)};
}

}  // namespace

// The 4 x 4 sample grid uses quarter-pixel centres; the count maps to 0..255, so 16 inside gives
// 255 and 8 gives 127.
uint32_t RoundRectCoverage(const Rect& rect, Size round, int x, int y) {
  // 4 x 4 samples per pixel against the corner ellipses (radii half the round size).
  double rx = round.cx / 2.0, ry = round.cy / 2.0;
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      double px = x + (sx + 0.5) / 4.0, py = y + (sy + 0.5) / 4.0;
      if (platform::InsideRoundedRect(rect, rx, ry, px, py)) ++inside;
    }
  }
  return static_cast<uint32_t>(inside * 255 / 16);
}

Painter::Painter(Picture& picture, const Rect& area)
    : picture_(picture), clip_(Intersect(area, Rect{0, 0, picture.width, picture.height})) {}

Painter::ClipScope::ClipScope(Painter& painter, const Rect& rect)
    : painter_(painter), saved_(painter.clip_) {
  // Intersecting with the saved clip means nested scopes can only narrow it; they must end in
  // reverse order for each to restore the right clip.
  painter_.clip_ = Intersect(saved_, rect);
}

Painter::ClipScope::~ClipScope() { painter_.clip_ = saved_; }

Painter::RoundClipScope::RoundClipScope(Painter& painter, const Rect& rect, Size round)
    : painter_(painter), rect_(rect), round_(round) {
  // With no rounding or an empty rectangle, no corners are saved and the destructor changes
  // nothing.
  if (round.cx <= 0 || round.cy <= 0 || rect.IsEmpty()) return;
  // Corner boxes span half the round size rounded up, capped at the rectangle; round 10 x 10 or 9
  // x 9 on a 100 x 40 rectangle gives four 5 x 5 boxes.
  int64_t w = std::min((int64_t{round.cx} + 1) / 2, WidthOf(rect));
  int64_t h = std::min((int64_t{round.cy} + 1) / 2, HeightOf(rect));
  const Rect corners[4] = {ClampedRect(rect.left, rect.top, rect.left + w, rect.top + h),
                           ClampedRect(rect.right - w, rect.top, rect.right, rect.top + h),
                           ClampedRect(rect.left, rect.bottom - h, rect.left + w, rect.bottom),
                           ClampedRect(rect.right - w, rect.bottom - h, rect.right, rect.bottom)};
  Picture& picture = painter_.picture_;
  for (const Rect& corner : corners) {
    // Only the part inside the current clip is saved, since nothing outside it can be painted;
    // pixels are saved row by row, the order the destructor reads them back in.
    Box box{Intersect(corner, painter_.clip_), {}};
    if (box.area.IsEmpty()) continue;
    for (int y = box.area.top; y < box.area.bottom; ++y) {
      for (int x = box.area.left; x < box.area.right; ++x) box.saved.push_back(picture.At(x, y));
    }
    boxes_.push_back(std::move(box));
  }
}

Painter::RoundClipScope::~RoundClipScope() {
  Picture& picture = painter_.picture_;
  for (const Box& box : boxes_) {
    size_t i = 0;
    for (int y = box.area.top; y < box.area.bottom; ++y) {
      for (int x = box.area.left; x < box.area.right; ++x, ++i) {
        uint32_t& pixel = picture.pixels[static_cast<size_t>(y) * picture.width + x];
        // Where coverage is 255 the painted pixel stays, where it is 0 the saved one returns, and
        // along the curve the two are blended; coverage is measured against the rounded rectangle,
        // not the clip.
        pixel = Mix(pixel, box.saved[i], RoundRectCoverage(rect_, round_, x, y));
      }
    }
  }
}

void Painter::FillColor(const Rect& rect, uint32_t color) {
  // Every colour with a zero alpha byte is at most 0x00FFFFFF, so nothing is drawn for it.
  if (color <= 0x00FFFFFF) return;
  Rect area = Intersect(rect, clip_);
  if (area.IsEmpty()) return;
  uint32_t alpha = color >> 24;
  uint32_t source = PremultiplyRgba((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF,
                                    static_cast<uint8_t>(alpha));
  for (int y = area.top; y < area.bottom; ++y) {
    uint32_t* row = picture_.pixels.data() + static_cast<size_t>(y) * picture_.width;
    // An opaque fill simply overwrites, with no blending.
    if (alpha == 255) {
      std::fill(row + area.left, row + area.right, source);
    } else {
      for (int x = area.left; x < area.right; ++x) row[x] = BlendOver(row[x], source);
    }
  }
}

void Painter::Blit(const Image& image, const Rect& sourceIn, const Rect& dest, uint8_t fade,
                   bool xtiled, bool ytiled) {
  // Cutting the source to the image keeps every mapped coordinate inside the image's pixels.
  Rect source = Intersect(sourceIn, Rect{0, 0, image.width, image.height});
  Rect area = Intersect(dest, clip_);
  if (source.IsEmpty() || area.IsEmpty()) return;
  // The axes are mapped over the whole destination, not only its visible part, so a clipped blit
  // samples the same source pixels as an unclipped one.
  std::vector<int> xs = MapAxis(area.left, area.right, dest.left, WidthOf(dest), source.left,
                                source.Width(), xtiled);
  std::vector<int> ys = MapAxis(area.top, area.bottom, dest.top, HeightOf(dest), source.top,
                                source.Height(), ytiled);
  bool opaque = !image.hasAlpha && fade == 255;
  // With equal widths and no tiling, the x map is the identity shift, so a row can be copied in
  // one go; vertical stretching is still done through ys.
  bool unscaled = !xtiled && source.Width() == WidthOf(dest);
  for (int y = area.top; y < area.bottom; ++y) {
    uint32_t* row = picture_.pixels.data() + static_cast<size_t>(y) * picture_.width;
    const uint32_t* sourceRow =
        image.pixels.data() + static_cast<size_t>(ys[static_cast<size_t>(y - area.top)]) * image.width;
    if (opaque && unscaled) {
      std::copy(sourceRow + xs.front(), sourceRow + xs.front() + area.Width(), row + area.left);
      continue;
    }
    for (int x = area.left; x < area.right; ++x) {
      uint32_t pixel = sourceRow[xs[static_cast<size_t>(x - area.left)]];
      // An opaque but stretched pixel is copied directly; otherwise fade scales it before it is
      // blended.
      row[x] = opaque ? pixel : BlendOver(row[x], ScalePixel(pixel, fade));
    }
  }
}

void Painter::DrawImage(const Image& image, const Rect& dest, const Rect& sourceIn,
                        const Rect& corner, uint8_t fade, bool hole, bool xtiled, bool ytiled) {
  if (dest.IsEmpty() || Intersect(dest, clip_).IsEmpty()) return;
  Rect s = Intersect(sourceIn, Rect{0, 0, image.width, image.height});
  if (s.IsEmpty()) return;
  const Rect& c = corner;
  // All-zero insets mean a plain image, drawn with one blit.
  if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
    Blit(image, s, dest, fade, xtiled, ytiled);
    return;
  }
  // Edges in 64 bits: insets may be anything a layout gives. Every part is then cut to the
  // image and to the clip by Blit.
  const int64_t sl = s.left, st = s.top, sr = s.right, sb = s.bottom;
  const int64_t dl = dest.left, dt = dest.top, dr = dest.right, db = dest.bottom;
  const int64_t cl = c.left, ct = c.top, cr = c.right, cb = c.bottom;
  auto part = [&](Rect from, Rect to, bool tileX, bool tileY) {
    Blit(image, from, to, fade, tileX, tileY);
  };
  // Centre, then the four edges, then the four corners.
  if (!hole) {
    // With hole, the centre is left unpainted and only the frame is drawn. Example: a 30 x 30
    // source with insets of 10 into a 100 x 50 dest stretches source 10..20 over dest 10..90 by
    // 10..40, and copies 10 x 10 corners unscaled.
    part(ClampedRect(sl + cl, st + ct, sr - cr, sb - cb),
         ClampedRect(dl + cl, dt + ct, dr - cr, db - cb), xtiled, ytiled);
  }
  // Top and bottom edges may tile only horizontally, left and right edges only vertically, and
  // corners never tile.
  part(ClampedRect(sl + cl, st, sr - cr, st + ct), ClampedRect(dl + cl, dt, dr - cr, dt + ct),
       xtiled, false);
  part(ClampedRect(sl + cl, sb - cb, sr - cr, sb), ClampedRect(dl + cl, db - cb, dr - cr, db),
       xtiled, false);
  part(ClampedRect(sl, st + ct, sl + cl, sb - cb), ClampedRect(dl, dt + ct, dl + cl, db - cb),
       false, ytiled);
  part(ClampedRect(sr - cr, st + ct, sr, sb - cb), ClampedRect(dr - cr, dt + ct, dr, db - cb),
       false, ytiled);
  part(ClampedRect(sl, st, sl + cl, st + ct), ClampedRect(dl, dt, dl + cl, dt + ct), false, false);
  part(ClampedRect(sr - cr, st, sr, st + ct), ClampedRect(dr - cr, dt, dr, dt + ct), false, false);
  part(ClampedRect(sl, sb - cb, sl + cl, sb), ClampedRect(dl, db - cb, dl + cl, db), false, false);
  part(ClampedRect(sr - cr, sb - cb, sr, sb), ClampedRect(dr - cr, db - cb, dr, db), false, false);
}

// The longest beginning of the text whose width is at most room. Widths of beginnings grow with
// their length, so a binary search finds it with a logarithmic number of measurements (a label
// of 100,000 characters is shortened at once, not character by character).
size_t Painter::LongestFittingPrefix(const platform::Font& font, std::wstring_view text,
                                     int64_t room) {
  // Example: if two characters of "abcd" fit, the search measures middle 2 (fits), then 3 (too
  // long), and returns 2. Empty text returns 0 without measuring, and the empty prefix is never
  // measured, so a negative room also gives 0.
  size_t fits = 0, tooLong = text.size() + 1;  // fits <= answer < tooLong
  while (tooLong - fits > 1) {
    size_t middle = fits + (tooLong - fits) / 2;
    if (font.MeasureText(text.substr(0, middle)) <= room) fits = middle;
    else tooLong = middle;
  }
  return fits;
}

void Painter::DrawText(const platform::Font* font, const Rect& rect, std::wstring_view text,
                       uint32_t color, unsigned style) {
  if (!font || text.empty()) return;
  Rect area = Intersect(rect, clip_);
  if (area.IsEmpty()) return;

  std::wstring shown(text);
  int64_t width = font->MeasureText(shown);
  // The ellipsis applies only when the whole text is wider than the rectangle, not the clip; when
  // the room is negative no prefix fits and only "..." is shown.
  if ((style & DT_END_ELLIPSIS) && width > WidthOf(rect)) {
    const std::wstring ellipsis = L"...";
    int64_t room = WidthOf(rect) - font->MeasureText(ellipsis);
    shown = shown.substr(0, LongestFittingPrefix(*font, shown, room)) + ellipsis;
    width = font->MeasureText(shown);
  }

  int64_t x = rect.left;
  // Example: text 60 wide in a 100-wide rectangle starts at left + 20; text wider than the
  // rectangle starts left of it and is cut by the clip.
  if (style & DT_CENTER) x = rect.left + (WidthOf(rect) - width) / 2;
  else if (style & DT_RIGHT) x = rect.right - width;
  int64_t lineHeight = font->Height();
  int64_t top = rect.top;
  if (style & DT_VCENTER) top = rect.top + (HeightOf(rect) - lineHeight) / 2;
  else if (style & DT_BOTTOM) top = rect.bottom - lineHeight;

  // The font is given the baseline (top plus ascent) and the clipped area, so the glyphs cannot
  // leave the clip.
  font->DrawText(picture_.Target(), area, ClampToInt(x), ClampToInt(top + font->Ascent()), shown,
                 color);
}

void Painter::DrawBorder(const Rect& r, const Rect& w, uint32_t color) {
  // Forcing alpha to 255 makes FillColor paint even a six-digit colour, opaque.
  uint32_t opaque = 0xFF000000u | (color & 0x00FFFFFF);
  const int64_t left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  // Sides overlap at the corners, which is harmless because they are opaque; sides of zero or
  // negative width are skipped.
  if (w.left > 0) FillColor(ClampedRect(left, top, left + w.left, bottom), opaque);
  if (w.top > 0) FillColor(ClampedRect(left, top, right, top + w.top), opaque);
  if (w.right > 0) FillColor(ClampedRect(right - w.right, top, right, bottom), opaque);
  if (w.bottom > 0) FillColor(ClampedRect(left, bottom - w.bottom, right, bottom), opaque);
}

void Painter::DrawRoundBorder(const Rect& rect, int width, Size round, uint32_t color) {
  if (width <= 0 || rect.IsEmpty()) return;
  const int64_t w = width;
  // The inner edge is the rectangle inset by the width, with its corner ellipse shrunk by twice
  // the width.
  Rect inner = ClampedRect(int64_t{rect.left} + w, int64_t{rect.top} + w, int64_t{rect.right} - w,
                           int64_t{rect.bottom} - w);
  Size innerRound{ClampToInt(std::max<int64_t>(0, round.cx - 2 * w)),
                  ClampToInt(std::max<int64_t>(0, round.cy - 2 * w))};
  // Only bands along the edges are evaluated: rows within bandY of the top or bottom in full,
  // other rows only within bandX of the sides; width 2 and round 10 give bands of 5.
  int64_t bandX = std::max(w, (int64_t{round.cx} + 1) / 2);
  int64_t bandY = std::max(w, (int64_t{round.cy} + 1) / 2);
  uint32_t rgb = color & 0x00FFFFFF;
  Rect area = Intersect(rect, clip_);
  for (int y = area.top; y < area.bottom; ++y) {
    bool fullRow = y < rect.top + bandY || y >= rect.bottom - bandY;
    for (int x = area.left; x < area.right; ++x) {
      if (!fullRow && x >= rect.left + bandX && x < rect.right - bandX) {
        // The loop's ++x then lands on rect.right - bandX, the first column of the right band.
        x = static_cast<int>(rect.right - bandX - 1);  // at least x, so an int
        continue;
      }
      uint32_t outer = RoundRectCoverage(rect, round, x, y);
      // When the width reaches the middle, the inner rectangle is empty and the whole outer
      // coverage is painted.
      uint32_t in = inner.IsEmpty() ? 0 : RoundRectCoverage(inner, innerRound, x, y);
      uint32_t coverage = outer > in ? outer - in : 0;
      if (coverage == 0) continue;
      uint32_t& pixel = picture_.pixels[static_cast<size_t>(y) * picture_.width + x];
      // The coverage becomes the alpha of the premultiplied colour, so the curve is anti-aliased.
      pixel = BlendOver(pixel, PremultiplyRgba((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF,
                                               static_cast<uint8_t>(coverage)));
    }
  }
}

}  // namespace skin
