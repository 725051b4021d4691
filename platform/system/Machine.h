// The machine folder and the drives: where this machine keeps what Windows keeps machine-wide,
// and how Windows path names map to host paths and back.
//
//   C:  $QV_PREFIX/drive_c (a fixed drive); QV_PREFIX defaults to ~/.local/share/qv-machine
//   Z:  the host root "/", reported as a remote drive
//   QV_DRIVES="D=/mnt/data;E=/srv/apps": further fixed drives
//
// "\" and "/" both separate; a path on an unmapped drive does not exist. Host names are
// case-sensitive; drive letters are not. Nothing here is cached: tests give each case its own
// QV_PREFIX.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class DriveType : uint32_t {  // values of GetDriveType
  Unknown = 0,
  NoRootDir = 1,
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

struct Drive {
  wchar_t letter;        // upper case
  std::string hostRoot;  // host folder of the drive's root, no trailing slash except for "/"
  DriveType type;
};

// "\" and "/" both separate the parts of a Windows path (narrow text: only for single-byte
// characters; a caller that may see double-byte text decodes it first).
inline bool IsPathSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
inline bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The machine folder (host path, no trailing slash).
std::string MachineFolder();
// Makes the host folder and every missing parent: the one way the layer creates folder chains
// (registry hives, locks, profile folders, and CreateFolders in File.h). True when the path is a
// folder afterwards; false, with the last error set, when a level cannot be made (a file stands
// in its way, no permission) or a file stands at the path itself (ERROR_ALREADY_EXISTS).
bool MakeHostFolders(const std::string& hostPath);

// Every mapped drive in letter order.
std::vector<Drive> Drives();
std::optional<Drive> FindDrive(wchar_t letter);

// "X:\a\b" -> host folder of X joined with a/b. Relative paths keep their separators turned to
// "/". Returns nothing for a path on an unmapped drive.
std::optional<std::string> ToHostPath(std::wstring_view windowsPath);
// A host path named through the drive whose root holds it most closely (C: for the machine
// folder, Z: for the rest of the host).
std::wstring ToWindowsPath(std::string_view hostPath);

// Type of the drive that holds the root path ("C:\", "d:", "Z:\..."); NoRootDir when unmapped.
DriveType GetDriveType(std::wstring_view rootPath);
// Free bytes available to the caller on the drive of path; false when the drive is unmapped or
// statvfs fails.
bool GetDiskFreeSpace(std::wstring_view path, uint64_t& freeBytesAvailable, uint64_t& totalBytes);

// The user's name as the folders under C:\users use it.
std::wstring UserName();

// C:\users\<user>\Temp\ (always with a trailing backslash); the host folder is created on first
// use.
std::wstring GetTempPath();

// Special folders of the current user.
enum class SpecialFolder : int {
  Desktop = 0,   // CSIDL_DESKTOP
  Programs = 2,  // CSIDL_PROGRAMS
};
// C:\users\<user>\Desktop or C:\users\<user>\Start Menu\Programs. With create set the host
// folder is made when missing. Returns false only for an unknown folder id.
bool GetSpecialFolderPath(SpecialFolder folder, std::wstring& path, bool create);

// The running executable's file name as Windows would give it.
std::wstring GetModuleFileName();

namespace testing {
// Makes GetModuleFileName report this host path instead of /proc/self/exe (empty: undo).
void SetModuleHostPath(const std::string& hostPath);
}  // namespace testing

}  // namespace platform
