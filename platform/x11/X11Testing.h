// What tests and benchmarks need to see of the X11 backend from outside, the way another
// program on the same display would: the X window behind a layer window, the screen's pixels,
// a close request as a window manager sends it, a compositing manager's selection, and what a
// desktop holds (its window manager, the stacking of its windows, the background, the
// override-redirect windows a program shows, the maps a display sees).
// Each call opens a connection of its own to DISPLAY; none of them touches the backend's.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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

// Whether DISPLAY can be opened.
bool DisplayReachable();

// Whether a window manager runs (its check window names itself) and whether a compositing
// manager owns screen 0's selection.
bool WindowManagerRunning();
bool CompositingManagerRunning();

// The desktop's work area (_NET_WORKAREA, without panels), else the whole screen; empty without
// a display.
Rect WorkArea();

// The window manager's client windows, bottom first (_NET_CLIENT_LIST_STACKING).
std::vector<uint64_t> ClientStacking();

// Gives the root window a plain background of that colour (0xRRGGBB), also as the pixmap
// compositing managers paint the desktop with (_XROOTPMAP_ID). False without a display.
bool SetDesktopBackground(uint32_t rgb);

// A top-level window as another client sees it.
struct TopWindow {
  uint64_t id = 0;
  std::string className;  // WM_CLASS's class, of the window or of the client inside a frame
  Rect rect;              // on screen
  bool viewable = false;
  bool overrideRedirect = false;
  int depth = 0;
};
// The root's children, bottom first.
std::vector<TopWindow> TopWindows();

// Records the maps and unmaps of top-level windows (the root's substructure) while it lives, in
// order, each with where the window was at that moment.
class MapRecorder {
 public:
  MapRecorder();
  ~MapRecorder();
  MapRecorder(const MapRecorder&) = delete;
  MapRecorder& operator=(const MapRecorder&) = delete;
  struct Map {
    uint64_t window;
    Rect rect;
    bool shown;  // false: an unmap
  };
  // The maps and unmaps seen so far (reads what the server has sent).
  std::vector<Map> Maps();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Plays a window manager that moves windows on request (it announces _NET_WM_MOVERESIZE) but
// has not yet taken the pointer for the move it was asked for, as a busy one: it records the
// actions of the move requests sent to the root window (8 a move, 11 a cancel), in order. The
// announcement goes with it.
class MoveRequestRecorder {
 public:
  MoveRequestRecorder();
  ~MoveRequestRecorder();
  MoveRequestRecorder(const MoveRequestRecorder&) = delete;
  MoveRequestRecorder& operator=(const MoveRequestRecorder&) = delete;
  // False when the display could not be opened.
  bool Ready() const;
  std::vector<long> Actions();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::x11::testing
