/*
 * Finds the bytes of skin files in one of three places: the resource folder, an installed ZIP
 * archive, or the executable's resources by number. The resource path and archive are process-wide
 * settings kept under one mutex, and readers take a shared_ptr copy of the archive under the lock.
 * ZipArchive::Open copies the whole archive and reads its central directory once. Extract then
 * finds the entry's local header and copies or inflates the data, checking the output against the
 * entry's CRC. Once an archive has been installed, even a failed one, LoadLayoutFile and
 * LoadSkinBytes read from it in place of the folder until ClearResourceZip.
 */
#include "skin/SkinResources.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/system/File.h"
#include "platform/system/LittleEndian.h"
#include "platform/system/Resource.h"
#include "platform/system/Text.h"
#include "skin/SkinValues.h"

namespace skin {
namespace {

using platform::ReadLe16;
using platform::ReadLe32;

// These are the ZIP signatures for the end-of-directory record, the central-directory entry and
// the local file header.
constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
// Nothing in a skin is near this large; it keeps a forged size from costing all memory.
constexpr uint64_t kMaxEntrySize = 256ull << 20;

// The end-of-directory record sits in the last 22 bytes plus up to 64 KiB of comment.
const uint8_t* FindEndOfDirectory(const std::vector<uint8_t>& bytes) {
  // A buffer shorter than the 22-byte fixed record cannot hold one.
  if (bytes.size() < 22) return nullptr;
  size_t last = bytes.size() - 22;
  size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  // The scan runs backward, so the record nearest the end is found first; for example a 100-byte
  // buffer is checked at positions 78 down to 0.
  for (size_t pos = last + 1; pos-- > first;) {
    if (ReadLe32(&bytes[pos]) == kEndOfDirectory) return &bytes[pos];
  }
  return nullptr;
}

bool Inflate(const uint8_t* data, uint64_t size, std::vector<uint8_t>& out) {
  z_stream stream{};
  // A negative window size selects raw deflate with no zlib header, which is how ZIP stores
  // method-8 data.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int result = inflate(&stream, Z_FINISH);
  // One call must finish the stream and fill exactly the declared size; ending early or a stream
  // that needs more output both count as failure.
  bool ok = result == Z_STREAM_END && stream.total_out == out.size();
  inflateEnd(&stream);
  return ok;
}

struct Settings {
  std::mutex mutex;
  std::wstring resourcePath;
  // Kept apart from zip so that a failed install still sends reads to the (missing) archive rather
  // than back to the folder.
  bool zipInstalled = false;
  std::shared_ptr<const ZipArchive> zip;  // null while installed means: not an archive
};

Settings& GetSettings() {
  static Settings settings;
  return settings;
}

bool ArchiveInstalled(std::shared_ptr<const ZipArchive>& zip) {
  Settings& settings = GetSettings();
  std::lock_guard lock(settings.mutex);
  // The shared_ptr is copied under the lock, so the caller's archive stays alive even if another
  // thread replaces or clears it.
  zip = settings.zip;
  return settings.zipInstalled;
}

std::wstring InResourceFolder(std::wstring_view name) {
  if (IsAbsolutePath(name)) return std::wstring(name);
  return SkinResources::GetResourcePath() + std::wstring(name);
}

}  // namespace

std::unique_ptr<ZipArchive> ZipArchive::Open(const void* bytes, size_t size) {
  // The bytes are copied, so the caller's buffer need not outlive the archive.
  auto archive = std::unique_ptr<ZipArchive>(new ZipArchive());
  const auto* begin = static_cast<const uint8_t*>(bytes);
  archive->bytes_.assign(begin, begin + size);
  const std::vector<uint8_t>& data = archive->bytes_;
  const uint8_t* end = FindEndOfDirectory(data);
  if (!end) return nullptr;
  // The end-of-directory record holds the entry count at offset 10, the directory size at 12 and
  // the directory's offset at 16.
  uint16_t count = ReadLe16(end + 10);
  uint32_t directorySize = ReadLe32(end + 12);
  uint32_t directoryOffset = ReadLe32(end + 16);
  // The sum is taken in 64 bits, so a huge offset plus a size cannot wrap past the check.
  if (static_cast<uint64_t>(directoryOffset) + directorySize > data.size()) return nullptr;
  size_t pos = directoryOffset;
  for (uint16_t i = 0; i < count; ++i) {
    if (pos + 46 > data.size() || ReadLe32(&data[pos]) != kDirectoryEntry) return nullptr;
    const uint8_t* p = &data[pos];
    Entry entry;
    entry.method = ReadLe16(p + 10);
    entry.crc = ReadLe32(p + 16);
    entry.compressedSize = ReadLe32(p + 20);
    entry.size = ReadLe32(p + 24);
    uint16_t nameLength = ReadLe16(p + 28);
    uint16_t extraLength = ReadLe16(p + 30);
    uint16_t commentLength = ReadLe16(p + 32);
    entry.localHeaderOffset = ReadLe32(p + 42);
    // The 46-byte fixed part was checked above; this checks that the name fits as well.
    if (pos + 46 + nameLength > data.size()) return nullptr;
    entry.name.assign(reinterpret_cast<const char*>(p + 46), nameLength);
    archive->entries_.push_back(std::move(entry));
    // The extra field and comment are skipped without a check; a position past the end is refused
    // by the next entry's check.
    pos += 46u + nameLength + extraLength + commentLength;
  }
  return archive;
}

// A linear, exact, case-sensitive byte match, so with duplicate names the first entry wins.
const ZipArchive::Entry* ZipArchive::Find(std::string_view name) const {
  for (const Entry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

ZipArchive::ExtractResult ZipArchive::Extract(std::string_view name, std::vector<uint8_t>& out,
                                              uint64_t maxSize) const {
  const Entry* entry = Find(name);
  if (!entry) return ExtractResult::NotFound;
  // The caller's limit gives TooLarge, while the global cap turns a forged size into Failed.
  if (entry->size > maxSize) return ExtractResult::TooLarge;
  if (entry->size > kMaxEntrySize) return ExtractResult::Failed;
  uint64_t header = entry->localHeaderOffset;
  if (header + 30 > bytes_.size() || ReadLe32(&bytes_[header]) != kLocalHeader) {
    return ExtractResult::Failed;
  }
  // Data starts after the 30-byte local header and that header's own name and extra lengths, which
  // can differ from the central directory's.
  uint64_t dataStart =
      header + 30 + ReadLe16(&bytes_[header + 26]) + ReadLe16(&bytes_[header + 28]);
  if (dataStart + entry->compressedSize > bytes_.size()) return ExtractResult::Failed;
  const uint8_t* data = bytes_.data() + dataStart;
  out.assign(entry->size, 0);
  if (entry->method == 0) {
    // A stored entry must have equal compressed and uncompressed sizes.
    if (entry->compressedSize != entry->size) return ExtractResult::Failed;
    if (entry->size) std::memcpy(out.data(), data, entry->size);
  } else if (entry->method == 8) {
    // An empty entry skips inflation and still reaches the CRC check.
    if (entry->size && !Inflate(data, entry->compressedSize, out)) return ExtractResult::Failed;
  } else {
    return ExtractResult::Failed;
  }
  // The CRC is checked over the output, so corrupt data that inflates to the right size is still
  // rejected.
  uint32_t crc = static_cast<uint32_t>(crc32(0L, out.data(), static_cast<uInt>(out.size())));
  if (crc != entry->crc) return ExtractResult::Failed;
  return ExtractResult::Ok;
}

std::wstring SkinResources::GetResourcePath() {
  Settings& settings = GetSettings();
  std::lock_guard lock(settings.mutex);
  return settings.resourcePath;
}

// A trailing backslash is added unless the path already ends in a slash; for example "skins"
// becomes "skins\", and an empty path stays empty.
void SkinResources::SetResourcePath(std::wstring_view path) {
  Settings& settings = GetSettings();
  std::lock_guard lock(settings.mutex);
  settings.resourcePath = path;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') {
    settings.resourcePath += L'\\';
  }
}

bool SkinResources::SetResourceZip(const void* bytes, size_t size) {
  std::shared_ptr<const ZipArchive> archive = ZipArchive::Open(bytes, size);
  Settings& settings = GetSettings();
  std::lock_guard lock(settings.mutex);
  // The archive counts as installed even when Open failed, so the function returns false and later
  // reads report a zip error.
  settings.zipInstalled = true;
  settings.zip = archive;
  return archive != nullptr;
}

bool SkinResources::SetResourceZipFile(std::wstring_view fileName) {
  auto bytes = ReadWholeFile(InResourceFolder(fileName));
  // A missing or unreadable file also installs an empty archive, with the same effect on later
  // reads.
  if (!bytes) {
    Settings& settings = GetSettings();
    std::lock_guard lock(settings.mutex);
    settings.zipInstalled = true;
    settings.zip.reset();
    return false;
  }
  return SetResourceZip(bytes->data(), bytes->size());
}

void SkinResources::ClearResourceZip() {
  Settings& settings = GetSettings();
  std::lock_guard lock(settings.mutex);
  settings.zipInstalled = false;
  settings.zip.reset();
}

std::shared_ptr<const ZipArchive> SkinResources::GetResourceZip() {
  std::shared_ptr<const ZipArchive> zip;
  ArchiveInstalled(zip);
  return zip;
}

bool IsAbsolutePath(std::wstring_view path) {
  // A colon as the second character counts as a drive, so "C:x" is absolute, as is any path that
  // starts with a slash.
  if (path.size() >= 2 && path[1] == L':') return true;
  return !path.empty() && (path[0] == L'\\' || path[0] == L'/');
}

std::optional<std::vector<uint8_t>> ReadWholeFile(std::wstring_view path, uint64_t maxSize) {
  platform::File file = platform::File::Open(path, platform::GENERIC_READ, 1,
                                             platform::OPEN_EXISTING,
                                             platform::FILE_ATTRIBUTE_NORMAL);
  if (!file) return std::nullopt;
  uint64_t size = 0;
  if (!file.GetSize(size) || size > maxSize || size > kMaxEntrySize) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  uint64_t done = 0;
  while (done < size) {
    uint32_t got = 0;
    // Reads go in chunks of at most 1 GiB to fit the 32-bit count, and a read that returns 0 bytes
    // fails so the loop cannot spin forever.
    uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(size - done, 1u << 30));
    if (!file.Read(bytes.data() + done, chunk, &got) || got == 0) return std::nullopt;
    done += got;
  }
  return bytes;
}

bool LoadLayoutFile(std::wstring_view name, std::vector<uint8_t>& bytes, std::wstring& error) {
  std::shared_ptr<const ZipArchive> zip;
  if (ArchiveInstalled(zip)) {
    if (!zip) {
      error = L"Error opening zip file";
      return false;
    }
    // The name is converted to UTF-8 to match the entry names stored in the archive.
    switch (zip->Extract(platform::ToUtf8(name), bytes, kMaxLayoutFileSize)) {
      case ZipArchive::ExtractResult::NotFound: error = L"Could not find ziped file"; return false;
      case ZipArchive::ExtractResult::TooLarge: error = L"File too large"; return false;
      case ZipArchive::ExtractResult::Failed: error = L"Could not unzip file"; return false;
      case ZipArchive::ExtractResult::Ok: break;
    }
    if (bytes.empty()) {
      error = L"File is empty";
      return false;
    }
    return true;
  }

  platform::File file = platform::File::Open(InResourceFolder(name), platform::GENERIC_READ, 1,
                                             platform::OPEN_EXISTING,
                                             platform::FILE_ATTRIBUTE_NORMAL);
  if (!file) {
    error = L"Error opening file";
    return false;
  }
  uint64_t size = 0;
  if (!file.GetSize(size)) {
    error = L"Could not read file";
    return false;
  }
  if (size == 0) {
    error = L"File is empty";
    return false;
  }
  if (size > kMaxLayoutFileSize) {
    error = L"File too large";
    return false;
  }
  bytes.assign(size, 0);
  uint32_t got = 0;
  // The file is read in one call, so a short read fails rather than returning part of the file.
  if (!file.Read(bytes.data(), static_cast<uint32_t>(size), &got) || got != size) {
    error = L"Could not read file";
    return false;
  }
  return true;
}

std::optional<std::vector<uint8_t>> LoadSkinBytes(std::wstring_view name, std::wstring_view resType) {
  if (name.empty()) return std::nullopt;
  if (!resType.empty()) {
    std::string type = platform::ToUtf8(resType);
    // With a resource type, only an all-digit name is looked up as a numbered resource; a name
    // with letters, or a missing resource, falls through to the final read.
    bool numeric = std::all_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    if (numeric) {
      const platform::ResourceEntry* entry = platform::FindResource(type, ParseInteger(name));
      if (const void* data = platform::LoadResource(entry)) {
        const auto* p = static_cast<const uint8_t*>(data);
        return std::vector<uint8_t>(p, p + platform::SizeofResource(entry));
      }
    }
  } else {
    std::shared_ptr<const ZipArchive> zip;
    if (ArchiveInstalled(zip)) {
      std::vector<uint8_t> bytes;
      // If extraction fails, the archive is not retried, and the name is read as given at the end.
      if (zip && zip->Extract(platform::ToUtf8(name), bytes) == ZipArchive::ExtractResult::Ok) {
        return bytes;
      }
    } else if (auto bytes = ReadWholeFile(SkinResources::GetResourcePath() + std::wstring(name))) {
      return bytes;
    }
  }
  // This last fallback opens the name exactly as given, as an absolute path or relative to the
  // process's current directory.
  return ReadWholeFile(name);
}

}  // namespace skin
