/*
 * Keeps the off-screen window's bookkeeping: the dirty rectangle grows to the bounding box of
 * every invalidated area until TakeDirty returns and empties it.
 */
#include "skin/HostWindow.h"

#include <algorithm>

namespace skin {

void OffscreenWindow::InvalidateRect(const Rect& rect) {
  if (rect.IsEmpty()) return;
  if (dirty_.IsEmpty()) {
    dirty_ = rect;
    return;
  }
  dirty_ = {std::min(dirty_.left, rect.left), std::min(dirty_.top, rect.top),
            std::max(dirty_.right, rect.right), std::max(dirty_.bottom, rect.bottom)};
}

bool OffscreenWindow::SetTimer(uint32_t id, uint32_t milliseconds) {
  // Setting an existing id replaces its period, and the call never fails.
  timers_[id] = milliseconds;
  return true;
}

Rect OffscreenWindow::TakeDirty() {
  Rect dirty = dirty_;
  dirty_ = Rect{};
  return dirty;
}

}  // namespace skin
