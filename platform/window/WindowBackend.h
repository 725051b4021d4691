// The seam between the window layer and what shows the windows. The layer keeps every window's
// state (rectangles, styles, queues, focus) itself and tells the backend what changed; a backend
// shows windows and delivers the user's input back into the layer with DeliverInput.
//
// Backends: "headless" (HeadlessBackend.cpp) keeps everything in memory, for tests and runs
// without a display; "x11" (X11Backend.cpp) shows real windows. QV_BACKEND=headless selects the
// first, QV_BACKEND=x11 the second; without QV_BACKEND the X11 backend is tried when DISPLAY is
// set. When the display cannot be opened the layer runs headless and says so once on stderr.
//
// The layer calls the backend without holding its own lock, so a backend may call back into the
// layer (DeliverInput, GetWindowRect, ...) freely. It calls it on the thread that owns the window,
// except for the few operations any thread may do (a style, region or icon set by another
// thread, a picture presented by another thread): a backend must take those too.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drawing/Icon.h"
#include "platform/window/Window.h"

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
  // A picture of which only `dirty` (client coordinates, inside the picture) changed since the
  // last one: a display backend takes and shows only that part. The pixels are only valid
  // during the call. By default the whole picture is presented.
  virtual void PresentArea(WindowHandle window, const uint32_t* pixels, int32_t width,
                           int32_t height, int32_t stride, const Rect& dirty);

  // The window's icon (big: task bar and window switcher; small: title), as a picture in
  // PresentPicture's format. By default backends show no icons.
  virtual void SetIcon(WindowHandle window, bool big, const Picture& icon) {
    (void)window, (void)big, (void)icon;
  }

  // Whether a window with WS_EX_LAYERED shows its pictures' alpha over what lies below it (a
  // display with a compositing manager). Without it no shadow window should be made.
  virtual bool TranslucentWindows() const { return false; }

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

// The backends of this build. CreateX11Backend gives nullptr when it cannot open the display
// named by DISPLAY; WindowBackend.cpp then falls back to headless.
std::unique_ptr<WindowBackend> CreateHeadlessBackend();
std::unique_ptr<WindowBackend> CreateX11Backend();

// Queues fn to run on the thread with that id the next time it retrieves messages (ahead of
// posted messages and input, and waking it when it sleeps); nobody waits for it. False when that
// thread has no live message queue. This is how a backend that watches a display connection
// from another thread gets that connection's events read on the thread that owns the windows.
bool RunOnThreadSoon(uint32_t threadId, std::function<void()> fn);

// --- What windows above the layer use of the backend ------------------------------------------

// PresentPicture for a picture of which only `dirty` (client coordinates) changed since the
// last one: the backend takes that part (the rest must be as presented before) and updates the
// screen in that rectangle only. The backend keeps the whole picture (a covered window that is
// uncovered again is restored from it). A picture of another size than the last is taken whole.
// False for an invalid window, a malformed picture or a rectangle that does not lie inside it.
bool PresentPictureArea(WindowHandle window, const uint32_t* pixels, int32_t width, int32_t height,
                        int32_t stride, const Rect& dirty);

// Sets the window's big or small icon (WM_SETICON). False for an invalid window or an empty
// picture.
bool SetWindowIcon(WindowHandle window, bool big, const Picture& icon);
// An icon's picture: its colour bitmap with the icon's alpha (or, for an icon without alpha, its
// mask), premultiplied, in PresentPicture's format.
Picture IconPicture(const Icon& icon);

// Whether translucent (WS_EX_LAYERED) windows show their alpha: true headless and under a
// compositing manager, false on a plain X display. A skin window makes no shadow window without.
bool TranslucentWindowsAvailable();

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
