#include "core/UIHelp.h"

#include <atomic>
#include <mutex>

CUIHelp* CUIHelp::Instance() {
  static std::atomic<CUIHelp*> instance{nullptr};
  static std::mutex creation;
  CUIHelp* current = instance.load(std::memory_order_acquire);
  if (current) return current;
  std::lock_guard<std::mutex> lock(creation);
  current = instance.load(std::memory_order_relaxed);
  if (!current) {
    current = new CUIHelp();
    instance.store(current, std::memory_order_release);
  }
  return current;
}
