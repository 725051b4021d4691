// CWindowWnd: one native window and the C++ object bound to it. It registers the window class,
// binds the object to the handle, runs the window procedure, the modal loop, closing, centring,
// icons and the tasks that worker threads hand to the window. The skin window (WindowImplBase.h)
// builds on it.
//
// Window procedure: the object passed at creation is bound to the handle on WM_NCCREATE. Every
// message then goes to HandleMessage, except that the task message (UserUIMessage.h) first runs
// its task. On WM_NCDESTROY the message is passed on, the object is unbound from the handle, its
// handle cleared, and then OnFinalMessage runs (the object may delete itself there).
//
// Modal results (RunModal): the value given to the last Close, 0 when the window was closed by
// the system (Alt+F4, the system menu: a WM_CLOSE that is sent, not posted). A WM_QUIT ends the
// loop and is posted again.
//
// Tasks (PostUITask): the only way another thread changes a window. The task runs on the
// window's thread with the window; its result is ignored. After Close, PostUITask refuses tasks
// (false, the task is freed unrun), and a task that arrives at a closing window is freed without
// running; a task still queued when the window is destroyed is freed too. Tasks posted from one
// thread run in the order they were posted.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/drawing/Icon.h"
#include "platform/window/Window.h"
#include "skin/UserUIMessage.h"

namespace skin {

using platform::LResult;

// Modal results the toolkit's own windows close with.
constexpr int kResultAccepted = 1;  // Close's default: Escape, the message box's OK
constexpr int kResultDone = 8;      // "closebtn": the user is done with the window

class CWindowWnd;

// A task handed to a window by another thread: called on the window's thread with the window;
// the boolean it returns is not used.
using UITask = std::function<bool(CWindowWnd* window)>;

// A native window with its object.
class CWindowWnd : public CUserUIMessageT<CWindowWnd> {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  WindowHandle GetHWND() const { return window_; }

  // Registers the class on first use (ClassStyle, the arrow cursor, no icon, brush or menu; a
  // class that exists already counts as registered) and creates the native window with this
  // object bound to it. OnCreate and InitWindow have run when it returns. nullptr when the
  // class cannot be registered or the window cannot be created.
  WindowHandle Create(WindowHandle parent, std::wstring_view title, uint32_t style,
                      uint32_t exStyle, int32_t x = platform::CW_USEDEFAULT,
                      int32_t y = platform::CW_USEDEFAULT, int32_t width = platform::CW_USEDEFAULT,
                      int32_t height = platform::CW_USEDEFAULT);
  // Binds this object to an existing window, whose procedure becomes the previous procedure.
  // Nothing in the tree subclasses a window; every skin window creates its own.
  WindowHandle Subclass(WindowHandle window);
  void Unsubclass();

  // Shows the window (SW_SHOWNORMAL), disables its owner and runs messages until the window is
  // destroyed. Returns the wParam of the last WM_CLOSE posted to it (0 when none was posted:
  // a WM_CLOSE sent by the system menu or Alt+F4 leaves 0). A WM_QUIT ends the loop and is
  // posted again.
  int RunModal();
  // Marks the window as closing (no task is posted or run from then on) and, when the native
  // window still exists, posts WM_CLOSE(result). Safe from any thread.
  void Close(int result = kResultAccepted);
  bool IsClosing() const { return closing_.load(); }
  bool IsModal() const { return modal_; }

  // Centres the window on its owner's rectangle (no owner: the nearest monitor's work area),
  // kept inside the work area; no resize, activation or z-order change.
  void CenterOnOwner();
  // The big and the small window icon from icon resource 101.
  void SetWindowIcons();
  // Hands a task to the window's thread; false when the window is closing or gone (the task is
  // then freed without running). Safe from any thread. `name` is a short ASCII text.
  bool PostUITask(UITask task, std::string_view name);

  void ShowWindow(bool show = true, bool takeFocus = true);
  // Resizes the window so that its client area is cx x cy (no move, activation or z-order).
  void ResizeClient(int32_t cx, int32_t cy);
  LResult SendMessage(uint32_t message, WParam wParam = 0, LParam lParam = 0);
  bool PostMessage(uint32_t message, WParam wParam = 0, LParam lParam = 0);

  // What a window class supplies.
  virtual std::wstring_view WindowClassName() const = 0;
  // A class to superclass; no window in the tree superclasses (an empty name: its own class).
  virtual std::wstring_view SuperClassName() const { return {}; }
  virtual uint32_t ClassStyle() const { return 0; }
  // Passes the message to the previous window procedure.
  virtual LResult HandleMessage(uint32_t message, WParam wParam, LParam lParam);
  // After the native window is gone (its handle already cleared).
  virtual void OnFinalMessage(WindowHandle window) {}

 protected:
  // The previous window procedure (DefWindowProc for a window created here).
  LResult CallPreviousProc(uint32_t message, WParam wParam, LParam lParam);
  // The task message arrived: run the task (or free it when closing).
  void RunArrivedTask(WParam wParam);

  WindowHandle window_ = nullptr;
  platform::WindowProc previousProc_ = nullptr;
  bool subclassed_ = false;
  bool modal_ = false;
  std::atomic<bool> closing_{false};

 private:
  std::optional<platform::Icon> bigIcon_;
  std::optional<platform::Icon> smallIcon_;

  static LResult WindowProcedure(WindowHandle window, uint32_t message, WParam wParam,
                                    LParam lParam);
  bool RegisterClass();
  void Bind(WindowHandle window);
  void Unbind();
};

}  // namespace skin
