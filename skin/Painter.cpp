#include "skin/Painter.h"

#include <algorithm>

namespace skin {
namespace {

uint32_t ScaleChannel(uint32_t c, uint32_t factor) {  // c * factor / 255, rounded
  uint32_t t = c * factor + 128;
  return (t + (t >> 8)) >> 8;
}

uint32_t ScalePixel(uint32_t pixel, uint32_t factor) {
  if (factor == 255) return pixel;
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
    result |= ((ca * coverage + cb * (255 - coverage) + 127) / 255) << shift;
  }
  return result;
}

// Source coordinate for each destination coordinate of a stretched or tiled blit.
std::vector<int> MapAxis(int visibleFrom, int visibleTo, int destFrom, int destLength,
                         int sourceFrom, int sourceLength, bool tiled) {
  std::vector<int> map(static_cast<size_t>(visibleTo - visibleFrom));
  for (int d = visibleFrom; d < visibleTo; ++d) {
    long long offset = d - destFrom;
    long long s = tiled ? offset % sourceLength
                        : ((2 * offset + 1) * sourceLength) / (2LL * destLength);
    map[static_cast<size_t>(d - visibleFrom)] = sourceFrom + static_cast<int>(s);
  }
  return map;
}

}  // namespace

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
  painter_.clip_ = Intersect(saved_, rect);
}

Painter::ClipScope::~ClipScope() { painter_.clip_ = saved_; }

Painter::RoundClipScope::RoundClipScope(Painter& painter, const Rect& rect, Size round)
    : painter_(painter), rect_(rect), round_(round) {
  if (round.cx <= 0 || round.cy <= 0 || rect.IsEmpty()) return;
  int w = std::min((round.cx + 1) / 2, rect.Width());
  int h = std::min((round.cy + 1) / 2, rect.Height());
  const Rect corners[4] = {{rect.left, rect.top, rect.left + w, rect.top + h},
                           {rect.right - w, rect.top, rect.right, rect.top + h},
                           {rect.left, rect.bottom - h, rect.left + w, rect.bottom},
                           {rect.right - w, rect.bottom - h, rect.right, rect.bottom}};
  Picture& picture = painter_.picture_;
  for (const Rect& corner : corners) {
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
        pixel = Mix(pixel, box.saved[i], RoundRectCoverage(rect_, round_, x, y));
      }
    }
  }
}

void Painter::FillColor(const Rect& rect, uint32_t color) {
  if (color <= 0x00FFFFFF) return;
  Rect area = Intersect(rect, clip_);
  if (area.IsEmpty()) return;
  uint32_t alpha = color >> 24;
  uint32_t source = PremultiplyRgba((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF,
                                    static_cast<uint8_t>(alpha));
  for (int y = area.top; y < area.bottom; ++y) {
    uint32_t* row = picture_.pixels.data() + static_cast<size_t>(y) * picture_.width;
    if (alpha == 255) {
      std::fill(row + area.left, row + area.right, source);
    } else {
      for (int x = area.left; x < area.right; ++x) row[x] = BlendOver(row[x], source);
    }
  }
}

void Painter::Blit(const Image& image, const Rect& sourceIn, const Rect& dest, uint8_t fade,
                   bool xtiled, bool ytiled) {
  Rect source = Intersect(sourceIn, Rect{0, 0, image.width, image.height});
  Rect area = Intersect(dest, clip_);
  if (source.IsEmpty() || area.IsEmpty()) return;
  std::vector<int> xs = MapAxis(area.left, area.right, dest.left, dest.Width(), source.left,
                                source.Width(), xtiled);
  std::vector<int> ys = MapAxis(area.top, area.bottom, dest.top, dest.Height(), source.top,
                                source.Height(), ytiled);
  bool opaque = !image.hasAlpha && fade == 255;
  bool unscaled = !xtiled && source.Width() == dest.Width();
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
  if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
    Blit(image, s, dest, fade, xtiled, ytiled);
    return;
  }
  const Rect& d = dest;
  // Centre, then the four edges, then the four corners.
  if (!hole) {
    Blit(image, {s.left + c.left, s.top + c.top, s.right - c.right, s.bottom - c.bottom},
         {d.left + c.left, d.top + c.top, d.right - c.right, d.bottom - c.bottom}, fade, xtiled, ytiled);
  }
  Blit(image, {s.left + c.left, s.top, s.right - c.right, s.top + c.top},
       {d.left + c.left, d.top, d.right - c.right, d.top + c.top}, fade, xtiled, false);
  Blit(image, {s.left + c.left, s.bottom - c.bottom, s.right - c.right, s.bottom},
       {d.left + c.left, d.bottom - c.bottom, d.right - c.right, d.bottom}, fade, xtiled, false);
  Blit(image, {s.left, s.top + c.top, s.left + c.left, s.bottom - c.bottom},
       {d.left, d.top + c.top, d.left + c.left, d.bottom - c.bottom}, fade, false, ytiled);
  Blit(image, {s.right - c.right, s.top + c.top, s.right, s.bottom - c.bottom},
       {d.right - c.right, d.top + c.top, d.right, d.bottom - c.bottom}, fade, false, ytiled);
  Blit(image, {s.left, s.top, s.left + c.left, s.top + c.top},
       {d.left, d.top, d.left + c.left, d.top + c.top}, fade, false, false);
  Blit(image, {s.right - c.right, s.top, s.right, s.top + c.top},
       {d.right - c.right, d.top, d.right, d.top + c.top}, fade, false, false);
  Blit(image, {s.left, s.bottom - c.bottom, s.left + c.left, s.bottom},
       {d.left, d.bottom - c.bottom, d.left + c.left, d.bottom}, fade, false, false);
  Blit(image, {s.right - c.right, s.bottom - c.bottom, s.right, s.bottom},
       {d.right - c.right, d.bottom - c.bottom, d.right, d.bottom}, fade, false, false);
}

void Painter::DrawText(const platform::Font* font, const Rect& rect, std::wstring_view text,
                       uint32_t color, unsigned style) {
  if (!font || text.empty()) return;
  Rect area = Intersect(rect, clip_);
  if (area.IsEmpty()) return;

  std::wstring shown(text);
  int width = font->MeasureText(shown);
  if ((style & DT_END_ELLIPSIS) && width > rect.Width()) {
    // Keep the longest beginning that still fits together with the ellipsis.
    const std::wstring ellipsis = L"...";
    int room = rect.Width() - font->MeasureText(ellipsis);
    size_t keep = shown.size();
    while (keep > 0 && font->MeasureText(std::wstring_view(shown).substr(0, keep)) > room) --keep;
    shown = shown.substr(0, keep) + ellipsis;
    width = font->MeasureText(shown);
  }

  int x = rect.left;
  if (style & DT_CENTER) x = rect.left + (rect.Width() - width) / 2;
  else if (style & DT_RIGHT) x = rect.right - width;
  int lineHeight = font->Height();
  int top = rect.top;
  if (style & DT_VCENTER) top = rect.top + (rect.Height() - lineHeight) / 2;
  else if (style & DT_BOTTOM) top = rect.bottom - lineHeight;

  font->DrawText(picture_.Target(), area, x, top + font->Ascent(), shown, color);
}

void Painter::DrawBorder(const Rect& r, const Rect& w, uint32_t color) {
  uint32_t opaque = 0xFF000000u | (color & 0x00FFFFFF);
  if (w.left > 0) FillColor({r.left, r.top, r.left + w.left, r.bottom}, opaque);
  if (w.top > 0) FillColor({r.left, r.top, r.right, r.top + w.top}, opaque);
  if (w.right > 0) FillColor({r.right - w.right, r.top, r.right, r.bottom}, opaque);
  if (w.bottom > 0) FillColor({r.left, r.bottom - w.bottom, r.right, r.bottom}, opaque);
}

void Painter::DrawRoundBorder(const Rect& rect, int width, Size round, uint32_t color) {
  if (width <= 0 || rect.IsEmpty()) return;
  Rect inner{rect.left + width, rect.top + width, rect.right - width, rect.bottom - width};
  Size innerRound{std::max(0, round.cx - 2 * width), std::max(0, round.cy - 2 * width)};
  int bandX = std::max(width, (round.cx + 1) / 2), bandY = std::max(width, (round.cy + 1) / 2);
  uint32_t rgb = color & 0x00FFFFFF;
  Rect area = Intersect(rect, clip_);
  for (int y = area.top; y < area.bottom; ++y) {
    bool fullRow = y < rect.top + bandY || y >= rect.bottom - bandY;
    for (int x = area.left; x < area.right; ++x) {
      if (!fullRow && x >= rect.left + bandX && x < rect.right - bandX) {
        x = rect.right - bandX - 1;
        continue;
      }
      uint32_t outer = RoundRectCoverage(rect, round, x, y);
      uint32_t in = inner.IsEmpty() ? 0 : RoundRectCoverage(inner, innerRound, x, y);
      uint32_t coverage = outer > in ? outer - in : 0;
      if (coverage == 0) continue;
      uint32_t& pixel = picture_.pixels[static_cast<size_t>(y) * picture_.width + x];
      pixel = BlendOver(pixel, PremultiplyRgba((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF,
                                               static_cast<uint8_t>(coverage)));
    }
  }
}

}  // namespace skin
