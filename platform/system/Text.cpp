/*
 * Converts text between wide strings, UTF-8, UTF-16 and Windows code pages, and compares it
 * without regard to case. Code-page conversions resolve CP_ACP and CP_OEMCP to the page QV_ACP
 * names (CP_GBK otherwise), map the page to an iconv name and run iconv. A lenient variant decodes
 * piece by piece and puts U+FFFD where nothing converts. UTF-8 decoding is lossless: each invalid
 * byte becomes a code unit U+DC80–U+DCFF that ToUtf8 turns back into the same byte, and
 * FromUtf8Strict rejects any such unit.
 */
#include "platform/system/Text.h"

#include <cerrno>
#include <cstdlib>
#include <iconv.h>
#include <locale>
#include <stdexcept>

#include "platform/system/Error.h"

namespace platform {

namespace {

unsigned Resolve(unsigned codePage) {
  return (codePage == CP_ACP || codePage == CP_OEMCP) ? AnsiCodePage() : codePage;
}

// Pages without a listed name become "CP" and the number, so 1252 gives CP1252; if iconv does not
// know that name, iconv_open fails below.
std::string IconvName(unsigned codePage) {
  switch (codePage) {
    case CP_UTF8: return "UTF-8";
    case 936: return "CP936";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    default: return "CP" + std::to_string(codePage);
  }
}

// Runs the whole input through iconv; false on any sequence the target cannot take.
bool Convert(const std::string& to, const std::string& from, const char* in, size_t inBytes,
             std::string& out) {
  out.clear();
  if (inBytes == 0) return true;
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // Starts at four output bytes per input byte plus slack and doubles on E2BIG; iconv keeps its
  // place in the input, so the loop resumes where it stopped.
  std::string buffer(inBytes * 4 + 16, '\0');
  char* src = const_cast<char*>(in);
  size_t srcLeft = inBytes;
  size_t used = 0;
  bool ok = true;
  while (srcLeft > 0) {
    char* dst = buffer.data() + used;
    size_t dstLeft = buffer.size() - used;
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    // used is measured from the buffer's start, so it stays right after a resize has moved the
    // data and dst is recomputed from it.
    used = buffer.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    ok = false;  // EILSEQ (no form in the target) or EINVAL (cut sequence at the end)
    break;
  }
  iconv_close(cd);
  if (!ok) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  buffer.resize(used);
  out = std::move(buffer);
  return true;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Length of a valid UTF-8 sequence starting at s[i], or 0 when the bytes there are not one.
size_t ValidSequence(std::string_view s, size_t i, char32_t& c) {
  unsigned char b0 = static_cast<unsigned char>(s[i]);
  size_t n;
  char32_t min;
  if (b0 < 0x80) { c = b0; return 1; }
  // The lead byte gives the length and its payload bits; min rejects overlong forms, since C0 80
  // decodes to 0, which is below 0x80.
  if ((b0 & 0xE0) == 0xC0) { n = 2; c = b0 & 0x1F; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { n = 3; c = b0 & 0x0F; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { n = 4; c = b0 & 0x07; min = 0x10000; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b & 0x3F);
  }
  // Also rejects values above U+10FFFF and encoded surrogates: ED A0 80 decodes to 0xD800 and is
  // refused.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

bool IsUtf8StandIn(wchar_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// The host's "C.UTF-8" locale carries Unicode's case table; without it only ASCII letters change.
const std::ctype<wchar_t>& UnicodeCase() {
  // Built once on first use, trying both spellings of the locale name.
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

// QV_ACP is read as a decimal number: QV_ACP=1252 gives 1252, while an unset, empty, zero,
// negative or non-numeric value (for example "abc", which parses as 0) gives CP_GBK.
unsigned AnsiCodePage() {
  const char* acp = std::getenv("QV_ACP");
  if (!acp || !*acp) return CP_GBK;
  long value = std::strtol(acp, nullptr, 10);
  return value > 0 ? static_cast<unsigned>(value) : CP_GBK;
}

unsigned OemCodePage() { return AnsiCodePage(); }

// Longest byte sequence of one character in the page, which bounds the lenient decoder's attempts;
// unlisted pages count as single-byte.
size_t MaxCharSize(unsigned codePage) {
  switch (Resolve(codePage)) {
    case CP_UTF8: return 4;
    case 936:
    case 949:
    case 950:
    case 932: return 2;
    case 54936: return 4;
    default: return 1;
  }
}

bool MultiByteToWide(unsigned codePage, std::string_view in, std::wstring& out) {
  out.clear();
  std::string bytes;
  if (!Convert("WCHAR_T", IconvName(Resolve(codePage)), in.data(), in.size(), bytes)) return false;
  // iconv's WCHAR_T output is native wchar_t units, so the byte count divides evenly.
  out.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  return true;
}

bool WideToMultiByte(unsigned codePage, std::wstring_view in, std::string& out) {
  out.clear();
  return Convert(IconvName(Resolve(codePage)), "WCHAR_T", reinterpret_cast<const char*>(in.data()),
                 in.size() * sizeof(wchar_t), out);
}

// The whole input is tried first. Only when that fails does it decode piece by piece, taking at
// each position the shortest prefix of up to MaxCharSize bytes that converts, or U+FFFD for one
// byte. In UTF-8, "A\xFFB" gives A, U+FFFD, B.
std::wstring MultiByteToWideLenient(unsigned codePage, std::string_view in) {
  std::wstring out;
  if (MultiByteToWide(codePage, in, out)) return out;
  const size_t longest = MaxCharSize(codePage);
  for (size_t i = 0; i < in.size();) {
    size_t taken = 0;
    for (size_t n = 1; n <= longest && i + n <= in.size() && taken == 0; ++n) {
      std::wstring one;
      if (MultiByteToWide(codePage, in.substr(i, n), one)) {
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

std::string ToUtf8(std::wstring_view in) {
  std::string out;
  out.reserve(in.size());
  for (wchar_t wc : in) {
    char32_t c = static_cast<char32_t>(wc);
    // Bytes that FromUtf8 could not decode come back unchanged: U+DCFF becomes the byte 0xFF.
    if (IsUtf8StandIn(wc)) {
      out.push_back(static_cast<char>(c - 0xDC00));
    } else if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::wstring FromUtf8(std::string_view in) {
  std::wstring out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size();) {
    char32_t c;
    size_t n = ValidSequence(in, i, c);
    if (n == 0) {
      // An invalid byte maps to U+DC00 plus its value, and decoding resumes at the very next byte.
      out.push_back(static_cast<wchar_t>(0xDC00 + static_cast<unsigned char>(in[i])));
      ++i;
      continue;
    }
    out.push_back(static_cast<wchar_t>(c));
    i += n;
  }
  return out;
}

// Valid UTF-8 never decodes to a surrogate, so a stand-in in the lossless form marks a bad byte.
bool FromUtf8Strict(std::string_view in, std::wstring& out) {
  out = FromUtf8(in);
  for (wchar_t c : out) {
    if (!IsUtf8StandIn(c)) continue;
    out.clear();
    return false;
  }
  return true;
}

std::u16string ToUtf16(std::wstring_view in) {
  std::u16string out;
  out.reserve(in.size());
  for (wchar_t wc : in) {
    auto c = static_cast<char32_t>(wc);
    // Code points above U+FFFF become surrogate pairs: U+1F600 gives D83D DE00. Other values, lone
    // surrogates included, are copied as one unit.
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::wstring FromUtf16(std::u16string_view in) {
  std::wstring out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    char32_t c = in[i];
    // Only a high surrogate directly followed by a low one is combined; unpaired surrogates pass
    // through as single units.
    bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
                in[i + 1] <= 0xDFFF;
    if (pair) {
      c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

size_t Utf16Length(std::wstring_view in) {
  size_t n = 0;
  // Two UTF-16 units for each value above U+FFFF, one for every other.
  for (wchar_t c : in) n += static_cast<char32_t>(c) > 0xFFFF ? 2 : 1;
  return n;
}

wchar_t ToUpperChar(wchar_t c) { return UnicodeCase().toupper(c); }

std::wstring ToUpperText(std::wstring_view text) {
  std::wstring out(text);
  UnicodeCase().toupper(out.data(), out.data() + out.size());
  return out;
}

bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b) {
  // Lengths must match first. Characters then match when they are equal or their uppercase forms
  // are, so case mappings that change the length are not considered.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && ToUpperChar(a[i]) != ToUpperChar(b[i])) return false;
  return true;
}

}  // namespace platform
