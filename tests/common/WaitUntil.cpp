/*
 * The deadline is on the steady clock, which a change of the wall clock cannot move; a condition
 * true at the first check returns without sleeping.
 */
#include "common/WaitUntil.h"

#include <thread>

namespace qvtest {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace qvtest
