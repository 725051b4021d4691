// Path helpers for Windows path names: joining a folder and a name, and the folder of the
// running executable.
#pragma once
#include <string>
#include <string_view>

// Joins folder and name with exactly one separator at the seam when one side has it:
//   "C:\a\" + "\b" -> "C:\a\b"   (the name's separator is dropped)
//   "C:\a"  + "b"  -> "C:\a\b"   (a backslash is put between)
//   "C:\a/" + "b"  -> "C:\a/b"   (joined as they are)
// Both "\" and "/" count as separators. An empty folder has no separator: "" + "n" -> "\n".
std::string JoinPath(std::string_view folder, std::string_view name);
std::wstring JoinPath(std::wstring_view folder, std::wstring_view name);

// The executable's folder: its module file name up to, not including, the last backslash
// ("C:\x\setup.exe" -> "C:\x"). Returns false and leaves folder untouched when the name
// cannot be read, is too long for the classic buffers (260 bytes for the narrow form, 32767
// UTF-16 units for the wide one, a terminating zero included), has no backslash, or (narrow
// form) does not convert to the ANSI code page.
bool GetModuleFolder(std::string& folder);
bool GetModuleFolder(std::wstring& folder);
