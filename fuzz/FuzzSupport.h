// What every fuzz target shares: a machine folder of its own for the whole run, small file
// helpers, and a check that stops the run loudly when an invariant of a reader breaks (a crash
// is what both libFuzzer and the corpus replay of the test suite notice).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qvfuzz {

// Host path of a fresh machine folder (QV_PREFIX), made on first use and removed at exit.
const std::string& MachineFolder();

void WriteHostFile(const std::string& hostPath, std::string_view bytes);
// Removes a host folder with everything in it, whatever the modes inside it.
void RemoveHostTree(const std::string& hostPath);

[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace qvfuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::qvfuzz::CheckFailed(#condition, __FILE__, __LINE__))

// libFuzzer's entry points, defined by each target (LLVMFuzzerInitialize only by some).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
