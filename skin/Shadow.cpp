/*
 * Builds a window's shadow picture and its offset from the window's top-left corner, either from a
 * nine-grid image or computed from size, darkness, sharpness and colour. PaintShadow returns
 * false, leaving out untouched, when the shadow is off, the window is empty, the image is missing
 * or the size is not positive. The image form grows the picture by the corner insets and draws the
 * image with its centre left out; the computed form grows it by size on each side.
 */
#include "skin/Shadow.h"

#include <algorithm>
#include <cmath>

#include "skin/Painter.h"
#include "skin/SkinHost.h"

namespace skin {
namespace {

bool PaintImageShadow(CSkinHostUI& host, const ShadowSettings& shadow, Size window,
                      ShadowPicture& out) {
  const Image* image = host.GetImage(shadow.image);
  if (!image) return false;
  const Rect& c = shadow.corner;
  // The picture spans from -left to the window's width plus right, which is why the offset is the
  // negated top-left insets.
  out.picture.Resize(window.cx + c.left + c.right, window.cy + c.top + c.bottom);
  out.offset = {-c.left, -c.top};
  Rect all{0, 0, out.picture.width, out.picture.height};
  Painter painter(out.picture, all);
  painter.DrawImage(*image, all, {0, 0, image->width, image->height}, c, 255, true, false, false);
  return true;
}

bool PaintComputedShadow(const ShadowSettings& shadow, Size window, ShadowPicture& out) {
  int size = shadow.size;
  if (size <= 0) return false;
  out.picture.Resize(window.cx + 2 * size, window.cy + 2 * size);
  // The position moves the whole shadow relative to the window.
  out.offset = {shadow.position.cx - size, shadow.position.cy - size};
  Rect body{size, size, size + window.cx, size + window.cy};
  double falloff = 1.0 + shadow.sharpness / 5.0;
  uint32_t rgb = shadow.color & 0x00FFFFFF;
  for (int y = 0; y < out.picture.height; ++y) {
    for (int x = 0; x < out.picture.width; ++x) {
      // Distance outside the window rectangle along each axis, zero inside it, so the area under
      // the window gets full darkness.
      int dx = std::max({body.left - x, 0, x - (body.right - 1)});
      int dy = std::max({body.top - y, 0, y - (body.bottom - 1)});
      double distance = std::sqrt(static_cast<double>(dx * dx + dy * dy));
      // Pixels at or beyond size are not written.
      if (distance >= size) continue;
      // Example: size 10, sharpness 0 and darkness 100 give a pixel 5 away an alpha of 100 x 0.5 =
      // 50; higher sharpness makes the shadow fade faster.
      double strength = std::pow(1.0 - distance / size, falloff);
      auto alpha = static_cast<uint8_t>(std::lround(shadow.darkness * strength));
      out.picture.pixels[static_cast<size_t>(y) * out.picture.width + x] =
          PremultiplyRgba((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
    }
  }
  return true;
}

}  // namespace

bool PaintShadow(CSkinHostUI& host, Size windowSize, ShadowPicture& out) {
  const ShadowSettings& shadow = host.GetShadow();
  if (!shadow.show || windowSize.cx <= 0 || windowSize.cy <= 0) return false;
  if (!shadow.image.empty()) return PaintImageShadow(host, shadow, windowSize, out);
  return PaintComputedShadow(shadow, windowSize, out);
}

}  // namespace skin
