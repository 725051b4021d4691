// Files and folders by Windows path name (see Machine.h for the mapping to host paths).
// Narrow ("A") forms take the path in the ANSI code page and convert it to wide text first,
// exactly as Windows does; a path that does not convert fails with
// ERROR_NO_UNICODE_TRANSLATION. Every failure sets the last error (Error.h).
//
// Sharing modes are accepted and not enforced: the host has no mandatory file locks.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// Whether attributes from GetFileAttributes or ListFolder name a link (to a file or a folder):
// something to remove as itself and never to follow.
inline bool IsLinkAttributes(uint32_t attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;

constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;

// Converts an ANSI-code-page path to wide text; nothing (and the last error set) on failure.
std::optional<std::wstring> WidenPath(std::string_view ansiPath);

// Attributes of the file or folder; INVALID_FILE_ATTRIBUTES when it does not exist. A link is
// reported with FILE_ATTRIBUTE_REPARSE_POINT (plus FILE_ATTRIBUTE_DIRECTORY when it points at
// a folder); a file without owner write permission is read-only; a file with no other
// attribute is FILE_ATTRIBUTE_NORMAL.
uint32_t GetFileAttributes(std::wstring_view path);
uint32_t GetFileAttributes(std::string_view ansiPath);
// FILE_ATTRIBUTE_READONLY clears the write permission bits; without it they are restored.
// Other bits are accepted and ignored.
bool SetFileAttributes(std::wstring_view path, uint32_t attributes);

// Windows runs any file named like a program; the host runs only files with execute bits. New
// files whose names end in ".exe", ".com" or ".bat" get them when created; this sets them on
// any other file (a program unpacked from an archive that marks it as one).
bool SetFileExecutable(std::wstring_view path);

bool PathExists(std::wstring_view path);
// An existing file that is not a folder (links are followed).
bool IsRegularFile(std::wstring_view path);
bool IsRegularFile(std::string_view ansiPath);
bool IsFolder(std::wstring_view path);

bool DeleteFile(std::wstring_view path);           // files and links, never folders
bool DeleteFile(std::string_view ansiPath);
bool CreateFolder(std::wstring_view path);         // one level; ERROR_ALREADY_EXISTS if present
// The folder and every missing parent (MakeHostFolders): true when the path is a folder
// afterwards, also when it was one already; false with the last error when a level cannot be
// made, a file stands in the way or the drive is not mapped.
bool CreateFolders(std::wstring_view path);
bool RemoveFolder(std::wstring_view path);         // empty folders (or a link to one) only
bool MoveFile(std::wstring_view from, std::wstring_view to);  // fails when `to` exists
// MoveFileEx with MOVEFILE_REPLACE_EXISTING: an existing `to` (not a folder) is replaced in one
// step, so it is never lost when the move fails.
bool ReplaceFileWith(std::wstring_view from, std::wstring_view to);

struct FolderEntry {
  std::wstring name;
  uint32_t attributes;
};
// The entries of a folder without "." and "..", in no particular order; nothing when the path
// is not a folder that can be read.
std::optional<std::vector<FolderEntry>> ListFolder(std::wstring_view path);

// A file handle with the semantics of CreateFile / ReadFile / WriteFile / SetFilePointer.
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // access: GENERIC_READ and/or GENERIC_WRITE; disposition: CREATE_NEW .. TRUNCATE_EXISTING.
  // attributes: FILE_ATTRIBUTE_NORMAL or FILE_ATTRIBUTE_READONLY for a new file.
  static File Open(std::wstring_view path, uint32_t access, uint32_t shareMode,
                   uint32_t disposition, uint32_t attributes);

  bool IsValid() const { return fd_ >= 0; }
  explicit operator bool() const { return IsValid(); }

  bool Read(void* buffer, uint32_t size, uint32_t* bytesRead);
  bool Write(const void* buffer, uint32_t size, uint32_t* bytesWritten);
  // whence: 0 begin, 1 current, 2 end.
  bool Seek(int64_t offset, int whence, int64_t* newPosition = nullptr);
  bool GetSize(uint64_t& size) const;
  // SetEndOfFile: the file ends at the current position (bytes after it are dropped).
  bool SetEndOfFile();
  // FlushFileBuffers: writes everything the host still holds for the file to the disk. A failure
  // reports its cause (ERROR_DISK_FULL, ERROR_WRITE_FAULT, ...); ERROR_INVALID_HANDLE only for a
  // file that is not open.
  bool Flush();
  void Close();

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The whole content of a file, read with File; nothing when it cannot be opened.
std::optional<std::string> ReadWholeFile(std::wstring_view path);

// C streams (_wfopen / fopen with the usual mode letters; text and binary mode are the same on
// this host: callers that need CRLF write it themselves).
FILE* OpenStream(std::wstring_view path, const char* mode);
FILE* OpenStream(std::string_view ansiPath, const char* mode);

}  // namespace platform
