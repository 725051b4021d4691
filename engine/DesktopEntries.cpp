/*
 * Creates and removes the freedesktop launcher for the installed client on a POSIX host.
 * WriteDesktopEntries converts the client's path to a host path and builds the .desktop text. It
 * renders the client icon into one PNG per size in kDesktopIconSizes under the hicolor theme,
 * writes the entry both into the applications folder and onto the desktop, and then runs
 * update-desktop-database. Folders come from the XDG variables, falling back to xdg-user-dir and
 * HOME. Every file is written beside its target and renamed over it, and each written or failed
 * path is recorded in the result; RemoveDesktopEntries deletes the same set of paths.
 */
#include "engine/DesktopEntries.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "engine/IconFile.h"
#include "platform/drawing/Icon.h"
#include "platform/system/Machine.h"
#include "platform/system/Resource.h"
#include "platform/system/Text.h"
#include "support/LogWriter.h"

// Passed to posix_spawn, so each child inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string Home() { return Env("HOME"); }

// XDG_DATA_HOME counts only when it is absolute; a relative or empty value falls back to
// ~/.local/share.
std::string DataHome() {
  const std::string data = Env("XDG_DATA_HOME");
  if (!data.empty() && data.front() == '/') return data;
  return Home() + "/.local/share";
}

// A lone "/" is kept, so the root never turns into an empty path.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The program's folder on PATH, or nothing.
std::optional<std::string> FindOnPath(const std::string& program) {
  std::string path = Env("PATH");
  size_t start = 0;
  // The <= lets a trailing empty element be visited. Empty elements are skipped rather than read
  // as the current folder: for "/bin::/usr/bin" only /bin and /usr/bin are searched.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Returns the full path of the first executable match, for example /usr/bin/xdg-user-dir, not
    // just its folder.
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return folder + "/" + program;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Reads the pipe to its end; the bytes go to output when it is not null.
void Drain(int fd, std::string* output) {
  char buffer[4096];
  while (true) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    // An interrupted read is retried; end of file or any other error stops the drain.
    if (got == 0 || (got < 0 && errno != EINTR)) return;
    if (got > 0 && output) output->append(buffer, static_cast<size_t>(got));
  }
}

// Runs the program to its end with its standard error discarded; its standard output is
// returned (or discarded when output is null). False when it could not run or did not end with 0.
bool RunProgram(const std::vector<std::string>& argv, std::string* output) {
  std::optional<std::string> program = FindOnPath(argv[0]);
  int pipeFds[2];
  // O_CLOEXEC keeps both pipe ends out of the child, except for the copy that dup2 places on its
  // standard output, which does not carry the flag.
  if (!program || pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program->c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's write end must be closed before draining; otherwise the pipe still has a writer
  // and read never reports end of file.
  close(pipeFds[1]);
  // The pipe is drained even when output is null, so a child that writes a lot cannot block on a
  // full pipe.
  if (spawned == 0) Drain(pipeFds[0], output);
  close(pipeFds[0]);
  if (spawned != 0) return false;
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string DesktopFolder() {
  const std::string configured = Env("XDG_DESKTOP_DIR");
  // An absolute XDG_DESKTOP_DIR wins; xdg-user-dir is asked next, and ~/Desktop is the last
  // resort.
  if (!configured.empty() && configured.front() == '/') return WithoutTrailingSlash(configured);
  std::string answer;
  if (RunProgram({"xdg-user-dir", "DESKTOP"}, &answer)) {
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    answer = WithoutTrailingSlash(answer);
    // An answer that is relative, empty or equal to the home folder is rejected, so ~/Desktop is
    // used instead.
    if (!answer.empty() && answer.front() == '/' && answer != WithoutTrailingSlash(Home())) return answer;
  }
  return Home() + "/Desktop";
}

std::string EntryFileName() { return std::string(kDesktopEntryId) + ".desktop"; }

std::string IconPath(const XdgFolders& folders, int size) {
  const std::string edge = std::to_string(size);
  // For example, size 48 gives <icons>/48x48/apps/<entry id>.png.
  return folders.icons + "/" + edge + "x" + edge + "/apps/" + kDesktopEntryId + ".png";
}

// Such characters cannot appear in a one-line value of the entry, which is why DesktopEntryText
// refuses paths that contain them.
bool HasControlCharacter(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// A string value: "\" doubled (nothing else a path may hold needs an escape).
std::string StringValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The shortcut's name as a one-line value: control characters become spaces.
std::string NameValue(const std::wstring& name) {
  std::string text = platform::ToUtf8(name);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return StringValue(text);
}

// Writes the bytes beside the path and renames them over it; the folder is made first.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, fs::perms permissions) {
  // Errors here are not checked; a folder that could not be made shows up as a failed write below.
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // The temporary file sits in the same folder, so the rename replaces the target in one step and
  // the target is never seen half-written.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing before the check makes a failed write show up while the stream is still open.
    out.flush();
    if (!out) {
      fs::remove(temporary, ec);
      return false;
    }
  }
  // The mode is set before the rename so that the final name appears with it; a failure to set it
  // is not checked.
  fs::permissions(temporary, permissions, ec);
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    fs::remove(temporary, ec);
    return false;
  }
  return true;
}

// A missing or unreadable file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The icon's bitmaps as RGBA rows (top row first). Without alpha in the colour bitmap, the
// mask tells (1 = transparent).
std::vector<uint8_t> RgbaPixels(const platform::Bitmap& colour, const platform::Bitmap& mask, int size) {
  std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
  bool anyAlpha = false;
  // The first pass decides for the whole icon: a single nonzero alpha byte means the colour bitmap
  // carries real alpha, and the mask is then ignored.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) anyAlpha |= colour.bits[y * colour.info.widthBytes + x * 4 + 3] != 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const uint8_t* bgra = &colour.bits[y * colour.info.widthBytes + x * 4];
      uint8_t* out = &rgba[(static_cast<size_t>(y) * size + x) * 4];
      // The mask has 1 bit per pixel, most significant bit first: pixel x = 10 of a row is bit 7 -
      // 2 = 5 of byte 1.
      const size_t maskAt = static_cast<size_t>(y) * mask.info.widthBytes + x / 8;
      // A mask shorter than the expected size counts as opaque.
      const bool masked = maskAt < mask.bits.size() && ((mask.bits[maskAt] >> (7 - x % 8)) & 1);
      // Colour bytes are stored as blue, green, red, alpha, and are swapped here into RGBA order.
      out[0] = bgra[2];
      out[1] = bgra[1];
      out[2] = bgra[0];
      out[3] = anyAlpha ? bgra[3] : (masked ? 0 : 255);
    }
  }
  return rgba;
}

// The icon image of the group that fits size, scaled to it, as RGBA rows.
std::optional<std::vector<uint8_t>> IconPixels(const platform::ResourceEntry* group, int size) {
  // The group picks the image that best fits size, and that image is then built at exactly size by
  // size.
  const int id = platform::LookupIconIdFromDirectoryEx(group, true, size, size, platform::LR_DEFAULTCOLOR);
  const platform::IconImage image = platform::FindIconImage(group, id);
  if (image.size == 0) return std::nullopt;
  auto icon = platform::CreateIconFromResourceEx(image.data, image.size, true, 0x00030000, size, size,
                                                 platform::LR_DEFAULTCOLOR);
  platform::IconInfo info;
  if (!icon || !platform::GetIconInfo(*icon, info)) return std::nullopt;
  const platform::BitmapInfo& colour = info.colour.info;
  // Only a 32-bit colour bitmap of the exact size, with enough bytes for every row, is accepted,
  // so RgbaPixels can index it without further checks.
  if (colour.width != size || colour.height != size || colour.bitsPerPixel != 32 ||
      info.colour.bits.size() < static_cast<size_t>(colour.widthBytes) * size)
    return std::nullopt;
  return RgbaPixels(info.colour, info.mask, size);
}

// Callback for stb_image_write: each chunk of PNG output is appended to the string passed as
// context.
void AppendBytes(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

std::string PngBytes(const std::vector<uint8_t>& rgba, int size) {
  std::string png;
  // The row stride is size * 4 bytes, because the RGBA rows are packed without gaps.
  stbi_write_png_to_func(AppendBytes, &png, size, size, 4, rgba.data(), size * 4);
  return png;
}

// Failures accumulate into one message, separated by "; ".
void Note(DesktopEntriesResult& result, const std::string& path, bool written) {
  if (written) {
    result.written.push_back(path);
    return;
  }
  if (!result.error.empty()) result.error += "; ";
  result.error += "cannot write " + path;
}

void WriteIcons(const XdgFolders& folders, const std::string& icoHostPath, DesktopEntriesResult& result) {
  const std::string ico = ReadFile(icoHostPath);
  const auto* bytes = reinterpret_cast<const unsigned char*>(ico.data());
  // The ICO file from disk is wrapped as a resource entry, so IconPixels can read it the same way
  // as the embedded group.
  platform::ResourceEntry fromFile{"ICONGROUP", 0, bytes, bytes + ico.size()};
  const platform::ResourceEntry* embedded = platform::FindResource("ICONGROUP", kCloudIconGroup);
  for (int size : kDesktopIconSizes) {
    std::optional<std::vector<uint8_t>> pixels = IconPixels(&fromFile, size);
    // The icon shipped in the installation folder is preferred; the embedded group is the
    // fallback, chosen separately for each size.
    if (!pixels && embedded) pixels = IconPixels(embedded, size);
    const std::string path = IconPath(folders, size);
    // A size that yields no pixels is recorded as a failure for its path.
    Note(result, path, pixels && WriteFileAtomically(path, PngBytes(*pixels, size), fs::perms(0644)));
  }
}

void UpdateDesktopDatabase(const XdgFolders& folders) {
  // The result is not checked: a missing tool or a failed run does not change what
  // WriteDesktopEntries reports.
  RunProgram({"update-desktop-database", "-q", folders.applications}, nullptr);
}

}  // namespace

XdgFolders CurrentXdgFolders() {
  const std::string data = DataHome();
  // The order is applications, desktop, icons, matching the fields of XdgFolders.
  return {data + "/applications", DesktopFolder(), data + "/icons/hicolor"};
}

std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // Inside double quotes, an Exec value needs a backslash before ", `, $ and \, and % is doubled
    // because it starts a field code.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  // The quoted argument is then escaped once more as a string value: a"b becomes "a\"b" and then
  // "a\\"b".
  return StringValue(quoted + "\"");
}

std::string DesktopEntryText(const std::string& exeHostPath, const std::string& folderHostPath,
                             const std::wstring& name) {
  // An empty text tells WriteDesktopEntries that the paths cannot be used.
  if (HasControlCharacter(exeHostPath) || HasControlCharacter(folderHostPath)) return {};
  return "[Desktop Entry]\n"
         "Version=1.0\n"
         "Type=Application\n"
         "Name=" + NameValue(name) + "\n"
         "Exec=" + QuoteExecArgument(exeHostPath) + "\n"
         "TryExec=" + StringValue(exeHostPath) + "\n"
         "Path=" + StringValue(folderHostPath) + "\n"
         "Icon=" + kDesktopEntryId + "\n"
         "Terminal=false\n"
         "Categories=Network;RemoteAccess;\n";
}

DesktopEntriesResult WriteDesktopEntries(const DesktopEntryRequest& request) {
  DesktopEntriesResult result;
  const std::optional<std::string> exe = platform::ToHostPath(request.installPath + request.clientExe);
  // When either path has no host form, the call ends before any file is written.
  const std::optional<std::string> folder = platform::ToHostPath(request.installPath);
  const std::string text =
      exe && folder ? DesktopEntryText(*exe, WithoutTrailingSlash(*folder), request.name) : std::string();
  if (text.empty()) {
    result.error = "the client's path cannot be named in a desktop entry";
    return result;
  }
  const XdgFolders folders = CurrentXdgFolders();
  // Cloud.ico is looked for in the client's folder on the host.
  WriteIcons(folders, WithoutTrailingSlash(*folder) + "/Cloud.ico", result);
  const std::string menu = folders.applications + "/" + EntryFileName();
  Note(result, menu, WriteFileAtomically(menu, text, fs::perms(0644)));
  // Desktops start only entries on the desktop that are executable.
  const std::string desktop = folders.desktop + "/" + EntryFileName();
  Note(result, desktop, WriteFileAtomically(desktop, text, fs::perms(0755)));
  UpdateDesktopDatabase(folders);
  // Logs how many files were written, followed by the collected failure message if there is one.
  QV_LOG(CLogWriter::Info, L" desktop entries: %d files written%hs%hs ", static_cast<int>(result.written.size()),
         result.error.empty() ? "" : ", ", result.error.c_str());
  return result;
}

// Removes each file that exists and returns only the paths actually deleted; a missing file is not
// an error, and folders are left in place.
std::vector<std::string> RemoveDesktopEntries() {
  const XdgFolders folders = CurrentXdgFolders();
  std::vector<std::string> candidates = {folders.applications + "/" + EntryFileName(),
                                         folders.desktop + "/" + EntryFileName()};
  for (int size : kDesktopIconSizes) candidates.push_back(IconPath(folders, size));
  std::vector<std::string> removed;
  for (const std::string& path : candidates) {
    std::error_code ec;
    // The error-code form means a failure simply leaves the path out of the result instead of
    // throwing.
    if (fs::remove(path, ec)) removed.push_back(path);
  }
  UpdateDesktopDatabase(folders);
  return removed;
}
