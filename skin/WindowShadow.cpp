/*
 * Keeps a layered, click-through popup that draws a skin window's drop shadow and tracks it.
 * Create paints the shadow for the skin window's current size and places it at the shadow's
 * offset. Follow, called after the skin window moves, resizes or changes visibility, hides or
 * moves the shadow and repaints only when the size has changed. Destroy also runs from the
 * destructor.
 */
#include "skin/WindowShadow.h"

#include "platform/window/WindowBackend.h"
#include "skin/Shadow.h"
#include "skin/SkinHost.h"

namespace skin {
namespace {

using namespace platform;

constexpr wchar_t kShadowClass[] = L"SkinShadowWnd";

LResult ShadowProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    // Mouse input falls through to the window beneath, and clicking never takes activation from
    // the skin window.
    case WM_NCHITTEST:
      return HTTRANSPARENT;
    case WM_MOUSEACTIVATE:
      return MA_NOACTIVATE;
    default:
      return DefWindowProc(window, message, wParam, lParam);
  }
}

bool RegisterShadowClass() {
  // Registration fails once the class exists, so an already registered class still counts as
  // success.
  if (RegisterWindowClass(WindowClass{kShadowClass, 0, &ShadowProcedure})) return true;
  return IsWindowClassRegistered(kShadowClass);
}

}  // namespace

CShadowWnd::~CShadowWnd() { Destroy(); }

bool CShadowWnd::Create(WindowHandle skinWindow, CSkinHostUI& host) {
  // A second Create while a shadow window exists returns false.
  if (window_ || !TranslucentWindowsAvailable() || !RegisterShadowClass()) return false;
  Rect rect;
  if (!GetWindowRect(skinWindow, rect)) return false;
  ShadowPicture shadow;
  if (!PaintShadow(host, {rect.Width(), rect.Height()}, shadow)) return false;
  window_ = CreateWindowEx(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW, kShadowClass, L"",
                           WS_POPUP, rect.left + shadow.offset.x, rect.top + shadow.offset.y,
                           shadow.picture.width, shadow.picture.height, skinWindow, nullptr);
  if (!window_) return false;
  skinWindow_ = skinWindow;
  host_ = &host;
  picture_ = std::move(shadow.picture);
  offset_ = shadow.offset;
  paintedFor_ = {rect.Width(), rect.Height()};
  PresentPicture(window_, picture_.pixels.data(), picture_.width, picture_.height, picture_.width);
  Follow();
  return true;
}

void CShadowWnd::Follow(std::optional<bool> showing) {
  if (!window_ || !IsWindow(window_)) return;
  bool visible = showing.value_or(IsWindowVisible(skinWindow_));
  // The shadow is hidden while the skin window is minimised or maximised.
  bool show = visible && !IsIconic(skinWindow_) && !IsZoomed(skinWindow_);
  Rect rect;
  if (!show || !GetWindowRect(skinWindow_, rect)) {
    if (IsWindowVisible(window_)) ShowWindow(window_, SW_HIDE);
    return;
  }
  Size size{rect.Width(), rect.Height()};
  // Example: painted for 400x300, a move keeps 400x300 and only repositions; a resize to 500x300
  // repaints.
  bool repaint = size != paintedFor_;
  if (repaint) {
    ShadowPicture shadow;
    // On a failed repaint the old picture, offset and position stay.
    if (!PaintShadow(*host_, size, shadow)) return;
    picture_ = std::move(shadow.picture);
    offset_ = shadow.offset;
    paintedFor_ = size;
  }
  SetWindowPos(window_, nullptr, rect.left + offset_.x, rect.top + offset_.y, picture_.width,
               picture_.height, SWP_NOACTIVATE | SWP_NOZORDER | SWP_SHOWWINDOW);
  // Presented after SetWindowPos so the new picture lands on a window already resized to it.
  if (repaint) PresentPicture(window_, picture_.pixels.data(), picture_.width, picture_.height, picture_.width);
}

void CShadowWnd::Destroy() {
  if (window_ && IsWindow(window_)) DestroyWindow(window_);
  window_ = nullptr;
}

}  // namespace skin
