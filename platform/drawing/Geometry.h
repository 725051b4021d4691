// Rectangles, points and sizes in the shape the installer's windows use them (RECT, POINT, SIZE):
// signed 32-bit, right and bottom exclusive.
#pragma once
#include <cstdint>

namespace platform {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;

  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  bool operator==(const Rect&) const = default;
};

// Whether the point (x, y), with fractions (a pixel's centre is x + 0.5), lies inside the
// rectangle whose four corners are cut by quarter ellipses with radii rx and ry: the shape of a
// rounded window region and of a skin's rounded areas. A radius of 0 or less leaves the plain
// rectangle. Left and top edges are inside, right and bottom outside.
inline bool InsideRoundedRect(const Rect& r, double rx, double ry, double x, double y) {
  if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return false;
  if (rx <= 0 || ry <= 0) return true;
  // Only the corner boxes are cut: the nearest point of the inner rectangle is the ellipse's
  // centre for a point in a corner box, and the point itself anywhere else.
  double left = r.left + rx, right = r.right - rx, top = r.top + ry, bottom = r.bottom - ry;
  double cx = x < left ? left : (x > right ? right : x);
  double cy = y < top ? top : (y > bottom ? bottom : y);
  double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

}  // namespace platform
