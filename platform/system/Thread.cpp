/*
 * Maps the installer's Windows-named thread calls onto Linux: kernel thread ids, process ids, a
 * standard-library sleep, and debug text written to stderr.
 */
#include "platform/system/Thread.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace platform {

uint32_t GetCurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

void Sleep(uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void OutputDebugString(std::string_view text) {
  std::string line(text);
  // A newline is added only when missing, so each call ends exactly one line; empty text writes a
  // blank line.
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
