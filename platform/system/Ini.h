// Reading one value from an INI file, as GetPrivateProfileStringW does for the installer's
// dat.ini and NetLink.ini. The file is read anew on every call; nothing is cached.
//
// The file:
//   - starts with the UTF-16 byte-order mark FF FE (or FE FF for big-endian): UTF-16 text;
//     otherwise text in the ANSI code page, where a byte that is not a character of it reads as
//     U+FFFD and the rest of the file is kept;
//   - is made of lines ended by LF (a CR before it, and any white space at either end of a line,
//     is dropped);
//   - "[name]" starts the section name: the text between "[" and the first "]", as written
//     (white space inside the brackets is part of the name, so "[ a ]" is not section "a");
//     whatever follows the "]" is ignored, and a "[" line without "]" is ignored;
//   - "key = value" lines: the key is the text before the first "=", the value the text after it,
//     both trimmed of white space; a value enclosed in a matching pair of double or single
//     quotation marks loses them;
//   - a line without "=" (a "#" comment, a stray word) holds no key and matches nothing. Lines
//     starting with ";" or "#" that do hold "=" define keys whose names start with that
//     character, which no lookup of a plain name matches: as on Windows, such comments need no
//     rule of their own;
//   - lines before the first section header belong to no section that can be looked up.
// Sections and keys are matched without regard to case. When a section appears more than once,
// only its first occurrence is searched; when a key appears more than once there, the first wins.
#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

// Copies the value of key in section of the file at path (a Windows path) into buffer, ended by
// a zero character, and returns the number of characters copied without that zero. A missing
// file (last error ERROR_FILE_NOT_FOUND), a path that names a folder, a missing section or a
// missing key copies defaultValue instead, less its trailing blanks. A value longer than
// size - 1 UTF-16 code units is cut to what fits (a character that would be split is dropped).
// A null buffer or a size of 0 copies nothing and returns 0.
uint32_t GetPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                 std::wstring_view defaultValue, wchar_t* buffer, uint32_t size,
                                 std::wstring_view path);

// The same lookup over the bytes of an INI file already in memory (the whole file, byte-order
// mark included); the default is copied when the section or key is missing.
uint32_t GetPrivateProfileStringFromBytes(std::string_view fileBytes, std::wstring_view section,
                                          std::wstring_view key, std::wstring_view defaultValue,
                                          wchar_t* buffer, uint32_t size);

}  // namespace platform
