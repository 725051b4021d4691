// The drop shadow of a skin window (showshadow): a second window, layered and click-through,
// owned by the skin window, that shows the shadow picture (skin/Shadow.h) around it.
//
// It exists only when the layout's shadow shows something (an image that can be drawn, or a
// computed shadow of some size) and the display shows translucent windows (a compositing
// manager; always headless). It covers the skin window's rectangle grown by the shadow's
// reach, follows the skin window's moves, size changes and visibility, is hidden while the
// skin window is minimised or maximised, never takes the activation or a click, and goes with
// the skin window.
#pragma once
#include <optional>

#include "platform/window/Window.h"
#include "skin/Image.h"
#include "skin/SkinValues.h"

namespace skin {

class CSkinHostUI;

class CShadowWnd {
 public:
  CShadowWnd() = default;
  ~CShadowWnd();
  CShadowWnd(const CShadowWnd&) = delete;
  CShadowWnd& operator=(const CShadowWnd&) = delete;

  // False when no shadow is to be shown (nothing to show, no translucent windows, or the window
  // cannot be made).
  bool Create(platform::WindowHandle skinWindow, CSkinHostUI& host);
  // Takes the skin window's current position, size and visibility; `showing` is the visibility
  // the skin window is about to take (WM_SHOWWINDOW comes before the change).
  void Follow(std::optional<bool> showing = std::nullopt);
  void Destroy();
  platform::WindowHandle GetHWND() const { return window_; }

 private:
  platform::WindowHandle skinWindow_ = nullptr;
  CSkinHostUI* host_ = nullptr;
  platform::WindowHandle window_ = nullptr;
  Picture picture_;
  Point offset_;
  Size paintedFor_;  // the skin window size the picture was painted for
};

}  // namespace skin
