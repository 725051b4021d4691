// CWindowWnd: the native window, its procedure, the modal loop, closing and window tasks.
#include "skin/WindowWnd.h"

#include <mutex>

#include "platform/system/Error.h"
#include "platform/system/Resource.h"
#include "platform/window/WindowBackend.h"
#include "skin/WindowImplBase.h"  // the modal loop's pre-translation

namespace skin {
namespace {

constexpr int kSystemIconSize = 32;      // the system's icon size
constexpr int kWindowIconResource = 101;

// A task still queued when its window is destroyed is freed, never run.
void FreeDroppedTask(const platform::Message& message) {
  // The task message's wParam carries the TaskItem pointer that the posting side allocated;
  // deleting it here frees the task and whatever it captured.
  delete reinterpret_cast<CUserUIMessageT<CWindowWnd>::TaskItem*>(message.wParam);
}

// call_once installs the discard handler once per process, however many windows are built and from
// whichever threads they are built at the same time.
void InstallDroppedTaskHandler() {
  static std::once_flag once;
  std::call_once(once, [] { platform::SetDiscardedMessageHandler(kUITaskMessage, &FreeDroppedTask); });
}

// Returns nullopt when icon group 101 is missing or the image chosen for the size is empty, so the
// caller sets no icon of that kind.
std::optional<platform::Icon> LoadWindowIcon(int size) {
  const platform::ResourceEntry* group = platform::FindResource("ICONGROUP", kWindowIconResource);
  if (!group) return std::nullopt;
  int id = platform::LookupIconIdFromDirectoryEx(group, true, size, size, platform::LR_DEFAULTCOLOR);
  platform::IconImage image = platform::FindIconImage(group, id);
  if (image.size == 0) return std::nullopt;
  return platform::CreateIconFromResourceEx(image.data, image.size, true, 0x00030000, size, size,
                                            platform::LR_DEFAULTCOLOR);
}

}  // namespace

// Installing the handler in the constructor means it is in place before this object can post its
// first task.
CWindowWnd::CWindowWnd() { InstallDroppedTaskHandler(); }

// The user data is cleared only while it still points at this object, so a handle that is already
// unbound or bound to another object is left alone.
CWindowWnd::~CWindowWnd() {
  // An object that goes while its window lives must not be reached through the handle again.
  if (window_ && platform::GetWindowUserData(window_) == reinterpret_cast<intptr_t>(this)) {
    platform::SetWindowUserData(window_, 0);
  }
}

bool CWindowWnd::RegisterClass() {
  // Superclassing another class is not offered: every skin window registers its own class.
  if (!SuperClassName().empty()) return false;
  platform::WindowClass windowClass{std::wstring(WindowClassName()), ClassStyle(), &WindowProcedure};
  // If registration fails because the class already exists, the check below counts it as
  // registered, so a second window of the same class can still be created.
  if (platform::RegisterWindowClass(windowClass)) return true;
  return platform::IsWindowClassRegistered(windowClass.name);
}

WindowHandle CWindowWnd::Create(WindowHandle parent, std::wstring_view title, uint32_t style,
                                uint32_t exStyle, int32_t x, int32_t y, int32_t width,
                                int32_t height) {
  // An object that is already bound to a window refuses to create another.
  if (window_ || !RegisterClass()) return nullptr;
  // Resetting closing_ lets an object whose earlier window was closed take and run tasks again.
  closing_ = false;
  WindowHandle created = platform::CreateWindowEx(exStyle, WindowClassName(), title, style, x, y,
                                                  width, height, parent, this);
  // Bind set window_ during WM_NCCREATE, inside CreateWindowEx, so by now the object is already
  // reachable through the handle.
  return created ? window_ : nullptr;
}

WindowHandle CWindowWnd::Subclass(WindowHandle window) {
  if (window_ || !platform::IsWindow(window)) return nullptr;
  // Binding comes before the procedure swap, so the first message through WindowProcedure already
  // finds the object; if the swap fails, the binding is undone.
  Bind(window);
  previousProc_ = platform::SetWindowProcedure(window, &WindowProcedure);
  if (!previousProc_) {
    Unbind();
    return nullptr;
  }
  subclassed_ = true;
  return window_;
}

void CWindowWnd::Unsubclass() {
  if (!subclassed_ || !window_) return;
  // The previous procedure is put back before unbinding, so no later message reaches
  // WindowProcedure for an object that is no longer bound.
  platform::SetWindowProcedure(window_, previousProc_);
  Unbind();
  previousProc_ = nullptr;
  subclassed_ = false;
}

void CWindowWnd::Bind(WindowHandle window) {
  window_ = window;
  // taskWindow_ is the copy that other threads read in PostUITask and Close; window_ is only used
  // on the window's own thread.
  taskWindow_ = window;
  platform::SetWindowUserData(window, reinterpret_cast<intptr_t>(this));
}

void CWindowWnd::Unbind() {
  if (window_) platform::SetWindowUserData(window_, 0);
  window_ = nullptr;
  taskWindow_ = nullptr;
}

LResult CWindowWnd::WindowProcedure(WindowHandle window, uint32_t message, WParam wParam,
                                    LParam lParam) {
  CWindowWnd* self = nullptr;
  // The object pointer travels in the create parameters given to CreateWindowEx. Messages that
  // arrive before WM_NCCREATE, or after Unbind, find no object and go to DefWindowProc.
  if (message == platform::WM_NCCREATE) {
    auto* params = reinterpret_cast<platform::CreateParams*>(lParam);
    self = params ? static_cast<CWindowWnd*>(params->createParam) : nullptr;
    if (self) self->Bind(window);
  } else {
    self = reinterpret_cast<CWindowWnd*>(platform::GetWindowUserData(window));
  }
  if (!self) return platform::DefWindowProc(window, message, wParam, lParam);

  // After its task has run, the task message still goes on to HandleMessage below, unless the task
  // destroyed the window.
  if (message == kUITaskMessage) {
    self->RunArrivedTask(wParam);
    // The task may have destroyed the window, and with it the object.
    if (platform::GetWindowUserData(window) != reinterpret_cast<intptr_t>(self)) return 0;
  }
  if (message != platform::WM_NCDESTROY) return self->HandleMessage(message, wParam, lParam);

  // WM_NCDESTROY is handled before unbinding, so HandleMessage still sees window_ set for this
  // message.
  LResult result = self->HandleMessage(message, wParam, lParam);
  // A modal loop waiting for messages must see that its window is gone, even when it went
  // inside a message sent from another thread, which the loop never gets to see.
  if (self->modal_) platform::PostMessage(nullptr, platform::WM_NULL, 0, 0);
  self->Unbind();
  self->subclassed_ = false;
  self->OnFinalMessage(window);  // may delete the object
  return result;
}

LResult CWindowWnd::HandleMessage(uint32_t message, WParam wParam, LParam lParam) {
  return CallPreviousProc(message, wParam, lParam);
}

LResult CWindowWnd::CallPreviousProc(uint32_t message, WParam wParam, LParam lParam) {
  if (previousProc_) {
    return platform::CallWindowProcedure(previousProc_, window_, message, wParam, lParam);
  }
  return platform::DefWindowProc(window_, message, wParam, lParam);
}

// While the window is closing, the task is freed without being run.
void CWindowWnd::RunArrivedTask(WParam wParam) { FinishTask(wParam, this, !closing_.load()); }

bool CWindowWnd::PostUITask(UITask task, std::string_view name) {
  if (closing_.load()) return false;
  WindowHandle window = taskWindow_.load();
  if (!window) return false;
  return PostTask(window, std::move(task), name);
}

// closing_ is set before WM_CLOSE is posted, so any task that arrives after that point is freed
// rather than run.
void CWindowWnd::Close(int result) {
  closing_ = true;
  WindowHandle window = taskWindow_.load();
  if (window && platform::IsWindow(window)) {
    platform::PostMessage(window, platform::WM_CLOSE, static_cast<WParam>(result), 0);
  }
}

int CWindowWnd::RunModal() {
  WindowHandle self = window_;
  if (!self) return 0;
  WindowHandle owner = platform::GetOwner(self);
  modal_ = true;
  platform::ShowWindow(self, platform::SW_SHOWNORMAL);
  if (owner) platform::EnableWindow(owner, false);
  int result = 0;
  std::optional<int> quitCode;
  platform::Message msg;
  while (platform::IsWindow(self)) {
    int got = platform::GetMessage(msg);
    // GetMessage returns 0 for WM_QUIT; its exit code is kept and posted again after the loop, so
    // the outer message loop ends too.
    if (got == 0) {
      quitCode = static_cast<int>(msg.wParam);
      break;
    }
    if (got < 0) break;
    // A posted WM_CLOSE for this window supplies the modal result. The owner is enabled before the
    // window is destroyed, so it can take the focus when the window goes.
    if (msg.message == platform::WM_CLOSE && msg.window == self) {
      result = static_cast<int>(msg.wParam);
      if (owner) {
        platform::EnableWindow(owner, true);
        platform::SetFocus(owner);
      }
    }
    // Messages claimed by the skin window's pre-translation are neither translated nor dispatched.
    if (WindowImplBase::PreTranslateMessage(msg)) continue;
    platform::TranslateMessage(msg);
    platform::DispatchMessage(msg);
  }
  // The object may be gone (a window that deletes itself in OnFinalMessage): locals only.
  if (owner) {
    platform::EnableWindow(owner, true);
    platform::SetFocus(owner);
  }
  if (quitCode) platform::PostQuitMessage(*quitCode);
  return result;
}

void CWindowWnd::CenterOnOwner() {
  platform::Rect window;
  if (!platform::GetWindowRect(window_, window)) return;
  WindowHandle owner = platform::GetOwner(window_);
  platform::Rect area = platform::GetMonitorInfoForWindow(owner ? owner : window_).workArea;
  platform::Rect center = area;
  // When the owner has a rectangle, it replaces the work area as the rectangle to centre on; the
  // work area is still used for the bounds.
  if (owner) platform::GetWindowRect(owner, center);
  int32_t width = window.Width();
  int32_t height = window.Height();
  // Example: centring on 100..700 with a width of 200 gives 400 - 100 = 300. Centring on -50..150
  // with a width of 300 gives -100, which is moved to area.left.
  auto place = [](int32_t low, int32_t high, int32_t size, int32_t areaLow, int32_t areaHigh) {
    int32_t start = (low + high) / 2 - size / 2;
    if (start < areaLow) return areaLow;
    if (start + size > areaHigh) return areaHigh - size;
    return start;
  };
  int32_t left = place(center.left, center.right, width, area.left, area.right);
  int32_t top = place(center.top, center.bottom, height, area.top, area.bottom);
  // The -1 sizes are ignored because of SWP_NOSIZE.
  platform::SetWindowPos(window_, nullptr, left, top, -1, -1,
                         platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

void CWindowWnd::SetWindowIcons() {
  // The system icon size, rounded up to a multiple of 16, for both icons.
  int size = (kSystemIconSize + 15) / 16 * 16;
  // With the size 32, (32 + 15) / 16 * 16 = 32. Both icons are kept in members even when there is
  // no window yet.
  bigIcon_ = LoadWindowIcon(size);
  smallIcon_ = LoadWindowIcon(size);
  if (!window_) return;
  if (bigIcon_) platform::SetWindowIcon(window_, true, platform::IconPicture(*bigIcon_));
  if (smallIcon_) platform::SetWindowIcon(window_, false, platform::IconPicture(*smallIcon_));
}

void CWindowWnd::ShowWindow(bool show, bool takeFocus) {
  if (!window_) return;
  // A shown window takes the activation only when takeFocus is set; SW_SHOWNOACTIVATE shows it
  // without activating it.
  platform::ShowWindow(window_, show ? (takeFocus ? platform::SW_SHOWNORMAL : platform::SW_SHOWNOACTIVATE)
                                     : platform::SW_HIDE);
}

void CWindowWnd::ResizeClient(int32_t cx, int32_t cy) {
  platform::Rect window, client;
  if (!platform::GetWindowRect(window_, window) || !platform::GetClientRect(window_, client)) return;
  // The frame is the window size minus the client size. Example: a window of 400x300 with a client
  // area of 384x261 has a frame of 16x39, so ResizeClient(800, 600) sets the window to 816x639.
  int32_t width = cx + window.Width() - client.Width();
  int32_t height = cy + window.Height() - client.Height();
  platform::SetWindowPos(window_, nullptr, 0, 0, width, height,
                         platform::SWP_NOMOVE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
}

LResult CWindowWnd::SendMessage(uint32_t message, WParam wParam, LParam lParam) {
  return platform::SendMessage(window_, message, wParam, lParam);
}

bool CWindowWnd::PostMessage(uint32_t message, WParam wParam, LParam lParam) {
  return platform::PostMessage(window_, message, wParam, lParam);
}

}  // namespace skin
