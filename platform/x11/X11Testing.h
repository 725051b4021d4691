// What tests and benchmarks need to see of the X11 backend from outside, the way another
// program on the same display would: the X window behind a layer window, the screen's pixels,
// a close request as a window manager sends it, and a compositing manager's selection.
// Each call opens a connection of its own to DISPLAY; none of them touches the backend's.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/window/Window.h"

namespace platform::x11::testing {

// The X window id of a window the X11 backend shows; 0 for any other.
uint64_t NativeWindowId(WindowHandle window);

// The screen's pixels in the area (0x00RRGGBB, rows top first), read from the root window;
// nullopt when the display cannot be opened or the area is off the screen.
std::optional<std::vector<uint32_t>> ScreenPixels(const Rect& area);

// Sends WM_DELETE_WINDOW to the window, as a window manager does for its close box. False when
// the window has no X window or the display cannot be opened.
bool RequestClose(WindowHandle window);
// The same for an X window of any program on the display (an id as xdotool prints it).
bool RequestCloseOfNativeWindow(uint64_t xWindowId);

// Owns the compositing manager's selection of screen 0 while the returned object lives, as a
// compositing manager does; nullptr when the display cannot be opened.
std::shared_ptr<void> OwnCompositingSelection();

}  // namespace platform::x11::testing
