#include "engine/OverlappedUnpack.h"

#include <system_error>

#include "engine/Extract7zPackage.h"

OverlappedUnpack::~OverlappedUnpack() {
  if (!thread_.joinable()) return;
  Cancel();
  thread_.join();
}

bool OverlappedUnpack::Start() {
  try {
    thread_ = std::thread([this] { result_ = Extract7zPackage(package_, folder_.c_str(), window_); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

int OverlappedUnpack::Join() {
  if (thread_.joinable()) thread_.join();
  return result_;
}
