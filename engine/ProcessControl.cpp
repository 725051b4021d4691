/*
 * Finds another running process by exe name, comparing without case, and terminates it by id.
 * Callers repeat the pair to stop several processes.
 */
#include "engine/ProcessControl.h"

#include "platform/system/Process.h"
#include "platform/system/Thread.h"

namespace {

// Only ASCII a to z are folded; other letters must match exactly.
wchar_t FoldAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool SameExeName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

}  // namespace

uint32_t FindProcessByName(std::wstring_view name) {
  auto processes = platform::ListProcesses();
  if (!processes) return 0;
  // The installer's own process is skipped, so it can never terminate itself.
  uint32_t self = platform::GetCurrentProcessId();
  for (const auto& process : *processes)
    if (process.pid != self && SameExeName(process.exeFile, name)) return process.pid;
  return 0;
}

int KillProcess(uint32_t pid) {
  platform::ProcessHandle process = platform::ProcessHandle::Open(pid, platform::PROCESS_ALL_ACCESS);
  if (!process.IsValid()) return 0;
  return process.Terminate(0) ? 1 : 0;
}
