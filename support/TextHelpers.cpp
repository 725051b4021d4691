/*
 * Thin wrappers over the platform converters that turn a failed conversion into empty text, plus a
 * split at a delimiter in two forms. The ANSI routines use CP_ACP and Utf8ToWide uses CP_UTF8.
 * AnsiToUtf8 decodes leniently first, so only its UTF-8 encoding step can empty the result.
 * SplitDropTrailing is SplitKeepTrailing with its last part removed when that part is empty.
 */
#include "support/TextHelpers.h"

#include "platform/system/Text.h"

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
    // A wchar_t wider than 16 bits would hold a whole code point above U+FFFF, and a surrogate
    // means such a character was split in two; either case empties the result.
    bool beyond16Bits = static_cast<char32_t>(c) > 0xFFFF;
    bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (beyond16Bits || surrogate) return {};
  }
  return out;
}

std::string AnsiToUtf8(std::string_view text) {
  std::wstring wide = platform::MultiByteToWideLenient(platform::CP_ACP, text);
  std::string out;
  if (!platform::WideToMultiByte(platform::CP_UTF8, wide, out)) return {};
  // A zero byte in the input comes through the conversion as a zero byte, and the result is cut
  // there: "ab\0cd" gives "ab".
  size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  return out;
}

std::wstring ToUpperWide(std::wstring_view text) { return platform::ToUpperText(text); }

std::vector<std::string> SplitKeepTrailing(std::string_view text, std::string_view delimiter) {
  std::vector<std::string> parts;
  if (delimiter.empty()) {  // nothing to search for; searching "" would never move on
    parts.emplace_back(text);
    return parts;
  }
  size_t start = 0;
  // Each search starts after the previous delimiter, so overlapping occurrences count once: "aaa"
  // split at "aa" gives "" and "a".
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
  // SplitKeepTrailing returns at least one part, so back() always exists; "a,b," split at ","
  // gives "a" and "b".
  if (parts.back().empty()) parts.pop_back();
  return parts;
}
