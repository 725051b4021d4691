// Code pages: the narrow text of the installer is in the machine's ANSI code page (936, GBK,
// unless QV_ACP names another; 65001 is UTF-8). The OEM code page follows the same setting.
// Conversions fail, as Windows' do without best-fit, when a character has no form in the target.
//
// Wide text is std::wstring holding one Unicode scalar per element; where the installer counts
// UTF-16 code units (registry data sizes, the 16-bit limit of the UTF-8 decoder), use
// Utf16Length.
//
// Which conversions to call: these are the layer's own, for the layer and for code that must
// tell a failure from an empty text (each says with its bool) or must carry any host name
// unchanged (ToUtf8/FromUtf8). The installer's own code converts through support/TextHelpers.h
// instead: its helpers are built on these and add the installer's own edges (a failed
// conversion gives empty text, UTF-8 decoding stops at 16 bits, the report's ANSI-to-UTF-8 step
// is lenient), which its callers rely on.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_OEMCP = 1;
constexpr unsigned CP_GBK = 936;
constexpr unsigned CP_UTF8 = 65001;

// The ANSI code page in effect (QV_ACP, default 936). CP_ACP and CP_OEMCP resolve to it.
unsigned AnsiCodePage();
unsigned OemCodePage();

// Longest byte sequence of one character in the code page (2 for 936, 4 for UTF-8, 1 for SBCS).
size_t MaxCharSize(unsigned codePage);

// Converts the whole input; on any byte sequence that is not valid in the code page the result
// is false and out is left empty. An empty input gives true and empty output.
bool MultiByteToWide(unsigned codePage, std::string_view in, std::wstring& out);
// Converts the whole input; any character the code page cannot represent gives false and empty
// output.
bool WideToMultiByte(unsigned codePage, std::wstring_view in, std::string& out);

// Like MultiByteToWide, but never fails: where the whole input does not convert, the longest run
// of bytes that forms one character of the code page is taken, and any other byte reads as
// U+FFFD, so a bad byte costs only itself.
std::wstring MultiByteToWideLenient(unsigned codePage, std::string_view in);

// Lossless UTF-8 forms, for host file names and other host text. Bytes that are not valid
// UTF-8 travel as U+DC80..U+DCFF (U+DC00 plus the byte) and come back as the same bytes, so no
// host name is ever silently dropped or changed. Other surrogates and values beyond U+10FFFF
// are written as U+FFFD.
std::string ToUtf8(std::wstring_view in);
std::wstring FromUtf8(std::string_view in);
// Strict decoding, for files whose format is UTF-8 (the registry hives): false, and out empty,
// when any byte is not part of a valid UTF-8 sequence (overlong forms and encoded surrogates
// included).
bool FromUtf8Strict(std::string_view in, std::wstring& out);

// UTF-16 code units of the text, characters beyond U+FFFF as surrogate pairs, and back. Code
// units that are no pair pass unchanged both ways, so any sequence of units survives the trip.
std::u16string ToUtf16(std::wstring_view in);
std::wstring FromUtf16(std::u16string_view in);
// Number of UTF-16 code units the text takes.
size_t Utf16Length(std::wstring_view in);

// Unicode's simple case mapping, one character for one (so "ß" stays), whatever locale the
// process runs under. Names that Windows compares without regard to case (registry keys and
// values, window classes, INI sections and keys) go through EqualIgnoringCase: the same length
// and the same upper case at every position.
wchar_t ToUpperChar(wchar_t c);
std::wstring ToUpperText(std::wstring_view text);
bool EqualIgnoringCase(std::wstring_view a, std::wstring_view b);

}  // namespace platform
