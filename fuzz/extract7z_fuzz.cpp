// The package extractor over any archive bytes: the bytes are written to a package file in a
// machine folder of the run's own and unpacked into C:\out. Nothing may crash, and whatever the
// archive holds, nothing may appear in the machine folder outside C:\out.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "engine/Extract7zPackage.h"
#include "fuzz/FuzzSupport.h"
#include "platform/system/Machine.h"

namespace fs = std::filesystem;

namespace {

std::string Host(const char* relative) { return qvfuzz::MachineFolder() + "/" + relative; }

// Every path of the machine folder outside the output folder (links not followed).
std::set<std::string> PathsOutsideOutput() {
  std::set<std::string> paths;
  const std::string output = Host("drive_c/out");
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(qvfuzz::MachineFolder(), ec);
       !ec && it != fs::end(it); it.increment(ec)) {
    if (it->path() == output) {
      it.disable_recursion_pending();
      continue;
    }
    paths.insert(it->path().string());
  }
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qvfuzz::MachineFolder();
  platform::Drives();  // the user's profile folders, made once, before the first listing
  fs::create_directories(Host("drive_c/pkg"));
  // The extractor's trace of every entry would drown the fuzzer's own report.
  if (!std::freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::WriteHostFile(Host("drive_c/pkg/package.7z"), qvfuzz::Bytes(data, size));
  fs::create_directories(Host("drive_c/out"));
  const std::set<std::string> before = PathsOutsideOutput();

  int result = Extract7zPackage("C:\\pkg\\package.7z", L"C:\\out", nullptr);
  std::fflush(stdout);
  FUZZ_CHECK(result == 0 || result == 1);
  FUZZ_CHECK(PathsOutsideOutput() == before);

  qvfuzz::RemoveHostTree(Host("drive_c/out"));
  return 0;
}
