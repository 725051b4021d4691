/*
 * Implements NamedMutex as a non-blocking exclusive flock on a lock file in the machine folder's
 * run folder. The first opener takes the lock and is owner. A later opener, while the lock is
 * held, keeps its descriptor without the lock and is told that the mutex already exists. The
 * destructor closes the descriptor, which releases a lock the object holds.
 */
#include "platform/system/NamedMutex.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/Error.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"

namespace platform {

namespace {
// Kernel object names may hold backslashes ("Global\\..."); a lock file name may not.
std::string LockFileName(const std::wstring& name) {
  // "Global\x" becomes "Global_x.lock", so a name never reaches into another folder.
  std::string file = ToUtf8(name);
  for (char& c : file)
    if (c == '/' || c == '\\') c = '_';
  return file + ".lock";
}
}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::wstring& name, bool& alreadyExists) {
  alreadyExists = false;
  std::string folder = MachineFolder() + "/run";
  // The result is not checked: when the folder is missing, the open below fails and reports the
  // cause.
  MakeHostFolders(folder);
  std::string path = folder + "/" + LockFileName(name);
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  // LOCK_NB makes Create return at once instead of waiting for the holder.
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // As with CreateMutex, a fresh owner gets last error 0.
    SetLastError(0);
    return std::unique_ptr<NamedMutex>(new NamedMutex(fd, true));
  }
  // Only EWOULDBLOCK means "held by someone else"; any other flock failure gives no object.
  if (errno != EWOULDBLOCK) {
    SetLastErrorFromErrno();
    close(fd);
    return nullptr;
  }
  alreadyExists = true;
  SetLastError(ERROR_ALREADY_EXISTS);
  return std::unique_ptr<NamedMutex>(new NamedMutex(fd, false));
}

NamedMutex::~NamedMutex() {
  if (fd_ >= 0) close(fd_);  // closing the descriptor releases the lock
}

}  // namespace platform
