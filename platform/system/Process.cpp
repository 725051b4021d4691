#include "platform/system/Process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/system/Error.h"
#include "platform/system/Text.h"

namespace platform {

namespace {

constexpr size_t kCommLength = 15;  // the kernel keeps this many characters of a command name

std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether `full` is the name the kernel shortened to `comm`.
bool CommNames(const std::string& comm, const std::string& full) {
  if (comm == full) return true;
  return comm.size() == kCommLength && full.compare(0, kCommLength, comm) == 0;
}

// State letter from /proc/<pid>/stat ("pid (comm) S ..."); the command may hold ") ".
char StateOf(const std::string& stat) {
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

std::string ExecutableName(const std::string& procDir) {
  std::string comm = ReadSmallFile(procDir + "/comm");
  if (!comm.empty() && comm.back() == '\n') comm.pop_back();

  std::string exe;
  char target[4096];
  ssize_t length = readlink((procDir + "/exe").c_str(), target, sizeof target - 1);
  if (length > 0) {
    exe.assign(target, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    if (exe.size() > deleted.size() && exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
    exe = BaseName(exe);
    if (CommNames(comm, exe)) return exe;
  }

  // The kernel names a script started through its interpreter line after the script: find the
  // argument that names it to get the whole file name.
  std::string cmdline = ReadSmallFile(procDir + "/cmdline");
  for (size_t start = 0; start < cmdline.size();) {
    size_t end = cmdline.find('\0', start);
    if (end == std::string::npos) end = cmdline.size();
    std::string argument = BaseName(cmdline.substr(start, end - start));
    if (!comm.empty() && CommNames(comm, argument)) return argument;
    start = end + 1;
  }
  // A program that renamed itself is still known by its executable.
  return exe.empty() ? comm : exe;
}

bool IsNumber(const char* name) {
  if (!*name) return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

int PidfdOpen(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int PidfdSendSignal(int fd, int sig) {
  return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

// CapEff of /proc/self/status holds CAP_KILL (bit 5) when this process may signal anyone.
bool HasCapKill() {
  std::istringstream status(ReadSmallFile("/proc/self/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
    return caps & (1ull << 5);
  }
  return false;
}

}  // namespace

std::optional<std::vector<ProcessEntry>> ListProcesses() {
  DIR* proc = opendir("/proc");
  if (!proc) {
    SetLastErrorFromErrno();
    return std::nullopt;
  }
  std::vector<ProcessEntry> entries;
  while (struct dirent* e = readdir(proc)) {
    if (!IsNumber(e->d_name)) continue;
    std::string dir = std::string("/proc/") + e->d_name;
    std::string stat = ReadSmallFile(dir + "/stat");
    if (stat.empty() || StateOf(stat) == 'Z' || StateOf(stat) == 'X') continue;  // gone
    auto pid = static_cast<uint32_t>(std::strtoul(e->d_name, nullptr, 10));
    entries.push_back({pid, FromUtf8(ExecutableName(dir))});
  }
  closedir(proc);
  std::sort(entries.begin(), entries.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return entries;
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(other.fd_), pid_(other.pid_) {
  other.fd_ = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    pid_ = other.pid_;
    other.fd_ = -1;
  }
  return *this;
}

ProcessHandle::~ProcessHandle() { Close(); }

ProcessHandle ProcessHandle::Open(uint32_t pid, uint32_t access) {
  ProcessHandle handle;
  if (pid == 0 || pid > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return handle;
  }
  int fd = PidfdOpen(static_cast<pid_t>(pid));
  if (fd < 0) {
    SetLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
    return handle;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  handle.fd_ = fd;
  handle.pid_ = pid;
  return handle;
}

bool ProcessHandle::Terminate(uint32_t exitCode) {
  if (fd_ < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // An ended process that nobody has reaped yet still takes signals; Windows refuses to
  // terminate a process that has ended, and so do we.
  std::string stat = ReadSmallFile("/proc/" + std::to_string(pid_) + "/stat");
  if (stat.empty() || StateOf(stat) == 'Z' || StateOf(stat) == 'X') {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (PidfdSendSignal(fd_, SIGKILL) != 0) {
    SetLastError(errno == ESRCH || errno == EPERM ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
    return false;
  }
  return true;
}

void ProcessHandle::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool EnableDebugPrivilege() {
  if (geteuid() == 0 || HasCapKill()) {
    SetLastError(ERROR_SUCCESS_CODE);
    return true;
  }
  SetLastError(ERROR_NOT_ALL_ASSIGNED);
  return false;
}

void ExitProcessNow(uint32_t exitCode) {
  std::fflush(nullptr);
  _exit(static_cast<int>(exitCode));
}

}  // namespace platform
