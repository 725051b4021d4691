// File helpers of the install pipeline: the CRC-32 of the downloaded package, the creation of the
// installation folder with its parents, and the removal of what an interrupted run left behind.
// Paths are Windows paths ("\" or "/" separate).
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// CRC-32 (IEEE 802.3: reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF, final
// complement) of the file's bytes; 0 for an empty file, nothing when the file cannot be opened
// or read.
std::optional<uint32_t> FileCrc32(std::wstring_view path);

// Creates every missing folder of the path, from the drive down ("C:\a\b\" makes C:\a and
// C:\a\b). False when a folder cannot be made, including when a file stands in its place.
bool CreateFolderChain(std::wstring_view path);

// Removes the folder with everything in it. Links are removed as links and never followed: a
// link to a folder elsewhere, at the top or anywhere inside, loses the link and never that
// folder's contents. Stops at the first failure (false). A path that does not exist, an empty
// path and a plain file are left alone (true, nothing to remove).
bool RemoveTree(std::wstring_view path);
