/*
 * Gives each test its own machine folder. The constructor makes a uniquely named folder under the
 * host's temporary directory and points QV_PREFIX at it, remembering any earlier value. The
 * destructor restores or unsets that variable and then deletes the folder with everything in it.
 * The free functions read, write and test host files byte for byte for the tests.
 */
#include "common/TempMachine.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qvtest {

TempMachine::TempMachine() {
  std::string pattern = (fs::temp_directory_path() / "qv-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place and creates the folder; when it cannot, the constructor
  // throws and no variable is touched.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  folder_ = pattern;
  if (const char* old = std::getenv("QV_PREFIX")) {
    hadPrefix_ = true;
    previousPrefix_ = old;
  }
  setenv("QV_PREFIX", folder_.c_str(), 1);
}

TempMachine::~TempMachine() {
  // QV_PREFIX is put back before the folder goes, so a later TempMachine or test sees the value
  // from before this one.
  if (hadPrefix_)
    setenv("QV_PREFIX", previousPrefix_.c_str(), 1);
  else
    unsetenv("QV_PREFIX");
  std::error_code ec;
  // Read-only files and folders made by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(folder_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Permissions are widened first so that remove_all can enter and delete entries a test made
    // read-only; symlinks are skipped because chmod would follow them to their targets.
    if (!it->is_symlink()) chmod(it->path().c_str(), it->is_directory() ? 0755 : 0644);
  }
  fs::remove_all(folder_, ec);
}

std::string TempMachine::MakeHostFolder(const std::string& relative) const {
  fs::path p = fs::path(folder_) / relative;
  fs::create_directories(p);
  return p.string();
}

std::string ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  // A missing file leaves the stream failed, and the iterator range is then empty.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
  fs::create_directories(fs::path(hostPath).parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool HostPathExists(const std::string& hostPath) {
  std::error_code ec;
  // symlink_status does not follow a link, so a dangling symlink still counts as existing.
  return fs::exists(fs::symlink_status(hostPath, ec));
}

}  // namespace qvtest
