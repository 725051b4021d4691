// Processes of the machine, as the installer sees them: a list with each process's id and
// executable file name, a handle that terminates a process, and the check for the right to end
// processes of other users (what the debug privilege grants on Windows).
//
// The list comes from /proc. A process's executable file name is the base name of its
// executable; for a script started through its interpreter line (the kernel names such a process
// after the script) it is the script's file name. Processes that have ended but not been reaped
// are not listed. Terminating is SIGKILL; the exit code of another process cannot be chosen.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  uint32_t pid;
  std::wstring exeFile;  // file name without folder
};

// A snapshot of the running processes in ascending id order; nothing (last error set) when
// /proc cannot be read.
std::optional<std::vector<ProcessEntry>> ListProcesses();

constexpr uint32_t PROCESS_TERMINATE = 0x0001;
constexpr uint32_t PROCESS_ALL_ACCESS = 0x1FFFFF;

// A handle to one process. It stays bound to that process even when the id is reused after it
// ended, so a terminate never reaches a stranger.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  ProcessHandle(ProcessHandle&& other) noexcept;
  ProcessHandle& operator=(ProcessHandle&& other) noexcept;
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  ~ProcessHandle();

  // OpenProcess: an invalid handle (last error 87) when no such process runs.
  static ProcessHandle Open(uint32_t pid, uint32_t access);
  bool IsValid() const { return fd_ >= 0; }

  // TerminateProcess: false with ERROR_ACCESS_DENIED when the process may not be signalled or
  // has already ended. Does not wait for the process to go.
  bool Terminate(uint32_t exitCode);
  void Close();

 private:
  int fd_ = -1;
  uint32_t pid_ = 0;
};

// True when this process may end processes of other users (effective user root or CAP_KILL);
// otherwise false with last error ERROR_NOT_ALL_ASSIGNED (1300).
bool EnableDebugPrivilege();

// Ends this process at once with exitCode, from any thread, without its exit processing: no
// static destructors and no exit handlers run, so other threads never see objects destroyed
// under them. The C standard streams are flushed first; nothing else is.
[[noreturn]] void ExitProcessNow(uint32_t exitCode);

}  // namespace platform
