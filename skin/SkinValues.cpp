/*
 * Turns the text of layout attributes into integers, flags, sizes, rectangles and ARGB colours,
 * and provides rectangle arithmetic that cannot wrap around. The size and rectangle parsers call
 * ParseIntegerAt repeatedly with one shared position, stepping over exactly one separator
 * character between numbers. The rectangle helpers widen each value to 64 bits and clamp it back
 * to the int range through ClampToInt. The picture-bound checks compare sizes against
 * kMaxPictureSide and kMaxPicturePixels.
 */
#include "skin/SkinValues.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace skin {
namespace {

// Counts every positive code unit up to and including the space character as white space, so tabs
// and line ends are skipped but a NUL is not.
bool IsSpace(wchar_t ch) { return ch > 0 && ch <= L' '; }

// Callers use the -1 result both to end a digit run and to check that a real digit follows a "0x"
// prefix.
int HexDigit(wchar_t ch) {
  if (ch >= L'0' && ch <= L'9') return ch - L'0';
  if (ch >= L'a' && ch <= L'f') return ch - L'a' + 10;
  if (ch >= L'A' && ch <= L'F') return ch - L'A' + 10;
  return -1;
}

}  // namespace

int ParseIntegerAt(std::wstring_view text, size_t& pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+')) {
    negative = text[pos] == L'-';
    ++pos;
  }
  long long value = 0;
  while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
    // Capping at 2^32 after each digit stops a long run of digits from overflowing long long while
    // keeping it outside the int range. The clamp below then turns "99999999999" into INT_MAX and
    // "-99999999999" into INT_MIN.
    value = std::min<long long>(value * 10 + (text[pos] - L'0'), 1LL << 32);
    ++pos;
  }
  if (negative) value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

int ParseInteger(std::wstring_view text) {
  size_t pos = 0;
  return ParseIntegerAt(text, pos);
}

bool ParseBool(std::wstring_view text) { return text == L"true"; }

// The separator after a number is skipped blindly, whatever character it is; a value that ends
// early leaves the remaining numbers at 0.
Size ParseSize(std::wstring_view text) {
  size_t pos = 0;
  Size size;
  size.cx = ParseIntegerAt(text, pos);
  // Example: for "10,20", the first read leaves pos at 2 (the comma), the step moves it to 3, and
  // 20 is read. At the end of the text, min keeps pos at text.size(), so the second value is 0.
  pos = std::min(pos + 1, text.size());
  size.cy = ParseIntegerAt(text, pos);
  return size;
}

Rect ParseRect(std::wstring_view text) {
  size_t pos = 0;
  int values[4] = {};
  for (int i = 0; i < 4; ++i) {
    // Example: "1, 2,3,4" gives 1,2,3,4, because ParseIntegerAt skips the space after a comma. "1
    // ,2,3,4" lands on the comma and gives 1,0,2,3.
    if (i > 0) pos = std::min(pos + 1, text.size());
    values[i] = ParseIntegerAt(text, pos);
  }
  return Rect{values[0], values[1], values[2], values[3]};
}

uint32_t ParseColor(std::wstring_view text, bool skipLeadingSpace) {
  size_t pos = 0;
  if (skipLeadingSpace) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
  }
  if (pos < text.size() && text[pos] == L'#') ++pos;
  // Like strtoul with base 16: white space, an optional sign and an optional 0x prefix.
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+')) {
    negative = text[pos] == L'-';
    ++pos;
  }
  // The prefix is taken only when a hex digit follows it. So "0x" alone and "0xg" both parse as
  // the single digit 0, as with strtoul.
  if (pos + 2 < text.size() && text[pos] == L'0' &&
      (text[pos + 1] == L'x' || text[pos + 1] == L'X') && HexDigit(text[pos + 2]) >= 0) {
    pos += 2;
  }
  uint64_t value = 0;
  bool overflow = false;
  for (; pos < text.size() && HexDigit(text[pos]) >= 0; ++pos) {
    value = value * 16 + static_cast<uint64_t>(HexDigit(text[pos]));
    // Once the value passes 32 bits, the result saturates to 0xFFFFFFFF whatever the sign, e.g.
    // for the nine digits "FFFFFFFFF".
    if (value > 0xFFFFFFFFull) overflow = true;
  }
  if (overflow) return 0xFFFFFFFFu;
  uint32_t result = static_cast<uint32_t>(value);
  // A minus sign negates modulo 2^32, so "-1" gives 0xFFFFFFFF.
  return negative ? static_cast<uint32_t>(0u - result) : result;
}

std::vector<std::pair<std::wstring, std::wstring>> ParseAttributeList(std::wstring_view list) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  size_t pos = 0;
  while (pos < list.size()) {
    size_t equals = list.find(L'=', pos);
    // Stops when no '=' is left or when the name would be empty (text that starts with '=').
    if (equals == std::wstring_view::npos || equals == pos) break;
    std::wstring_view name = list.substr(pos, equals - pos);
    if (std::any_of(name.begin(), name.end(), IsSpace)) break;
    if (equals + 1 >= list.size() || list[equals + 1] != L'"') break;
    size_t close = list.find(L'"', equals + 2);
    if (close == std::wstring_view::npos) break;
    pairs.emplace_back(std::wstring(name),
                       std::wstring(list.substr(equals + 2, close - equals - 2)));
    pos = close + 1;
    if (pos >= list.size()) break;
    // Two spaces between pairs also end the reading: after one space the next name would begin
    // with a space and be rejected.
    if (list[pos] != L' ') break;
    ++pos;
  }
  return pairs;
}

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Rectangles that do not overlap give the default rectangle rather than one with inverted edges.
  if (r.IsEmpty()) return Rect{};
  return r;
}

int ClampToInt(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

Rect Offset(const Rect& r, int dx, int dy) {
  return Rect{ClampToInt(int64_t{r.left} + dx), ClampToInt(int64_t{r.top} + dy),
              ClampToInt(int64_t{r.right} + dx), ClampToInt(int64_t{r.bottom} + dy)};
}

Rect Deflate(const Rect& r, const Rect& insets) {
  return Rect{ClampToInt(int64_t{r.left} + insets.left), ClampToInt(int64_t{r.top} + insets.top),
              ClampToInt(int64_t{r.right} - insets.right),
              ClampToInt(int64_t{r.bottom} - insets.bottom)};
}

int64_t WidthOf(const Rect& r) { return std::max<int64_t>(0, int64_t{r.right} - r.left); }
int64_t HeightOf(const Rect& r) { return std::max<int64_t>(0, int64_t{r.bottom} - r.top); }

// The product is judged only when both sides are positive, so a size such as -20000 x -20000 is
// not refused here. 8192 x 8192 (exactly 64 << 20 pixels) is within the bound; 8193 x 8192 is not.
bool ExceedsPictureBound(Size size) {
  return size.cx > kMaxPictureSide || size.cy > kMaxPictureSide ||
         (size.cx > 0 && size.cy > 0 && int64_t{size.cx} * size.cy > kMaxPicturePixels);
}

// Unlike ExceedsPictureBound, this needs both sides to be positive, so a 0 x 100 size is not
// paintable.
bool IsPaintableSize(Size size) {
  return size.cx > 0 && size.cy > 0 && size.cx <= kMaxPictureSide &&
         size.cy <= kMaxPictureSide && int64_t{size.cx} * size.cy <= kMaxPicturePixels;
}

}  // namespace skin
