// The default window procedure: what a window gets for the messages it leaves alone.
#include <algorithm>

#include "platform/window/WindowInternal.h"

namespace platform {

using namespace detail;

// The frame is kThickFrameWidth for WS_THICKFRAME, else kBorderWidth for WS_BORDER or WS_DLGFRAME,
// else none; a caption band is added only when every bit of WS_CAPTION is set.
Rect detail::DefaultClientRect(uint32_t style, const Rect& windowRect) {
  int32_t frame = 0;
  if (style & WS_THICKFRAME)
    frame = kThickFrameWidth;
  else if (style & (WS_BORDER | WS_DLGFRAME))
    frame = kBorderWidth;
  Rect client{windowRect.left + frame, windowRect.top + frame, windowRect.right - frame,
              windowRect.bottom - frame};
  if ((style & WS_CAPTION) == WS_CAPTION) client.top += kCaptionHeight;
  // The clamps keep a window smaller than its frame from getting an inverted client area: a window
  // spanning 0..4 with a frame of 3 gives left 3 and right 1, clamped to an empty 3..3.
  client.right = std::max(client.right, client.left);
  client.bottom = std::max(client.bottom, client.top);
  return client;
}

// The checks run in order: outside the window rect is HTNOWHERE, inside the client rect is
// HTCLIENT, then the sizing edges, then the caption, and whatever is left of the frame is
// HTBORDER.
int detail::DefaultHitTest(WindowHandle window, Point screen) {
  Guard guard;
  WindowRecord* record = Find(window);
  if (!record) return HTNOWHERE;
  Rect outer = WindowRectOnScreen(*record);
  if (!outer.Contains(screen)) return HTNOWHERE;
  Rect client = ClientRectOnScreen(*record);
  if (client.Contains(screen)) return HTCLIENT;
  uint32_t style = record->style;
  // Sizing edges exist only for a thick frame on a window that is neither maximized nor minimized.
  // Top and bottom are tested first, so a point in both an edge band and a side band gets the
  // corner code.
  if ((style & WS_THICKFRAME) && !(style & (WS_MAXIMIZE | WS_MINIMIZE))) {
    bool left = screen.x < outer.left + kThickFrameWidth;
    bool right = screen.x >= outer.right - kThickFrameWidth;
    bool top = screen.y < outer.top + kThickFrameWidth;
    bool bottom = screen.y >= outer.bottom - kThickFrameWidth;
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  // Any non-client point above the client area's top counts as caption, including the band under
  // the frame.
  if ((style & WS_CAPTION) == WS_CAPTION && screen.y < client.top) return HTCAPTION;
  return HTBORDER;
}

namespace {

// Signed words keep points left of or above the screen origin negative.
Point PointFromLParam(LParam lParam) { return {LowWordSigned(lParam), HighWordSigned(lParam)}; }

LResult SystemCommand(WindowHandle window, WParam command) {
  // The low four bits of the command are masked off before matching.
  switch (command & 0xFFF0) {
    case SC_CLOSE:
      SendMessage(window, WM_CLOSE, 0, 0);
      break;
    case SC_MINIMIZE:
      ShowWindow(window, SW_MINIMIZE);
      break;
    case SC_MAXIMIZE:
      ShowWindow(window, SW_MAXIMIZE);
      break;
    case SC_RESTORE:
      ShowWindow(window, SW_RESTORE);
      break;
    case SC_MOVE:
      BeginWindowDrag(window, GetCursorPos());
      break;
    default:
      break;
  }
  return 0;
}

// WM_WINDOWPOSCHANGED's default: WM_MOVE with the client area's new corner (relative to the
// parent's client area, or the screen) and WM_SIZE with its new size.
void PositionChanged(WindowHandle window, const WindowPos& pos) {
  // The client rect and style are copied under the guard, and the guard is released before
  // CallProcedure, so the window's procedure runs without it held.
  Rect client;
  uint32_t style;
  {
    Guard guard;
    WindowRecord* record = Find(window);
    if (!record) return;
    client = record->client;
    style = record->style;
  }
  if (!(pos.flags & SWP_NOMOVE)) CallProcedure(window, WM_MOVE, 0, MakeLParam(client.left, client.top));
  if (!(pos.flags & SWP_NOSIZE)) {
    // The WM_SIZE kind comes from the style, and maximized is checked before minimized.
    uint32_t kind = (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : (style & WS_MINIMIZE) ? SIZE_MINIMIZED : SIZE_RESTORED;
    CallProcedure(window, WM_SIZE, kind, MakeLParam(client.Width(), client.Height()));
  }
}

// A child window passes some messages up to its parent.
LResult ToParent(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (!(GetWindowStyle(window) & WS_CHILD)) return 0;
  WindowHandle parent = GetParent(window);
  return parent ? SendMessage(parent, message, wParam, lParam) : 0;
}

LResult CopyTitle(WindowHandle window, WParam capacity, LParam buffer) {
  // The capacity counts the terminator. For a title of "Hello" and a capacity of 3, "He" is copied
  // and 2 is returned.
  if (!buffer || capacity == 0) return 0;
  std::wstring title = GetWindowText(window);
  size_t count = std::min<size_t>(title.size(), capacity - 1);
  auto* out = reinterpret_cast<wchar_t*>(buffer);
  std::copy_n(title.begin(), count, out);
  out[count] = L'\0';
  return static_cast<LResult>(count);
}

}  // namespace

LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case WM_NCCREATE:
      return 1;
    case WM_NCCALCSIZE:
      if (lParam) {
        auto* params = reinterpret_cast<NcCalcSizeParams*>(lParam);
        // Only rects[0] is rewritten, from the proposed window rect to the client rect that the
        // style leaves.
        params->rects[0] = DefaultClientRect(GetWindowStyle(window), params->rects[0]);
      }
      return 0;
    case WM_NCHITTEST:
      return DefaultHitTest(window, PointFromLParam(lParam));
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      return SystemCommand(window, wParam);
    case WM_SYSKEYDOWN:
      // Bit 29 of lParam is the context code, set when Alt is held, so only Alt+F4 closes the
      // top-level window.
      if (wParam == VK_F4 && (lParam & (1 << 29)))
        SendMessage(GetTopLevelWindow(window), WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_NCLBUTTONDOWN:
      if (wParam == HTCAPTION) BeginWindowDrag(window, PointFromLParam(lParam));
      if (wParam == HTCLOSE) SendMessage(GetTopLevelWindow(window), WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (wParam == HTCAPTION && (GetWindowStyle(window) & WS_MAXIMIZEBOX))
        SendMessage(window, WM_SYSCOMMAND, IsZoomed(window) ? SC_RESTORE : SC_MAXIMIZE, 0);
      return 0;
    case WM_WINDOWPOSCHANGED:
      if (lParam) PositionChanged(window, *reinterpret_cast<const WindowPos*>(lParam));
      return 0;
    case WM_ACTIVATE:
      // Activation by any means other than WA_INACTIVE gives the window focus, unless it is
      // minimized.
      if (LowWord(wParam) != WA_INACTIVE && !IsIconic(window)) SetFocus(window);
      return 0;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_NCACTIVATE:
      return 1;
    case WM_PAINT: {
      PaintInfo info;
      BeginPaint(window, info);
      EndPaint(window, info);
      return 0;
    }
    // A right-button release becomes WM_CONTEXTMENU, with the point converted from client to
    // screen coordinates and the window itself as wParam.
    case WM_RBUTTONUP: {
      Point point = PointFromLParam(lParam);
      ClientToScreen(window, point);
      SendMessage(window, WM_CONTEXTMENU, reinterpret_cast<WParam>(window), MakeLParam(point.x, point.y));
      return 0;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
      // For a child window these bubble up to the parent; a top-level window answers 0.
      return ToParent(window, message, wParam, lParam);
    case WM_SETTEXT:
      // A null lParam stores an empty title.
      StoreTitle(window, lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"");
      return 1;
    case WM_GETTEXT:
      return CopyTitle(window, wParam, lParam);
    case WM_GETTEXTLENGTH:
      return static_cast<LResult>(GetWindowText(window).size());
    default:
      return 0;
  }
}

}  // namespace platform
