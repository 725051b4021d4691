// How attribute values of a layout turn into numbers, flags, sizes, rectangles and colours.
// Every attribute of every control converts its text with one of these, so a layout author can
// rely on one behaviour everywhere:
//
//   integer    decimal, optional sign, leading white space skipped, stops at the first
//              non-digit ("12px" is 12, "abc" is 0); clamped to the int range
//   boolean    true only for the exact text "true" ("True" and "1" are false)
//   size       two integers separated by one character ("cx,cy")
//   rectangle  four integers separated by one character each; white space may follow a
//              separator but not precede it
//   colour     hexadecimal 0xAARRGGBB; an optional leading "#" is skipped and "0x" is accepted,
//              so six digits give alpha 0; background colours also skip leading white space
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/drawing/Geometry.h"

namespace skin {

using platform::Point;
using platform::Rect;
using platform::Size;

int ParseInteger(std::wstring_view text);
// Reads one integer at pos (white space first) and advances pos past it.
int ParseIntegerAt(std::wstring_view text, size_t& pos);
bool ParseBool(std::wstring_view text);
Size ParseSize(std::wstring_view text);
Rect ParseRect(std::wstring_view text);
uint32_t ParseColor(std::wstring_view text, bool skipLeadingSpace = false);

// An attribute list: name="value" pairs separated by exactly one space, the quote right after
// the equals sign. Reading stops at the first pair that does not have this form; the pairs
// read so far are kept.
std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(std::wstring_view list);

// Rectangle helpers shared by layout and painting. Any int a layout can give is safe: sums are
// taken in 64 bits and clamped to the int range, so an edge never wraps around to the far side.
Rect Intersect(const Rect& a, const Rect& b);
Rect Offset(const Rect& r, int dx, int dy);
Rect Deflate(const Rect& r, const Rect& insets);
int ClampToInt(int64_t value);
// right - left (bottom - top) in 64 bits, so it never overflows; 0 when negative.
int64_t WidthOf(const Rect& r);
int64_t HeightOf(const Rect& r);

// The largest picture the toolkit paints: 16384 pixels a side and 64 Mpixel (256 MiB) in all.
// A window size or a picture size beyond it is refused, not allocated.
constexpr int kMaxPictureSide = 16384;
constexpr int64_t kMaxPicturePixels = int64_t{64} << 20;
bool IsPaintableSize(Size size);
// A side, or the whole, beyond that bound (a size of 0 or less is not judged here).
bool ExceedsPictureBound(Size size);

}  // namespace skin
