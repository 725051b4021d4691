// Threads as the installer names them.
#pragma once
#include <cstdint>
#include <string_view>

namespace platform {

// The kernel's id of the calling thread (what GetCurrentThreadId gives).
uint32_t GetCurrentThreadId();
// The id of this process.
uint32_t GetCurrentProcessId();
void Sleep(uint32_t milliseconds);
// OutputDebugStringA: the text goes to the standard error stream, one line per call.
void OutputDebugString(std::string_view text);

}  // namespace platform
