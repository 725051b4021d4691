/*
 * Keeps one machine folder per fuzz process. It is made lazily with mkdtemp under the temp
 * directory, exported as QV_PREFIX, and removed at exit by a handler registered on first creation.
 * Failures to create or write abort the process so the fuzzer notices them.
 */
#include "fuzz/FuzzSupport.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace qvfuzz {

namespace {

std::string& Folder() {
  static std::string folder;
  return folder;
}

void RemoveMachineAtExit() {
  if (!Folder().empty()) RemoveHostTree(Folder());
}

}  // namespace

const std::string& MachineFolder() {
  std::string& folder = Folder();
  if (!folder.empty()) return folder;
  // mkdtemp replaces the six X characters in place, hence the mutable buffer.
  std::string pattern = (fs::temp_directory_path() / "qv-fuzz-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("qv-fuzz: mkdtemp");
    std::abort();
  }
  folder = pattern;
  setenv("QV_PREFIX", folder.c_str(), 1);
  std::atexit(RemoveMachineAtExit);
  return folder;
}

void WriteHostFile(const std::string& hostPath, std::string_view bytes) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "qv-fuzz: cannot write %s\n", hostPath.c_str());
    std::abort();
  }
}

void RemoveHostTree(const std::string& hostPath) {
  std::error_code ec;
  // Read-only folders left by an archive must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(hostPath, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Symlinks are skipped because chmod would change their targets. An iteration error sets ec
    // and ends the loop, and remove_all still runs.
    if (!it->is_symlink()) chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
  }
  fs::remove_all(hostPath, ec);
}

void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "qv-fuzz: check failed: %s (%s:%d)\n", condition, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace qvfuzz
