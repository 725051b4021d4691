#include "support/TextHelpers.h"

#include <locale>

#include "platform/Text.h"

namespace {

// Decodes byte by byte where the whole text would not convert: the longest run of bytes that
// forms one character of the code page is taken, any other byte becomes U+FFFD.
std::wstring DecodeAnsiLeniently(std::string_view text) {
  const size_t longest = platform::MaxCharSize(platform::CP_ACP);
  std::wstring out;
  size_t i = 0;
  while (i < text.size()) {
    size_t taken = 0;
    for (size_t n = 1; n <= longest && i + n <= text.size() && taken == 0; ++n) {
      std::wstring one;
      if (platform::MultiByteToWide(platform::CP_ACP, text.substr(i, n), one)) {
        out += one;
        taken = n;
      }
    }
    if (taken == 0) {
      out.push_back(L'\xFFFD');
      taken = 1;
    }
    i += taken;
  }
  return out;
}

// The installer's upper case is Unicode's, whatever locale the host runs under; the host's
// "C.UTF-8" locale carries that table. Without it only ASCII letters change.
const std::ctype<wchar_t>& UnicodeCase() {
  static const std::locale unicode = [] {
    for (const char* name : {"C.UTF-8", "C.utf8"}) {
      try {
        return std::locale(name);
      } catch (const std::runtime_error&) {
      }
    }
    return std::locale::classic();
  }();
  return std::use_facet<std::ctype<wchar_t>>(unicode);
}

}  // namespace

std::string WideToNarrow(std::wstring_view text) {
  std::string out;
  if (!platform::WideToMultiByte(platform::CP_ACP, text, out)) return {};
  return out;
}

std::wstring NarrowToWide(std::string_view text) {
  std::wstring out;
  if (!platform::MultiByteToWide(platform::CP_ACP, text, out)) return {};
  return out;
}

std::wstring Utf8ToWide(std::string_view text) {
  std::wstring out;
  if (!platform::MultiByteToWide(platform::CP_UTF8, text, out)) return {};
  for (wchar_t c : out) {
    bool beyond16Bits = static_cast<char32_t>(c) > 0xFFFF;
    bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (beyond16Bits || surrogate) return {};
  }
  return out;
}

std::string AnsiToUtf8(std::string_view text) {
  std::wstring wide;
  if (!platform::MultiByteToWide(platform::CP_ACP, text, wide)) wide = DecodeAnsiLeniently(text);
  std::string out;
  if (!platform::WideToMultiByte(platform::CP_UTF8, wide, out)) return {};
  size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

std::wstring ToUpperWide(std::wstring_view text) {
  std::wstring out(text);
  UnicodeCase().toupper(out.data(), out.data() + out.size());
  return out;
}

std::vector<std::string> SplitKeepTrailing(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> parts;
  if (delimiter.empty()) {  // nothing to search for; searching "" would never move on
    parts.emplace_back(text);
    return parts;
  }
  size_t start = 0;
  for (size_t at = text.find(delimiter); at != std::string_view::npos;
       at = text.find(delimiter, start)) {
    parts.emplace_back(text.substr(start, at - start));
    start = at + delimiter.size();
  }
  parts.emplace_back(text.substr(start));
  return parts;
}

std::vector<std::string> SplitDropTrailing(std::string_view text, std::string_view delimiter) {
  if (text.empty() || delimiter.empty()) return {};
  std::vector<std::string> parts = SplitKeepTrailing(text, delimiter);
  if (parts.back().empty()) parts.pop_back();
  return parts;
}
