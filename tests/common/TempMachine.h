// A machine folder of the test's own: a fresh QV_PREFIX under the host's temporary folder,
// removed (with everything in it) when the object goes away. Tests that touch files, the
// registry, the log or the single-instance lock create one first.
#pragma once
#include <string>

namespace qvtest {

class TempMachine {
 public:
  TempMachine();
  ~TempMachine();
  TempMachine(const TempMachine&) = delete;
  TempMachine& operator=(const TempMachine&) = delete;

  // Host path of the machine folder.
  const std::string& Folder() const { return folder_; }
  // Host path of drive C:.
  std::string DriveC() const { return folder_ + "/drive_c"; }
  // Makes a host folder (with parents) inside the machine folder and returns its host path.
  std::string MakeHostFolder(const std::string& relative) const;

 private:
  std::string folder_;
  std::string previousPrefix_;
  bool hadPrefix_ = false;
};

// Whole file as bytes; empty when missing.
std::string ReadHostFile(const std::string& hostPath);
void WriteHostFile(const std::string& hostPath, const std::string& bytes);
bool HostPathExists(const std::string& hostPath);

}  // namespace qvtest
