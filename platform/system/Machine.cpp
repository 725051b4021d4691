/*
 * Maps Windows path names to host paths through a list of drives. C: sits under the machine folder
 * (QV_PREFIX, or ~/.local/share/qv-machine), extra letters come from QV_DRIVES, and Z: is the host
 * root. Drives() rebuilds that list on every call, so FindDrive, ToHostPath, ToWindowsPath,
 * GetDriveType and GetDiskFreeSpace all see the current environment. Each call also makes sure C:
 * holds the user's profile folders, once per machine folder and process. MakeHostFolders creates
 * the folder chains, and GetModuleFileName reads /proc/self/exe unless a test has set an override.
 */
#include "platform/system/Machine.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/system/Error.h"
#include "platform/system/Text.h"

namespace platform {

namespace {

// Guards moduleOverride, which testing::SetModuleHostPath writes and GetModuleFileName reads.
std::mutex moduleMutex;
std::string moduleOverride;

// "/a//" becomes "/a", while "/" stays "/" because one character is always kept.
std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Splits a drive-relative rest ("a\b\..\c") into components, resolving "." and ".." so that
// no name climbs above the drive's root (as Windows' own path normalisation does).
std::vector<std::wstring> Components(std::wstring_view rest, bool rooted) {
  // rooted decides whether ".." pops a part; every call shown passes true. "a\b\..\c" gives {a,
  // c}, and "..\x" gives {x} because an empty list has nothing to pop.
  std::vector<std::wstring> parts;
  std::wstring current;
  auto flush = [&] {
    // Empty names from doubled or trailing separators, and ".", add nothing.
    if (current.empty() || current == L".") {
      // nothing
    } else if (current == L".." && rooted) {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(current);
    }
    current.clear();
  };
  for (wchar_t c : rest) {
    if (IsPathSeparator(c)) flush();
    else current.push_back(c);
  }
  flush();
  return parts;
}

std::string JoinHost(const std::string& root, const std::vector<std::wstring>& parts) {
  std::string out = root;
  for (const auto& part : parts) {
    // Adds a "/" only when the text built so far does not end in one, so the root "/" joined with
    // {a} gives "/a", not "//a".
    if (out.empty() || out.back() != '/') out.push_back('/');
    out += ToUtf8(part);
  }
  // An empty root with no parts still yields "/".
  return out.empty() ? std::string("/") : out;
}

bool HasPrefixFolder(std::string_view path, std::string_view root) {
  // Matches only on a folder boundary: root "/home/a" holds "/home/a" and "/home/a/b" but not
  // "/home/ab". The root "/" holds every absolute path.
  if (root == "/") return !path.empty() && path[0] == '/';
  if (path.substr(0, root.size()) != root) return false;
  return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace

bool MakeHostFolders(const std::string& path) {
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  // Every prefix that ends before a "/" is one level, from the top down; a level that exists
  // already is fine, any other refusal ends the walk with its cause.
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string level = path.substr(0, slash);
    // An empty tail from "//" or a trailing "/" is skipped. EEXIST is accepted even when a file
    // holds the name, which the stat below catches.
    if (level.back() != '/' && mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) {
      SetLastErrorFromErrno();
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat st{};
  // stat follows links, so a link to a folder counts as a folder, while a dangling link fails
  // here.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ALREADY_EXISTS);  // a file (or a dangling link) holds the name
    return false;
  }
  return true;
}

std::string MachineFolder() {
  const char* prefix = std::getenv("QV_PREFIX");
  // An empty QV_PREFIX counts as unset.
  if (prefix && *prefix) return StripTrailingSlash(prefix);
  const char* home = std::getenv("HOME");
  std::string base = (home && *home) ? home : "/tmp";
  return StripTrailingSlash(base) + "/.local/share/qv-machine";
}

// Drive C: of a machine folder holds the user's profile from the start, as on a real machine:
// the desktop, the start menu's programs and the temporary folder always exist. Made once per
// machine folder and process.
void PrepareMachineFolder(const std::string& driveC) {
  static std::mutex preparedMutex;
  static std::string prepared;
  std::lock_guard<std::mutex> lock(preparedMutex);
  // Only the last machine folder is remembered, so switching QV_PREFIX away and back prepares the
  // first one again. Failures of MakeHostFolders are not reported here.
  if (prepared == driveC) return;
  std::string profile = driveC + "/users/" + ToUtf8(UserName());
  for (const char* folder : {"/Desktop", "/Start Menu/Programs", "/Temp"})
    MakeHostFolders(profile + folder);
  prepared = driveC;
}

std::vector<Drive> Drives() {
  std::vector<Drive> drives;
  std::string driveC = MachineFolder() + "/drive_c";
  PrepareMachineFolder(driveC);
  drives.push_back({L'C', driveC, DriveType::Fixed});
  if (const char* list = std::getenv("QV_DRIVES")) {
    std::string all = list;
    size_t start = 0;
    // The <= lets an empty item after a trailing ";" be read; it is then skipped as too short.
    while (start <= all.size()) {
      size_t end = all.find(';', start);
      if (end == std::string::npos) end = all.size();
      std::string item = all.substr(start, end - start);
      start = end + 1;
      // Items must look like "D=/path": a letter, "=", then an absolute root.
      if (item.size() < 3 || item[1] != '=' || !std::isalpha(static_cast<unsigned char>(item[0])))
        continue;
      wchar_t letter = static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(item[0])));
      // C and Z are fixed by this function, so QV_DRIVES cannot remap them.
      if (letter == L'C' || letter == L'Z') continue;
      std::string root = item.substr(2);
      if (root.empty() || root[0] != '/') continue;
      bool duplicate = false;
      // The first QV_DRIVES entry for a letter wins; later ones are dropped.
      for (const auto& d : drives) duplicate = duplicate || d.letter == letter;
      if (!duplicate) drives.push_back({letter, StripTrailingSlash(root), DriveType::Fixed});
    }
  }
  drives.push_back({L'Z', "/", DriveType::Remote});
  std::sort(drives.begin(), drives.end(),
            [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
  return drives;
}

std::optional<Drive> FindDrive(wchar_t letter) {
  letter = ToUpperChar(letter);
  for (const auto& drive : Drives())
    if (drive.letter == letter) return drive;
  return std::nullopt;
}

std::optional<std::string> ToHostPath(std::wstring_view path) {
  // A leading "\\?\" is removed so the rest maps like a plain path.
  if (path.size() >= 4 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]) && path[2] == L'?' &&
      IsPathSeparator(path[3]))
    path.remove_prefix(4);
  if (path.size() >= 2 && path[1] == L':' && std::iswalpha(static_cast<wint_t>(path[0]))) {
    auto drive = FindDrive(path[0]);
    if (!drive) return std::nullopt;
    // "c:\a\..\b" maps to C:'s root joined with "b". "C:x" is also taken from the drive's root,
    // since there is no current folder per drive here.
    return JoinHost(drive->hostRoot, Components(path.substr(2), true));
  }
  // Checked after the drive test, so only network-style names ("\\server\...") reach it.
  if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1]))
    return std::nullopt;  // network names are not mapped
  // A rooted path without a letter ("\a\b") maps to host "/a/b", the same as Z:.
  if (!path.empty() && IsPathSeparator(path[0])) return JoinHost("/", Components(path, true));
  // Relative: the host resolves it against the working folder.
  std::string out;
  // Relative paths are not resolved: ".." stays, and only the separators change, each other
  // character converted to UTF-8 one by one.
  for (wchar_t c : path) {
    if (IsPathSeparator(c)) out.push_back('/');
    else out += ToUtf8(std::wstring_view(&c, 1));
  }
  return out;
}

std::wstring ToWindowsPath(std::string_view hostPath) {
  std::string absolute(hostPath);
  // A relative host path is made absolute against the working folder; it stays relative when
  // getcwd fails.
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + absolute;
  }
  const Drive* best = nullptr;
  auto drives = Drives();
  for (const auto& drive : drives) {
    if (!HasPrefixFolder(absolute, drive.hostRoot)) continue;
    // The longest matching root wins, so a path under drive_c becomes C: rather than Z:, whose
    // root "/" matches every absolute path.
    if (!best || drive.hostRoot.size() > best->hostRoot.size()) best = &drive;
  }
  // The root's own length is cut off, and for "/" just the slash; any leftover leading slashes are
  // removed next.
  std::string rest = best->hostRoot == "/" ? absolute.substr(1) : absolute.substr(best->hostRoot.size());
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  std::wstring out{best->letter, L':', L'\\'};
  std::wstring wideRest = FromUtf8(rest);
  for (wchar_t& c : wideRest)
    if (c == L'/') c = L'\\';
  while (!wideRest.empty() && wideRest.back() == L'\\') wideRest.pop_back();
  return out + wideRest;
}

DriveType GetDriveType(std::wstring_view rootPath) {
  // Only the letter and the colon are checked; whatever follows is ignored.
  if (rootPath.size() < 2 || rootPath[1] != L':') return DriveType::NoRootDir;
  auto drive = FindDrive(rootPath[0]);
  return drive ? drive->type : DriveType::NoRootDir;
}

bool GetDiskFreeSpace(std::wstring_view path, uint64_t& freeBytesAvailable, uint64_t& totalBytes) {
  if (path.size() < 2 || path[1] != L':') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  auto drive = FindDrive(path[0]);
  if (!drive) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  struct statvfs fs{};
  if (statvfs(drive->hostRoot.c_str(), &fs) != 0) {
    SetLastErrorFromErrno();
    return false;
  }
  // f_bavail counts the blocks a non-privileged caller may use, so this can be less than the free
  // total; both counts are scaled by the fragment size.
  freeBytesAvailable = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  totalBytes = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
  return true;
}

std::wstring UserName() {
  // The effective user's account name comes first, then $USER, then "user", so the profile folder
  // always has a name.
  if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
    return FromUtf8(pw->pw_name);
  if (const char* user = std::getenv("USER"); user && *user) return FromUtf8(user);
  return L"user";
}

std::wstring GetTempPath() {
  std::wstring path = L"C:\\users\\" + UserName() + L"\\Temp\\";
  // The result of MakeHostFolders is ignored: the path is returned even when the folder could not
  // be made.
  if (auto host = ToHostPath(path)) MakeHostFolders(*host);
  return path;
}

bool GetSpecialFolderPath(SpecialFolder folder, std::wstring& path, bool create) {
  std::wstring home = L"C:\\users\\" + UserName();
  switch (folder) {
    case SpecialFolder::Desktop: path = home + L"\\Desktop"; break;
    case SpecialFolder::Programs: path = home + L"\\Start Menu\\Programs"; break;
    // Any value besides Desktop and Programs, including ones cast from other ids, ends here.
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
  if (create)
    if (auto host = ToHostPath(path)) MakeHostFolders(*host);
  return true;
}

std::wstring GetModuleFileName() {
  std::string host;
  {
    std::lock_guard<std::mutex> lock(moduleMutex);
    host = moduleOverride;
  }
  if (host.empty()) {
    char buffer[PATH_MAX];
    // readlink writes no terminating zero, so the length n is used to build the string.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
      SetLastErrorFromErrno();
      return L"";
    }
    host.assign(buffer, static_cast<size_t>(n));
  }
  // Usually gives a C: path for a program inside the machine folder and a Z: path otherwise.
  return ToWindowsPath(host);
}

namespace testing {
// An empty path makes GetModuleFileName use /proc/self/exe again.
void SetModuleHostPath(const std::string& hostPath) {
  std::lock_guard<std::mutex> lock(moduleMutex);
  moduleOverride = hostPath;
}
}  // namespace testing

}  // namespace platform
