/*
 * Carries out the installer's shell requests on a Linux desktop. A per-thread COM counter gates
 * ShellLink creation, and ShellLink::Save writes a desktop entry whose Name, Exec and Icon lines
 * pass through the escaping helpers. ShellExecute logs each request, hands addresses, documents
 * and folders to xdg-open, and starts executables detached through a double fork, with a pipe that
 * carries back any start failure. BrowseForFolder runs zenity on a worker thread while the calling
 * thread keeps dispatching its window messages, then turns the printed host path into a Windows
 * path.
 */
#include "platform/system/Shell.h"

#include <cerrno>
#include <chrono>
#include <future>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/system/Error.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"

namespace platform {

namespace {

// Nesting depth of CoInitialize on this thread; ShellLink::Create requires it to be above zero.
thread_local int comDepth = 0;

// ---- desktop entries -----------------------------------------------------------------------

// A value of a desktop entry: backslash and control characters escaped.
std::string EntryString(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The program of an Exec line: always quoted, with the characters that quoting does not cover
// escaped, and "%" doubled so that it is not taken for a field code.
std::string ExecProgram(const std::string& hostPath) {
  std::string quoted = "\"";
  for (char c : hostPath) {
    // Inside the quotes the Exec syntax still treats these four characters as special, so each
    // gets a backslash; /opt/a$b becomes "/opt/a\$b", and after EntryString doubles the backslash
    // the line holds "/opt/a\\$b".
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return EntryString(quoted);
}

std::string StemOf(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    std::string extension = name.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".lnk") name.resize(dot);
  }
  return name;
}

bool WriteWhole(const std::string& hostPath, const std::string& bytes) {
  // Mode 0755 applies only when the file is created; an existing file keeps its mode until the
  // fchmod below.
  int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return false;
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t done = write(fd, p, left);
    // Interrupted before anything was written: try again. A partial write just advances p and
    // shrinks left.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // close may change errno, so the write's errno is restored for the caller, which turns it
      // into the last error and the HRESULT.
      int err = errno;
      close(fd);
      errno = err;
      return false;
    }
    p += done;
    left -= static_cast<size_t>(done);
  }
  // A desktop entry is trusted by file managers only when it is executable.
  fchmod(fd, 0755);
  return close(fd) == 0;
}

// ---- programs ------------------------------------------------------------------------------

std::optional<std::string> FindInPath(const char* program) {
  // Returns the first dir/program along PATH that the process may execute; empty entries are
  // skipped rather than meaning the current folder.
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string all = path;
  size_t start = 0;
  // The <= lets an empty entry after a final ':' be visited; the loop ends once start passes the
  // end.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Starts a program in a session of its own, not as our child, so that it outlives the
// installer. Returns 0 or the errno that kept it from starting.
int StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingFolder) {
  // The pipe carries the errno of a failed chdir or execv from the grandchild. O_CLOEXEC closes it
  // on a successful exec, so the parent then reads end of file and reports 0.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) {
    int err = errno;
    close(report[0]);
    close(report[1]);
    return err;
  }
  if (child == 0) {
    // setsid gives the child a session of its own. The second fork leaves the grandchild, which is
    // not a session leader, no longer a child of the installer.
    setsid();
    if (fork() != 0) _exit(0);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    // The program gets none of the installer's files (its log, the package, locks).
    syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    int err = 0;
    if (!workingFolder.empty() && chdir(workingFolder.c_str()) != 0) err = errno;
    if (err == 0) {
      execv(program.c_str(), argv.data());
      err = errno;
    }
    // Reached only when chdir or execv failed; the parent reads this errno.
    ssize_t ignored = write(report[1], &err, sizeof err);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int status = 0;
  // This reaps only the intermediate child, which exits at once; the program itself is never
  // waited for.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t got;
  while ((got = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  // A whole errno value means the start failed; end of file means the exec succeeded.
  return got == static_cast<ssize_t>(sizeof err) ? err : 0;
}

bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix fails the size check in
  // EqualIgnoringCase.
  return EqualIgnoringCase(text.substr(0, prefix.size()), prefix);
}

void LogRequest(std::wstring_view verb, std::wstring_view file) {
  const char* log = std::getenv("QV_SHELL_LOG");
  // With QV_SHELL_LOG unset or empty nothing is logged, and a log that cannot be opened drops the
  // line silently.
  if (!log || !*log) return;
  std::string line = ToUtf8(verb.empty() ? std::wstring_view(L"open") : verb) + " " + ToUtf8(file) + "\n";
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line.data(), line.size());
  (void)ignored;
  close(fd);
}

// Splits at single spaces with no quoting, so runs of spaces give no empty arguments; " /S  /D=x"
// gives "/S" and "/D=x".
std::vector<std::string> SplitParameters(std::wstring_view parameters) {
  std::vector<std::string> out;
  std::string text = ToUtf8(parameters);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

intptr_t OpenWithDesktop(const std::string& target) {
  auto opener = FindInPath("xdg-open");
  // A missing xdg-open, or one that cannot be started, is reported as no association; whether
  // xdg-open then finds a handler is not known here.
  if (!opener) return SE_ERR_NOASSOC;
  return StartDetached(*opener, {target}, "") == 0 ? SHELL_EXECUTE_OK : SE_ERR_NOASSOC;
}

}  // namespace

// Post-increment: only the first call on the thread returns S_OK, and every call raises the depth.
HRESULT CoInitialize() { return comDepth++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize() {
  // Extra calls leave the depth at zero instead of going negative.
  if (comDepth > 0) --comDepth;
}

HRESULT ShellLink::Create(std::optional<ShellLink>& out) {
  if (comDepth == 0) return CO_E_NOTINITIALIZED;
  out.emplace(ShellLink());
  return S_OK;
}

HRESULT ShellLink::SetPath(std::wstring_view target) {
  target_ = target;
  return S_OK;
}

HRESULT ShellLink::SetIconLocation(std::wstring_view iconPath, int index) {
  iconPath_ = iconPath;
  iconIndex_ = index;
  return S_OK;
}

HRESULT ShellLink::Save(std::wstring_view linkPath, bool remember) {
  auto link = ToHostPath(linkPath);
  auto target = ToHostPath(target_);
  // The link path and a non-empty target must both map to host paths; an icon is optional, but
  // when set it must map as well.
  if (!link || target_.empty() || !target) return E_INVALIDARG;
  std::optional<std::string> icon;
  if (!iconPath_.empty() && !(icon = ToHostPath(iconPath_))) return E_INVALIDARG;

  std::string entry = "[Desktop Entry]\nType=Application\n";
  entry += "Name=" + EntryString(StemOf(*link)) + "\n";
  entry += "Exec=" + ExecProgram(*target) + "\n";
  if (icon) entry += "Icon=" + EntryString(*icon) + "\n";
  if (!WriteWhole(*link, entry)) {
    // The errno left by WriteWhole becomes the last error, and EACCES or EPERM is reported as
    // E_ACCESSDENIED instead of E_FAIL.
    SetLastErrorFromErrno();
    return errno == EACCES || errno == EPERM ? E_ACCESSDENIED : E_FAIL;
  }
  return S_OK;
}

intptr_t ShellExecute(std::wstring_view verb, std::wstring_view file, std::wstring_view parameters,
                      std::wstring_view directory, int showCommand) {
  // The request is logged before the verb is checked, so rejected verbs appear in the log too.
  LogRequest(verb, file);
  // The verb is compared exactly, so "Open" is not taken for "open".
  if (!verb.empty() && verb != L"open") return SE_ERR_NOASSOC;
  // Only the scheme is matched without regard to case; the address goes to xdg-open as given,
  // without any path mapping.
  if (StartsWithNoCase(file, L"http://") || StartsWithNoCase(file, L"https://"))
    return OpenWithDesktop(ToUtf8(file));

  auto host = ToHostPath(file);
  struct stat st{};
  // A path that cannot be mapped, an empty name and a target that does not exist all give file not
  // found.
  if (!host || file.empty() || stat(host->c_str(), &st) != 0) return SE_ERR_FNF;
  // Only a regular file the process may execute is started directly; folders and other files go to
  // the desktop opener.
  if (S_ISREG(st.st_mode) && access(host->c_str(), X_OK) == 0) {
    // The default working folder is the program's own folder with its trailing slash, /opt/app/
    // for /opt/app/setup; a path without any slash gives an empty string.
    std::string folder = host->substr(0, host->rfind('/') + 1);
    if (!directory.empty()) {
      auto chosen = ToHostPath(directory);
      if (!chosen) return SE_ERR_FNF;
      folder = *chosen;
    }
    // An empty folder falls back to the current folder.
    int err = StartDetached(*host, SplitParameters(parameters), folder.empty() ? "." : folder);
    if (err == 0) return SHELL_EXECUTE_OK;
    // Any other start failure, including a working folder that cannot be entered, reads as file
    // not found.
    return err == EACCES || err == EPERM ? SE_ERR_ACCESSDENIED : SE_ERR_FNF;
  }
  return OpenWithDesktop(*host);  // a document or a folder
}

namespace {

// Runs zenity's folder selection and returns what it printed (nothing on cancel or failure).
std::optional<std::string> RunFolderSelection(const std::string& zenity, const std::string& title) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::string titleArgument = "--title=" + title;
  pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return std::nullopt;
  }
  if (child == 0) {
    // dup2 gives the child a standard output without O_CLOEXEC, so it survives execl while both
    // original pipe ends close.
    dup2(out[1], STDOUT_FILENO);
    execl(zenity.c_str(), "zenity", "--file-selection", "--directory", titleArgument.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must close its write end, or read would never see end of file.
  close(out[1]);
  std::string chosen;
  char buffer[4096];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) != 0) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    chosen.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Only a normal exit with status 0 counts as a choice; any other ending is taken as a cancel.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return chosen;
}

// Handles the calling thread's messages until the chooser has answered, as a modal loop does.
void PumpMessagesUntil(const std::future<std::optional<std::string>>& answer) {
  bool quit = false;
  int quitCode = 0;
  // Polls the future without blocking, drains the queued messages, then waits briefly for new
  // ones, so the answer is noticed even when no message arrives.
  while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    Message message;
    while (!quit && PeekMessage(message, nullptr, 0, 0, PM_REMOVE)) {
      // A thread quit message (one with no window) stops dispatching. The loop then blocks until
      // the chooser answers, and the quit is posted again with its code so that the caller's loop
      // still ends.
      if (message.message == WM_QUIT && !message.window) {
        quit = true;
        quitCode = static_cast<int>(message.wParam);
        break;
      }
      TranslateMessage(message);
      DispatchMessage(message);
    }
    if (quit) {
      answer.wait();
      break;
    }
    WaitForMessages(20);
  }
  if (quit) PostQuitMessage(quitCode);
}

}  // namespace

std::optional<std::wstring> BrowseForFolder(std::wstring_view title, WindowHandle owner) {
  // Without zenity on PATH the result is the same as a cancel.
  auto zenity = FindInPath("zenity");
  if (!zenity) return std::nullopt;
  // The chooser runs on another thread so that this thread can keep dispatching its messages while
  // it waits.
  auto answer = std::async(std::launch::async, RunFolderSelection, *zenity, ToUtf8(title));
  // The owner is re-enabled only if it was enabled before, so a window its caller had already
  // disabled stays disabled.
  bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, false);
  PumpMessagesUntil(answer);
  if (ownerWasEnabled) EnableWindow(owner, true);
  std::optional<std::string> chosen = answer.get();
  if (!chosen) return std::nullopt;
  while (!chosen->empty() && (chosen->back() == '\n' || chosen->back() == '\r')) chosen->pop_back();
  // With trailing line breaks removed, an empty or relative answer is taken as a cancel.
  if (chosen->empty() || (*chosen)[0] != '/') return std::nullopt;
  return ToWindowsPath(*chosen);
}

}  // namespace platform
