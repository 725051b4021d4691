#include "support/FormatString.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

// Wide output grows to at most this many characters (256 MiB of text): far beyond any text
// the installer formats, and short of what would exhaust a 32-bit process.
constexpr size_t kWideFormatLimit = size_t{1} << 26;

// snprintf-style writer: counts everything, stores what fits.
class CappedWriter {
 public:
  CappedWriter(wchar_t* out, size_t capacity) : out_(out), capacity_(capacity) {}
  void Put(wchar_t c) {
    if (length_ + 1 < capacity_) out_[length_] = c;
    ++length_;
  }
  void Put(std::wstring_view text) {
    for (wchar_t c : text) Put(c);
  }
  size_t Finish() {
    if (capacity_ > 0) out_[length_ < capacity_ ? length_ : capacity_ - 1] = L'\0';
    return length_;
  }

 private:
  wchar_t* out_;
  size_t capacity_;
  size_t length_ = 0;
};

enum class Size { None, Char, Short, Long, LongLong, LongDouble, Max, SizeT, PtrDiff, Wide, Ptr, I32, I64 };

// Reads a size prefix at format[i] and moves i past it.
Size ReadSize(std::wstring_view format, size_t& i) {
  auto at = [&](size_t k) { return i + k < format.size() ? format[i + k] : L'\0'; };
  switch (at(0)) {
    case L'h': if (at(1) == L'h') { i += 2; return Size::Char; } ++i; return Size::Short;
    case L'l': if (at(1) == L'l') { i += 2; return Size::LongLong; } ++i; return Size::Long;
    case L'L': ++i; return Size::LongDouble;
    case L'j': ++i; return Size::Max;
    case L'z': ++i; return Size::SizeT;
    case L't': ++i; return Size::PtrDiff;
    case L'w': ++i; return Size::Wide;
    case L'I':
      if (at(1) == L'6' && at(2) == L'4') { i += 3; return Size::I64; }
      if (at(1) == L'3' && at(2) == L'2') { i += 3; return Size::I32; }
      ++i;
      return Size::Ptr;
    default: return Size::None;
  }
}

// The host's spelling of a size for numeric conversions.
std::wstring_view HostSize(Size size) {
  switch (size) {
    case Size::Char: return L"hh";
    case Size::Short: return L"h";
    case Size::Long: case Size::Wide: return L"l";
    case Size::LongLong: case Size::I64: return L"ll";
    case Size::LongDouble: return L"L";
    case Size::Max: return L"j";
    case Size::SizeT: case Size::Ptr: return L"z";
    case Size::PtrDiff: return L"t";
    case Size::None: case Size::I32: return L"";
  }
  return L"";
}

// In wide output "%s" and "%c" are wide unless marked short; "%S" and "%C" are narrow unless
// marked long.
bool TakesWideArgument(wchar_t type, Size size) {
  if (type == L's' || type == L'c') return size != Size::Short && size != Size::Char;
  return size == Size::Long || size == Size::Wide;
}

bool IsFlagWidthOrPrecision(wchar_t c) {
  return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'*' || c == L'.' ||
         (c >= L'0' && c <= L'9');
}

}  // namespace

size_t TranslateWideFormat(std::wstring_view format, wchar_t* out, size_t capacity) {
  CappedWriter writer(out, capacity);
  size_t i = 0;
  while (i < format.size()) {
    wchar_t c = format[i++];
    writer.Put(c);
    if (c != L'%') continue;
    if (i < format.size() && format[i] == L'%') {
      writer.Put(format[i++]);
      continue;
    }
    while (i < format.size() && IsFlagWidthOrPrecision(format[i])) writer.Put(format[i++]);
    size_t sizeStart = i;
    Size size = ReadSize(format, i);
    if (i >= format.size()) {  // cut short: leave it to the host printf as written
      writer.Put(format.substr(sizeStart));
      break;
    }
    wchar_t type = format[i++];
    bool isText = type == L's' || type == L'S' || type == L'c' || type == L'C';
    if (!isText) {
      writer.Put(HostSize(size));
      writer.Put(type);
      continue;
    }
    if (TakesWideArgument(type, size)) writer.Put(L'l');
    writer.Put(type == L'S' || type == L's' ? L's' : L'c');
  }
  return writer.Finish();
}

std::wstring TranslateWideFormat(std::wstring_view format) {
  size_t length = TranslateWideFormat(format, nullptr, 0);
  std::wstring out(length, L'\0');
  TranslateWideFormat(format, out.data(), length + 1);
  return out;
}

std::string FormatStringV(const char* format, va_list args) {
  if (!format) return {};
  va_list measure;
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length < 0) return {};
  std::string out(static_cast<size_t>(length), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatStringV(format, args);
  va_end(args);
  return out;
}

// The host's wide printf cannot measure its output, so the buffer grows until the text fits.
std::wstring FormatStringV(const wchar_t* format, va_list args) {
  if (!format) return {};
  std::wstring hostFormat = TranslateWideFormat(format);
  size_t capacity = hostFormat.size() * 2 + 256;
  for (;;) {
    std::wstring out(capacity, L'\0');
    va_list attempt;
    va_copy(attempt, args);
    errno = 0;
    int length = std::vswprintf(out.data(), capacity, hostFormat.c_str(), attempt);
    va_end(attempt);
    if (length >= 0) {
      out.resize(static_cast<size_t>(length));
      return out;
    }
    bool tooSmall = errno != EILSEQ && errno != EOVERFLOW && errno != EINVAL;
    if (!tooSmall || capacity >= kWideFormatLimit) {
      out.resize(std::wcslen(out.c_str()));
      return out;
    }
    capacity *= 2;
  }
}

std::wstring FormatString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring out = FormatStringV(format, args);
  va_end(args);
  return out;
}
