/*
 * Keeps a per-thread last error code and maps errno values onto the Windows error numbers from
 * Error.h. Platform calls record failures through SetLastError or SetLastErrorFromErrno, and
 * callers read them back on the same thread with GetLastError.
 */
#include "platform/system/Error.h"

#include <cerrno>

namespace platform {

namespace {
// thread_local, so one thread's failure never overwrites the code another thread is about to read.
thread_local uint32_t lastError = 0;
}

uint32_t GetLastError() { return lastError; }
void SetLastError(uint32_t code) { lastError = code; }

uint32_t ErrorFromErrno(int err) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EILSEQ: return ERROR_NO_UNICODE_TRANSLATION;
    case EIO: return ERROR_WRITE_FAULT;
    // Any errno not listed is reported as access denied.
    default: return ERROR_ACCESS_DENIED;
  }
}

uint32_t SetLastErrorFromErrno() {
  uint32_t code = ErrorFromErrno(errno);
  SetLastError(code);
  return code;
}

}  // namespace platform
