// The seam between the window layer and what shows the windows. The layer keeps every window's
// state (rectangles, styles, queues, focus) itself and tells the backend what changed; a backend
// shows windows and delivers the user's input back into the layer with DeliverInput.
//
// Backends: "headless" (HeadlessBackend.cpp) keeps everything in memory, for tests and runs
// without a display. QV_BACKEND=headless selects it; an X11 backend would be chosen when DISPLAY
// is set, and until one is built the layer falls back to headless (saying so once on stderr).
//
// The layer calls the backend on the thread that owns the window, never while holding its own
// lock, so a backend may call back into the layer (DeliverInput, GetWindowRect, ...) freely.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace platform {

// What a backend knows of one window.
struct BackendWindowState {
  std::wstring className;
  std::wstring title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  Rect windowRect;  // screen coordinates
  Rect clientRect;  // screen coordinates
  bool visible = false;  // the window and its ancestors have WS_VISIBLE
  WindowHandle parent = nullptr;
  WindowHandle owner = nullptr;
  std::optional<WindowRegion> region;
};

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual const char* Name() const = 0;

  // Monitors, the primary one first.
  virtual std::vector<MonitorInfo> Monitors() const = 0;

  virtual void WindowCreated(WindowHandle window, const BackendWindowState& state) = 0;
  // Anything of the state changed (geometry, visibility, title, style, region).
  virtual void WindowChanged(WindowHandle window, const BackendWindowState& state) = 0;
  virtual void WindowDestroyed(WindowHandle window) = 0;
  virtual void WindowActivated(WindowHandle window) = 0;

  virtual void Present(WindowHandle window, const Picture& picture) = 0;

  // The user pressed the mouse on a caption (screen point): true when the backend moves the
  // window itself (a window manager's move); false lets the layer follow the pointer.
  virtual bool BeginSystemMove(WindowHandle window, Point screenPoint) = 0;

  // Whether message boxes are answered without a user: by a test hook, QV_MSGBOX_ANSWERS, or
  // their default button (MessageBox.h).
  virtual bool AnswersMessageBoxes() const = 0;

  // The clipboard's text, for the edit box's copy, cut and paste. The headless backend keeps a
  // clipboard of its own for the process; a backend without one refuses (false, nullopt).
  virtual bool SetClipboardText(const std::wstring& text) {
    (void)text;
    return false;
  }
  // nullopt when the clipboard holds no text (or the backend has no clipboard).
  virtual std::optional<std::wstring> GetClipboardText() { return std::nullopt; }
};

// The backend in use, chosen on first use and kept for the process.
WindowBackend& ActiveBackend();

// The backends of this build. An X11 backend joins here as CreateX11Backend (nullptr when it
// cannot open the display), and WindowBackend.cpp tries it before falling back to headless.
std::unique_ptr<WindowBackend> CreateHeadlessBackend();

// One piece of user input as a backend reports it.
enum class InputKind {
  MouseMove,
  ButtonDown,
  ButtonUp,
  Wheel,
  KeyDown,
  KeyUp,
  Char,
};
enum class MouseButton { Left, Right, Middle };

struct InputEvent {
  InputKind kind = InputKind::MouseMove;
  Point screenPoint;  // the pointer, for mouse input
  MouseButton button = MouseButton::Left;
  int32_t wheelDelta = 0;     // Wheel: multiples of WHEEL_DELTA, positive away from the user
  uint32_t virtualKey = 0;    // KeyDown, KeyUp
  char32_t character = 0;     // Char
};

// Hands input to the thread that owns the window. window is the top-level (or child) window the
// input happened in; the layer routes it as Windows does (mouse: capture window, else the
// deepest enabled child under the pointer; keys: the focus window when it lies in that window).
// Input for a disabled or invalid window is dropped. When done is given it is called exactly
// once: with true after the owning thread has handled the message (its procedure returned, or
// the thread came back for the next message, or the input needed no message, as a caption drag),
// with false when the input was dropped. It runs on whichever thread settles it, so it must only
// note the outcome.
using InputDone = std::function<void(bool handled)>;
void DeliverInput(WindowHandle window, const InputEvent& event, InputDone done = nullptr);

}  // namespace platform
