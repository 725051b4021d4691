/*
 * Carries out Windows-style file operations on host paths. Each call first maps the Windows path
 * with ToHostPath. It then calls the POSIX functions and translates the errno of a failure into
 * the thread's last error. Where Windows and the host differ, checks made beforehand settle the
 * difference: refusing folders where Windows would, or telling a missing file apart from a missing
 * parent folder. File wraps a descriptor that it owns and closes; File::Open gives an invalid
 * File, with the last error set, when it fails.
 */
#include "platform/system/File.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/Error.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"

namespace platform {

namespace {

// Host path of a Windows path; nothing (with ERROR_PATH_NOT_FOUND) on an unmapped drive.
std::optional<std::string> Host(std::wstring_view path) {
  // An empty path counts as a missing path, not as the current folder.
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  auto host = ToHostPath(path);
  if (!host) SetLastError(ERROR_PATH_NOT_FOUND);
  return host;
}

// Builds Windows attribute bits from lstat and, for a link, from its target. If the target cannot
// be read, the link's own data is used instead.
uint32_t AttributesOf(const std::string& host) {
  struct stat link{};
  if (lstat(host.c_str(), &link) != 0) {
    SetLastErrorFromErrno();
    return INVALID_FILE_ATTRIBUTES;
  }
  uint32_t attributes = 0;
  struct stat target = link;
  if (S_ISLNK(link.st_mode)) {
    attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (stat(host.c_str(), &target) != 0) target = link;
  }
  if (S_ISDIR(target.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // Links never count as read-only; otherwise read-only means the owner write bit is clear.
  if (!S_ISLNK(link.st_mode) && !(link.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  const char* base = std::strrchr(host.c_str(), '/');
  base = base ? base + 1 : host.c_str();
  // A leading dot marks a file hidden, but "." and ".." do not: "/a/.cache" is hidden, "/a/." is
  // not.
  if (base[0] == '.' && base[1] != '\0' && std::strcmp(base, "..") != 0)
    attributes |= FILE_ATTRIBUTE_HIDDEN;
  // FILE_ATTRIBUTE_NORMAL stands in for "no bits", as Windows reports it.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Windows tells a missing file (2) from a missing folder on the way to it (3).
bool ParentFolderExists(const std::string& host) {
  size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return true;
  // "/x" has its slash at 0, so its parent is "/" rather than an empty string. A name with no
  // slash at all is treated as having a parent.
  std::string parent = slash == 0 ? "/" : host.substr(0, slash);
  struct stat st{};
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool NamedLikeAProgram(const std::string& host) {
  // Searching for either '.' or '/' keeps a dot in a folder name from counting: "dir.v/run" has no
  // extension, while "Setup.EXE" gives "exe".
  size_t dot = host.find_last_of("./");
  if (dot == std::string::npos || host[dot] != '.') return false;
  std::string extension = host.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == "exe" || extension == "com" || extension == "bat";
}

// Reports an unknown disposition, or truncation without write access, through ok rather than
// failing open() later.
int OpenFlags(uint32_t access, uint32_t disposition, bool& ok) {
  ok = true;
  int flags = O_CLOEXEC;
  bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  flags |= (read && write) ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: ok = false;
  }
  // TRUNCATE_EXISTING and CREATE_ALWAYS need GENERIC_WRITE, just as a write-only open would.
  if ((flags & O_TRUNC) && !write) ok = false;
  return flags;
}

}  // namespace

std::optional<std::wstring> WidenPath(std::string_view ansiPath) {
  std::wstring wide;
  if (!MultiByteToWide(CP_ACP, ansiPath, wide)) return std::nullopt;
  return wide;
}

uint32_t GetFileAttributes(std::wstring_view path) {
  auto host = Host(path);
  return host ? AttributesOf(*host) : INVALID_FILE_ATTRIBUTES;
}

uint32_t GetFileAttributes(std::string_view ansiPath) {
  auto wide = WidenPath(ansiPath);
  return wide ? GetFileAttributes(std::wstring_view(*wide)) : INVALID_FILE_ATTRIBUTES;
}

// Only FILE_ATTRIBUTE_READONLY has an effect. Setting it clears every write bit; clearing it adds
// back only the owner's write bit.
bool SetFileAttributes(std::wstring_view path, uint32_t attributes) {
  auto host = Host(path);
  if (!host) return false;
  struct stat st{};
  if (stat(host->c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY)
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (chmod(host->c_str(), mode) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool SetFileExecutable(std::wstring_view path) {
  auto host = Host(path);
  if (!host) return false;
  struct stat st{};
  if (stat(host->c_str(), &st) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  // Execute wherever read is allowed, as the host's own tools do.
  mode_t mode = st.st_mode & 07777;
  // Shifting the read bits two places turns them into execute bits: 0644 becomes 0755 and 0640
  // becomes 0750.
  mode |= (mode & 0444) >> 2;
  if (chmod(host->c_str(), mode) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool PathExists(std::wstring_view path) { return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES; }

bool IsRegularFile(std::wstring_view path) {
  uint32_t a = GetFileAttributes(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsRegularFile(std::string_view ansiPath) {
  uint32_t a = GetFileAttributes(ansiPath);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(std::wstring_view path) {
  uint32_t a = GetFileAttributes(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool DeleteFile(std::wstring_view path) {
  auto host = Host(path);
  if (!host) return false;
  struct stat st{};
  // lstat, so a link to a folder is unlinked like a file; only a real folder is refused.
  if (lstat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (unlink(host->c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

bool DeleteFile(std::string_view ansiPath) {
  auto wide = WidenPath(ansiPath);
  return wide && DeleteFile(std::wstring_view(*wide));
}

bool CreateFolder(std::wstring_view path) {
  auto host = Host(path);
  if (!host) return false;
  if (mkdir(host->c_str(), 0755) != 0) {
    // ENOENT here means a parent folder is missing, which Windows reports as a path, not a file,
    // error.
    SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool CreateFolders(std::wstring_view path) {
  auto host = Host(path);
  return host && MakeHostFolders(*host);
}

bool RemoveFolder(std::wstring_view path) {
  auto host = Host(path);
  if (!host) return false;
  struct stat st{};
  if (lstat(host->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link to a folder is removed as the link itself, never through it.
    struct stat target{};
    if (stat(host->c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    if (unlink(host->c_str()) != 0) {
      SetLastErrorFromErrno();
      return false;
    }
    return true;
  }
  if (rmdir(host->c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

// Both paths are mapped before either failure is reported, so the last error comes from the later
// failing one.
bool MoveFile(std::wstring_view from, std::wstring_view to) {
  auto hostFrom = Host(from);
  auto hostTo = Host(to);
  if (!hostFrom || !hostTo) return false;
  struct stat st{};
  // lstat, so even a dangling link at the destination blocks the move; Windows does not overwrite
  // on a plain move.
  if (lstat(hostTo->c_str(), &st) == 0) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
  }
  if (rename(hostFrom->c_str(), hostTo->c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

// Unlike MoveFile, an existing destination file is overwritten by rename; only a folder
// destination is refused.
bool ReplaceFileWith(std::wstring_view from, std::wstring_view to) {
  auto hostFrom = Host(from);
  auto hostTo = Host(to);
  if (!hostFrom || !hostTo) return false;
  struct stat st{};
  if (stat(hostTo->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (rename(hostFrom->c_str(), hostTo->c_str()) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

// Entries come in readdir order, and a folder with no children gives an empty vector, not nothing.
std::optional<std::vector<FolderEntry>> ListFolder(std::wstring_view path) {
  auto host = Host(path);
  if (!host) return std::nullopt;
  DIR* dir = opendir(host->c_str());
  if (!dir) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The separator is skipped when the host path already ends in '/', so "/" lists as "/name" and
    // not "//name".
    std::string child = *host + (host->back() == '/' ? "" : "/") + e->d_name;
    uint32_t attributes = AttributesOf(child);
    if (attributes == INVALID_FILE_ATTRIBUTES) continue;  // vanished meanwhile
    entries.push_back({FromUtf8(e->d_name), attributes});
  }
  closedir(dir);
  return entries;
}

File::File(File&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

// Closes its own descriptor first; the self-check keeps a self-move from closing the one it would
// keep.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { Close(); }

File File::Open(std::wstring_view path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                uint32_t attributes) {
  auto host = Host(path);
  if (!host) return File();
  bool ok;
  int flags = OpenFlags(access, disposition, ok);
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return File();
  }
  // The mode applies only when open() creates the file; an existing file keeps its permissions.
  mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
  if (NamedLikeAProgram(*host)) mode |= 0111;
  struct stat before{};
  // Looked at before opening, both to refuse folders and to report ERROR_ALREADY_EXISTS
  // afterwards.
  bool existed = stat(host->c_str(), &before) == 0;
  if (existed && S_ISDIR(before.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return File();
  }
  int fd = open(host->c_str(), flags, mode);
  if (fd < 0) {
    // ENOENT with O_CREAT can only mean a missing folder on the way. EEXIST comes from CREATE_NEW,
    // which Windows reports as ERROR_FILE_EXISTS.
    SetLastError(errno == ENOENT && (flags & O_CREAT) ? ERROR_PATH_NOT_FOUND
                 : errno == EEXIST                    ? ERROR_FILE_EXISTS
                                                      : ErrorFromErrno(errno));
    return File();
  }
  // Like CreateFile: success, with ERROR_ALREADY_EXISTS when an existing file was opened or
  // replaced by OPEN_ALWAYS / CREATE_ALWAYS.
  SetLastError((existed && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS))
                   ? ERROR_ALREADY_EXISTS
                   : 0);
  return File(fd);
}

// Loops until size bytes have arrived or end of file. A short count with true means end of file;
// interrupted reads are retried.
bool File::Read(void* buffer, uint32_t size, uint32_t* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (fd_ < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  uint32_t total = 0;
  auto* out = static_cast<char*>(buffer);
  while (total < size) {
    ssize_t n = read(fd_, out + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastErrorFromErrno();
      if (bytesRead) *bytesRead = total;
      return false;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  if (bytesRead) *bytesRead = total;
  return true;
}

bool File::Write(const void* buffer, uint32_t size, uint32_t* bytesWritten) {
  if (bytesWritten) *bytesWritten = 0;
  if (fd_ < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  uint32_t total = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (total < size) {
    // A write of zero bytes is treated as a failure, so the loop cannot spin without progress.
    ssize_t n = write(fd_, in + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetLastErrorFromErrno();
      if (bytesWritten) *bytesWritten = total;
      return false;
    }
    total += static_cast<uint32_t>(n);
  }
  if (bytesWritten) *bytesWritten = total;
  return true;
}

bool File::Seek(int64_t offset, int whence, int64_t* newPosition) {
  if (fd_ < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // 0 and 1 mean start and current position; any other value means the end of the file.
  off_t r = lseek(fd_, static_cast<off_t>(offset), whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END);
  if (r < 0) {
    SetLastErrorFromErrno();
    return false;
  }
  if (newPosition) *newPosition = r;
  return true;
}

// Any fstat failure is reported as a bad handle.
bool File::GetSize(uint64_t& size) const {
  struct stat st{};
  if (fd_ < 0 || fstat(fd_, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

// Cuts or extends the file at the current position, as moved by Seek, Read or Write.
bool File::SetEndOfFile() {
  off_t position = fd_ < 0 ? -1 : lseek(fd_, 0, SEEK_CUR);
  if (position < 0 || ftruncate(fd_, position) != 0) {
    SetLastError(fd_ < 0 ? ERROR_INVALID_HANDLE : ErrorFromErrno(errno));
    return false;
  }
  return true;
}

bool File::Flush() {
  if (fd_ < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // What the disk said: a full disk (ERROR_DISK_FULL) or a failed write-back (ERROR_WRITE_FAULT)
  // is what the caller has to learn, not a bad handle.
  if (fsync(fd_) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  return true;
}

void File::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::optional<std::string> ReadWholeFile(std::wstring_view path) {
  // 1 is passed as share mode for reads; a failed read ends the loop and returns the bytes read so
  // far.
  File file = File::Open(path, GENERIC_READ, 1, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!file) return std::nullopt;
  std::string bytes;
  // A 64 KiB block on the stack, appended each time until a read returns no bytes.
  char block[65536];
  uint32_t got = 0;
  while (file.Read(block, sizeof block, &got) && got > 0) bytes.append(block, got);
  return bytes;
}

// Sets errno as well as the last error, because callers of a FILE* expect errno.
FILE* OpenStream(std::wstring_view path, const char* mode) {
  auto host = Host(path);
  if (!host) {
    errno = ENOENT;
    return nullptr;
  }
  struct stat st{};
  if (stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    // Windows never opens a folder as a stream; the host would, for reading.
    errno = EACCES;
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  FILE* f = std::fopen(host->c_str(), mode);
  if (!f) {
    // Saved and put back because ParentFolderExists calls stat, which may change errno.
    int err = errno;
    SetLastError(err == ENOENT && !ParentFolderExists(*host) ? ERROR_PATH_NOT_FOUND
                                                              : ErrorFromErrno(err));
    errno = err;
  }
  return f;
}

FILE* OpenStream(std::string_view ansiPath, const char* mode) {
  auto wide = WidenPath(ansiPath);
  if (!wide) {
    // A path that cannot be widened is reported through errno only, with EILSEQ.
    errno = EILSEQ;
    return nullptr;
  }
  return OpenStream(std::wstring_view(*wide), mode);
}

}  // namespace platform
