// Text helpers: conversions between wide text, the machine's ANSI code page and UTF-8, upper
// case, and splitting at a delimiter.
//
// Conversions never hand back half a text: a text that does not convert as a whole gives
// empty text (AnsiToUtf8 is the one exception, see there). None of them depends on the
// process-wide C locale.
//
// Which conversions to call: these, in the installer's own code (engine, service_client, http,
// core, the windows). Their edges decide what reaches the service and the disk - a name that
// does not convert becomes an empty text, and the report's ANSI-to-UTF-8 step keeps what it can
// - and the pipeline's results depend on them. A caller that must tell a failed conversion from
// an empty text, or carry a host file name byte for byte, uses platform/system/Text.h, on which
// these are built.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// Wide text to narrow text in the ANSI code page (936 unless the machine says otherwise).
// Empty when any character has no form in that code page.
std::string WideToNarrow(std::wstring_view text);
// Narrow text in the ANSI code page to wide text; empty when the bytes are not valid there.
std::wstring NarrowToWide(std::string_view text);
// UTF-8 to wide text of 16-bit characters. Empty when the bytes are not valid UTF-8 or hold a
// character beyond U+FFFF.
std::wstring Utf8ToWide(std::string_view text);
// Narrow ANSI text to UTF-8 the way the system's converters do without a strict flag: bytes
// that are not a character of the code page become U+FFFD and the rest is kept. The result
// ends at its first zero byte.
std::string AnsiToUtf8(std::string_view text);
// Upper case, character by character, with the Unicode mapping (not the host's C locale).
std::wstring ToUpperWide(std::wstring_view text);

// Parts of the text between occurrences of the delimiter. The text after the last occurrence
// is always a part, even when empty, so an empty text gives one empty part. An empty
// delimiter does not split: the whole text is the one part.
std::vector<std::string> SplitKeepTrailing(std::string_view text, std::string_view delimiter);
// Like SplitKeepTrailing, but the text after the last occurrence is a part only when it is not
// empty. An empty text or an empty delimiter gives no parts.
std::vector<std::string> SplitDropTrailing(std::string_view text, std::string_view delimiter);
