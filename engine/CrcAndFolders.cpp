/*
 * Computes a file's CRC-32 with zlib in one-megabyte reads, and deletes folder trees bottom-up.
 * RemoveTree checks the top path, and RemoveContents then recurses through the listed entries:
 * links are removed as links, files directly, and real folders only after they have been emptied.
 * Folder creation is handed to the platform layer unchanged.
 */
#include "engine/CrcAndFolders.h"

#include <string>
#include <vector>
#include <zlib.h>

#include "platform/system/File.h"
#include "platform/system/Machine.h"

namespace {

using platform::IsLinkAttributes;
using platform::IsPathSeparator;

bool IsRealFolder(uint32_t attributes) {
  return attributes != platform::INVALID_FILE_ATTRIBUTES &&
         (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) && !IsLinkAttributes(attributes);
}

// Removes a link without touching what it points at.
bool RemoveLink(const std::wstring& path) {
  // A link to a file goes with DeleteFile; when that fails, the link is tried as a folder instead.
  return platform::DeleteFile(path) || platform::RemoveFolder(path);
}

bool RemoveContents(const std::wstring& folder) {
  auto entries = platform::ListFolder(folder);
  if (!entries) return false;
  for (const auto& entry : *entries) {
    std::wstring child = folder + L"\\" + entry.name;
    bool removed;
    // Links are tested before the directory bit because a folder link carries both, and it must
    // never be recursed into.
    if (IsLinkAttributes(entry.attributes))
      removed = RemoveLink(child);
    else if (entry.attributes & platform::FILE_ATTRIBUTE_DIRECTORY)
      removed = RemoveContents(child) && platform::RemoveFolder(child);
    else
      removed = platform::DeleteFile(child);
    // The first failure stops the walk, and the remaining entries stay where they are.
    if (!removed) return false;
  }
  return true;
}

}  // namespace

std::optional<uint32_t> FileCrc32(std::wstring_view path) {
  platform::File file = platform::File::Open(path, platform::GENERIC_READ, 1, platform::OPEN_EXISTING,
                                             platform::FILE_ATTRIBUTE_NORMAL);
  if (!file) return std::nullopt;
  // Large blocks: the package is read once, as fast as the disk gives it.
  std::vector<unsigned char> block(1 << 20);
  // crc32 with a null buffer gives the starting value 0, so an empty file yields 0.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (true) {
    uint32_t got = 0;
    if (!file.Read(block.data(), static_cast<uint32_t>(block.size()), &got)) return std::nullopt;
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) break;
    crc = crc32(crc, block.data(), got);
  }
  return static_cast<uint32_t>(crc);
}

bool CreateFolderChain(std::wstring_view path) { return platform::CreateFolders(path); }

bool RemoveTree(std::wstring_view path) {
  std::wstring folder(path);
  while (!folder.empty() && IsPathSeparator(folder.back())) folder.pop_back();
  // A path made only of separators, such as "\\", becomes empty here and counts as nothing to
  // remove.
  if (folder.empty()) return true;
  uint32_t attributes = platform::GetFileAttributes(folder);
  if (attributes == platform::INVALID_FILE_ATTRIBUTES) return true;
  if (IsLinkAttributes(attributes)) {
    // A leftover that is itself a link to a folder: only the link goes.
    return (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) ? RemoveLink(folder) : true;
  }
  if (!IsRealFolder(attributes)) return true;
  return RemoveContents(folder) && platform::RemoveFolder(folder);
}
