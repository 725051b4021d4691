// A named kernel mutex for "one installer at a time": an exclusive flock on
// $QV_PREFIX/run/<name>.lock. "Already exists" means another live holder has it; the lock dies
// with its holder (process exit or destruction of the object).
#pragma once
#include <memory>
#include <string>

namespace platform {

class NamedMutex {
 public:
  // Always returns an object when the lock file can be made (like CreateMutex returning a
  // handle even for an existing mutex); alreadyExists tells whether someone else holds it.
  // Returns nullptr, with the last error set, when the lock file cannot be made.
  static std::unique_ptr<NamedMutex> Create(const std::wstring& name, bool& alreadyExists);
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  bool IsOwner() const { return owner_; }

 private:
  NamedMutex(int fd, bool owner) : fd_(fd), owner_(owner) {}
  int fd_;
  bool owner_;
};

}  // namespace platform
