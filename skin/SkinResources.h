// Where the skin's files come from: the skin archive (a ZIP file without folders, normally the
// bytes of the executable's "ZIPRES" resource kept in memory for the whole process) or, when
// no archive is installed, the resource folder.
//
// The three settings are process-wide and shared by every skin window: the resource folder
// (a Windows path that ends in a backslash once set), the installed archive, and the module
// whose resources are read (always this executable). They are set by start-up and by the first
// window's creation before any worker thread exists; reads are safe from any thread.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skin {

// A ZIP archive in memory: the central directory is read once; entries are stored or deflated
// (inflated with zlib) and checked against their CRC-32.
class ZipArchive {
 public:
  struct Entry {
    std::string name;  // as stored (UTF-8, no folders in the skin archive)
    uint16_t method = 0;  // 0 stored, 8 deflated
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeaderOffset = 0;
  };
  enum class ExtractResult { Ok, NotFound, TooLarge, Failed };

  // nullptr when the bytes are not a ZIP archive this reader understands. The archive keeps a
  // copy of the bytes.
  static std::unique_ptr<ZipArchive> Open(const void* bytes, size_t size);

  const std::vector<Entry>& Entries() const { return entries_; }
  const Entry* Find(std::string_view name) const;
  // Extracts the named entry; an entry larger than maxSize is not extracted (TooLarge).
  ExtractResult Extract(std::string_view name, std::vector<uint8_t>& out,
                        uint64_t maxSize = UINT64_MAX) const;

 private:
  std::vector<uint8_t> bytes_;
  std::vector<Entry> entries_;
};

// The process-wide skin settings.
class SkinResources {
 public:
  static std::wstring GetResourcePath();
  // Adds the trailing backslash when it is missing (an empty path stays empty).
  static void SetResourcePath(std::wstring_view path);

  // Installs an archive held in memory. False (and nothing installed) when the bytes are not
  // an archive.
  static bool SetResourceZip(const void* bytes, size_t size);
  // Installs the ZIP file at the resource folder joined with the name (or at the name itself
  // when it carries a drive). False when it cannot be read or is no archive.
  static bool SetResourceZipFile(std::wstring_view fileName);
  static void ClearResourceZip();
  static std::shared_ptr<const ZipArchive> GetResourceZip();
};

// Layout files are at most this large.
constexpr uint64_t kMaxLayoutFileSize = 0x400000;

// Reads a layout file: the archive entry of that name when an archive is installed (no other
// place is tried), otherwise the file at the resource folder joined with the name. On failure
// returns false with one of the messages "Error opening file", "File is empty",
// "File too large", "Could not read file", "Error opening zip file", "Could not find ziped file",
// "Could not unzip file".
bool LoadLayoutFile(std::wstring_view name, std::vector<uint8_t>& bytes, std::wstring& error);

// Finds the bytes of an image or animation named in a layout: with a resource type, the
// module's resource of that type whose id is the name; otherwise the archive entry or the file
// in the resource folder; when that finds nothing, the name itself as a file path (how absolute
// paths of files outside the skin reach it).
std::optional<std::vector<uint8_t>> LoadSkinBytes(std::wstring_view name,
                                                  std::wstring_view resType = {});

// Whole file by Windows path; nothing when it cannot be opened or read.
std::optional<std::vector<uint8_t>> ReadWholeFile(std::wstring_view path,
                                                  uint64_t maxSize = UINT64_MAX);

// Whether a path names a drive ("C:...") or is otherwise absolute ("\\..." or "/...").
bool IsAbsolutePath(std::wstring_view path);

}  // namespace skin
