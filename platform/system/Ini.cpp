/*
 * Reads one INI value. The file's bytes become lines (UTF-16 after a byte-order mark, ANSI text
 * cut at each LF byte otherwise). FindValue walks those lines, noting whether the current header
 * matches the wanted section, and returns the first matching key's value. CopyOut then writes that
 * value, or the default less its trailing spaces, into the caller's buffer and ends it with a
 * zero. GetPrivateProfileString only adds the file read, falling back to the default when
 * ReadWholeFile returns nothing.
 */
#include "platform/system/Ini.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/system/File.h"
#include "platform/system/Text.h"

namespace platform {

namespace {

// Written over any code unit that is still in the surrogate range after decoding.
constexpr wchar_t kReplacement = L'\xFFFD';

// UTF-16 text after its byte-order mark; unpaired surrogates read as U+FFFD.
std::wstring DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  // Starts at byte 2 to skip the byte-order mark, and stops before an odd last byte, which is
  // dropped: FF FE 41 00 42 gives the single unit 0x0041.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    auto b0 = static_cast<unsigned char>(bytes[i]);
    auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    // Little-endian puts the second byte high: 41 00 becomes 0x0041, and big-endian 00 41 gives
    // the same.
    units.push_back(static_cast<char16_t>(bigEndian ? (b0 << 8 | b1) : (b1 << 8 | b0)));
  }
  std::wstring text = FromUtf16(units);
  // Any surrogate value left over after FromUtf16 is replaced here, so no half pair reaches the
  // lookup or the caller.
  for (wchar_t& c : text)
    if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
  return text;
}

std::vector<std::wstring> SplitLines(std::wstring_view text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L'\n', start)) != std::wstring_view::npos; start = end + 1)
    lines.emplace_back(text.substr(start, end - start));
  // The piece after the last LF is always kept, even when empty. "a\r\nb\n" gives "a\r", "b" and
  // "", and the CR is removed later by Trim.
  lines.emplace_back(text.substr(start));
  return lines;
}

// In an ANSI file a LF byte never belongs to a double-byte character, so the lines are cut
// before decoding and a bad byte costs no more than its own line's characters.
std::vector<std::wstring> DecodeLines(std::string_view bytes) {
  auto starts = [&](unsigned char a, unsigned char b) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == a &&
           static_cast<unsigned char>(bytes[1]) == b;
  };
  // Only these two byte-order marks switch to UTF-16; a UTF-16 file without one is read as ANSI
  // bytes.
  if (starts(0xFF, 0xFE)) return SplitLines(DecodeUtf16(bytes, false));
  if (starts(0xFE, 0xFF)) return SplitLines(DecodeUtf16(bytes, true));
  std::vector<std::wstring> lines;
  size_t start = 0;
  // Each line is decoded on its own, so a byte that fails to decode only affects the line it sits
  // on.
  for (size_t end; (end = bytes.find('\n', start)) != std::string_view::npos; start = end + 1)
    lines.push_back(MultiByteToWideLenient(CP_ACP, bytes.substr(start, end - start)));
  lines.push_back(MultiByteToWideLenient(CP_ACP, bytes.substr(start)));
  return lines;
}

bool IsBlank(wchar_t c) {
  // The 0x1A character counts as white space too, so it is trimmed from line ends like a blank.
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f' ||
         c == L'\x1A';
}

std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The section name of a header line, or nothing when the line is no header.
std::optional<std::wstring_view> SectionOf(std::wstring_view line) {
  if (line.empty() || line.front() != L'[') return std::nullopt;
  size_t close = line.find(L']');
  if (close == std::wstring_view::npos) return std::nullopt;
  // Everything between "[" and the first "]": "[ab]x" has close 3 and yields "ab"; "[]" yields an
  // empty name.
  return line.substr(1, close - 1);
}

std::wstring_view Unquote(std::wstring_view value) {
  // Needs at least two characters and the same mark at both ends: "\"x\"" gives x, while "\"x'"
  // and a lone "\"" stay as they are.
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

std::optional<std::wstring> FindValue(const std::vector<std::wstring>& lines,
                                      std::wstring_view section, std::wstring_view key) {
  bool inSection = false;
  for (const std::wstring& raw : lines) {
    std::wstring_view line = Trim(raw);
    if (line.empty()) continue;
    if (auto header = SectionOf(line)) {
      // Reaching the next header after the matched section ends the search, so a later repeat of
      // the same section is never looked at.
      if (inSection) return std::nullopt;  // only the first occurrence of the section counts
      inSection = EqualIgnoringCase(*header, section);
      continue;
    }
    // A line starting with "[" that SectionOf rejected (no "]") is skipped even inside the
    // section.
    if (!inSection || line.front() == L'[') continue;  // outside the section, or a broken header
    size_t equals = line.find(L'=');
    if (equals == std::wstring_view::npos) continue;
    // Keys compare trimmed and without regard to case, and the first matching line returns at
    // once.
    if (!EqualIgnoringCase(Trim(line.substr(0, equals)), key)) continue;
    return std::wstring(Unquote(Trim(line.substr(equals + 1))));
  }
  return std::nullopt;
}

std::wstring_view WithoutTrailingBlanks(std::wstring_view text) {
  while (!text.empty() && text.back() == L' ') text.remove_suffix(1);
  return text;
}

// Copies whole characters while they fit in size - 1 UTF-16 code units.
uint32_t CopyOut(std::wstring_view text, wchar_t* buffer, uint32_t size) {
  uint32_t units = 0;
  uint32_t copied = 0;
  for (wchar_t c : text) {
    // A character above 0xFFFF counts as two UTF-16 units. With size 3 and text "a" plus U+1F600,
    // "a" uses 1 unit, the next needs 2, 3 > 2 stops the copy, and the result is 1.
    uint32_t need = static_cast<char32_t>(c) > 0xFFFF ? 2 : 1;
    if (units + need > size - 1) break;
    buffer[copied++] = c;
    units += need;
  }
  // copied never exceeds size - 1, so the zero always fits.
  buffer[copied] = L'\0';
  return copied;
}

}  // namespace

uint32_t GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                 std::wstring_view defaultValue, wchar_t* buffer, uint32_t size,
                                 std::wstring_view path) {
  // Checked before the file is read, so a null buffer or zero size never touches the disk.
  if (!buffer || size == 0) return 0;
  std::optional<std::string> bytes = ReadWholeFile(path);
  // A file that cannot be read counts the same as a missing key: only the default's trailing
  // spaces are dropped; a found value is copied as trimmed by FindValue.
  if (!bytes) return CopyOut(WithoutTrailingBlanks(defaultValue), buffer, size);
  return GetPrivateProfileStringFromBytes(*bytes, section, key, defaultValue, buffer, size);
}

uint32_t GetPrivateProfileStringFromBytes(std::string_view fileBytes, std::wstring_view section,
                                          std::wstring_view key, std::wstring_view defaultValue,
                                          wchar_t* buffer, uint32_t size) {
  if (!buffer || size == 0) return 0;
  std::optional<std::wstring> value = FindValue(DecodeLines(fileBytes), section, key);
  return CopyOut(value ? std::wstring_view(*value) : WithoutTrailingBlanks(defaultValue), buffer,
                 size);
}

}  // namespace platform
