// printf-style formatting into strings, narrow and wide, without a length limit.
//
// Wide formats are written the way the installer's Windows code writes them: "%s" takes a
// wide string and "%c" a wide character; "%S", "%hs", "%C" and "%hc" take narrow ones; the
// sizes "I64", "I32" and "I" are understood. The host's wide printf reads "%s" as a narrow
// string, so every wide format is translated once here (TranslateWideFormat) and call sites
// keep their format texts as they are.
//
// Narrow formats are handed to the host's printf unchanged: its conventions for narrow output
// are the installer's.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

// The text up to its first zero character; empty when the format cannot be applied.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args);

// The whole formatted text (a "%c" of zero stays in it). When an argument cannot be
// formatted (a narrow "%S" argument that is not valid text), what was formatted before it.
std::wstring FormatString(const wchar_t* format, ...);
std::wstring FormatStringV(const wchar_t* format, va_list args);

// Rewrites a wide format in the installer's convention into the host's. Writes at most
// capacity - 1 characters and a terminating zero into out (nothing when capacity is 0) and
// returns the length of the whole translation, like snprintf: a result >= capacity means the
// output was cut and a buffer of result + 1 characters is needed.
size_t TranslateWideFormat(std::wstring_view format, wchar_t* out, size_t capacity);
std::wstring TranslateWideFormat(std::wstring_view format);
