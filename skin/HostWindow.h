// What the skin host needs of the window it lives in. The skin window base implements it over a
// native window; OffscreenWindow implements it without any display, for the layout viewer, the
// benchmarks and the tests: it keeps a client size, the dirty area and the timers that are set.
#pragma once
#include <cstdint>
#include <map>

#include "platform/window/Window.h"
#include "skin/SkinValues.h"

namespace skin {

class HostWindow {
 public:
  virtual ~HostWindow() = default;
  virtual Size GetClientSize() const = 0;
  // The layout's size attribute: resize without moving, activating or changing the z-order.
  virtual void ResizeClient(int cx, int cy) = 0;
  // Asks for a repaint of this client area.
  virtual void InvalidateRect(const Rect& rect) = 0;
  virtual bool SetTimer(uint32_t id, uint32_t milliseconds) = 0;
  virtual void KillTimer(uint32_t id) = 0;
  // The native window, parent of the native child controls (an edit's box) and owner of the
  // tooltip; nullptr off screen, where those controls simply do not appear.
  virtual platform::WindowHandle GetNativeWindow() const { return nullptr; }
};

class OffscreenWindow : public HostWindow {
 public:
  explicit OffscreenWindow(Size size = {}) : size_(size) {}

  Size GetClientSize() const override { return size_; }
  void ResizeClient(int cx, int cy) override { size_ = {cx, cy}; }
  void InvalidateRect(const Rect& rect) override;
  bool SetTimer(uint32_t id, uint32_t milliseconds) override;
  void KillTimer(uint32_t id) override { timers_.erase(id); }

  // The union of the areas asked to be repainted since the last TakeDirty.
  Rect TakeDirty();
  const std::map<uint32_t, uint32_t>& Timers() const { return timers_; }

 private:
  Size size_;
  Rect dirty_;
  std::map<uint32_t, uint32_t> timers_;  // window timer id -> period
};

}  // namespace skin
