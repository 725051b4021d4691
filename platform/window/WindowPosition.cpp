// Position, size, visibility, minimised/maximised state and enabling of windows. Each operation
// runs on the thread that owns the window (carried there like a sent message when another thread
// asks), so the window's procedure sees its messages on its own thread.
#include <algorithm>

#include "platform/system/Error.h"
#include "platform/window/WindowInternal.h"

namespace platform {

using namespace detail;

namespace {

// Yields a zero size when the handle names nothing.
Size ClientSize(WindowHandle window) {
  Guard guard;
  WindowRecord* record = Find(window);
  return record ? Size{record->client.Width(), record->client.Height()} : Size{};
}

uint32_t SizeKind(uint32_t style) {
  // Minimised wins over maximised when both bits are set.
  if (style & WS_MINIMIZE) return SIZE_MINIMIZED;
  if (style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

void SendSize(WindowHandle window) {
  Size size = ClientSize(window);
  CallProcedure(window, WM_SIZE, SizeKind(GetWindowStyle(window)), MakeLParam(size.cx, size.cy));
}

// Moves the keyboard focus out of the window's tree, and the activation to the owner, when the
// window stops being able to hold them.
void LeaveFocusAndActivation(WindowHandle window) {
  // The queue's focus, capture and activation are read under the guard; the calls that change them
  // run after it is released.
  bool focusInside = false;
  bool captureInside = false;
  bool wasActive = false;
  WindowHandle owner = nullptr;
  {
    Guard guard;
    WindowRecord* record = Find(window);
    if (!record) return;
    ThreadQueue& queue = *record->queue;
    focusInside = queue.focus && IsInTree(window, queue.focus);
    captureInside = queue.capture && IsInTree(window, queue.capture);
    wasActive = queue.active == window;
    owner = record->owner;
  }
  if (captureInside) ReleaseCapture();
  if (wasActive) {
    // Activation passes to the owner only if it can take it on the same thread; otherwise the
    // thread is left with no active window.
    bool ownerCanTakeIt = owner && IsWindowVisible(owner) && IsWindowEnabled(owner) &&
                          GetWindowThreadId(owner) == GetWindowThreadId(window);
    SetActiveWindow(ownerCanTakeIt ? owner : nullptr);
  }
  // The focus is read again after activation has changed and cleared only if it is still this
  // window or one of its children.
  WindowHandle focus = GetFocus();
  if (focusInside && focus && (focus == window || IsChild(window, focus))) SetFocus(nullptr);
}

void Minimize(WindowHandle window) {
  {
    Guard guard;
    WindowRecord* record = Find(window);
    // Already minimised: nothing happens, so restoreToMaximized keeps its earlier value.
    if (!record || (record->style & WS_MINIMIZE)) return;
    // Remembers whether the window was maximised so that a later restore from minimised brings it
    // back maximised.
    record->restoreToMaximized = record->style & WS_MAXIMIZE;
    record->style = (record->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
    NotifyChangedLocked(window);
  }
  // Minimising keeps the window and client rectangles as they are; WM_SIZE carries a zero size in
  // lParam.
  CallProcedure(window, WM_SIZE, SIZE_MINIMIZED, 0);
  WindowHandle focus = GetFocus();
  if (focus && IsChild(window, focus)) SetFocus(nullptr);
  if (focus == window) SetFocus(nullptr);
}

void Maximize(WindowHandle window) {
  // A window that is maximised but also minimised goes on, so the style is fixed and it is placed
  // again.
  if (IsZoomed(window) && !IsIconic(window)) return;
  MonitorInfo monitor = GetMonitorInfoForWindow(window);
  MinMaxInfo info{};
  // The defaults fill the work area: a monitor of {0,0,1920,1080} with a work area of
  // {0,0,1920,1040} gives a maximum size of 1920x1040 at offset (0,0) from the monitor's corner,
  // which the procedure may change.
  info.maxSize = {monitor.workArea.Width(), monitor.workArea.Height()};
  info.maxPosition = {monitor.workArea.left - monitor.monitor.left,
                      monitor.workArea.top - monitor.monitor.top};
  info.maxTrackSize = {monitor.monitor.Width(), monitor.monitor.Height()};
  CallProcedure(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&info));
  {
    Guard guard;
    WindowRecord* record = Find(window);
    if (!record) return;
    // WS_MAXIMIZE is set before the move so that SetWindowPosCore leaves normalRect holding the
    // pre-maximise rectangle.
    record->style = (record->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    record->restoreToMaximized = false;
  }
  Size before = ClientSize(window);
  SetWindowPosCore(window, nullptr, monitor.monitor.left + info.maxPosition.x,
                   monitor.monitor.top + info.maxPosition.y, info.maxSize.x, info.maxSize.y,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // A window that already had the maximised size still learns that it is maximised now.
  if (ClientSize(window) == before) SendSize(window);
}

void Restore(WindowHandle window) {
  uint32_t style;
  Rect normal;
  bool toMaximized;
  {
    Guard guard;
    WindowRecord* record = Find(window);
    if (!record) return;
    style = record->style;
    normal = record->normalRect;
    toMaximized = record->restoreToMaximized;
  }
  // Leaving the minimised state goes back to either normal or maximised without moving the window;
  // the whole client area is invalidated for repainting.
  if (style & WS_MINIMIZE) {
    {
      Guard guard;
      WindowRecord* record = Find(window);
      if (!record) return;
      record->style &= ~WS_MINIMIZE;
      if (toMaximized) record->style |= WS_MAXIMIZE;
      record->update = {0, 0, record->client.Width(), record->client.Height()};
      NotifyChangedLocked(window);
    }
    SendSize(window);
    return;
  }
  // A window in the normal state is left alone.
  if (!(style & WS_MAXIMIZE)) return;
  {
    Guard guard;
    // WS_MAXIMIZE is cleared first so the move below is treated as a normal-state move and records
    // the rectangle as normalRect.
    if (WindowRecord* record = Find(window)) record->style &= ~WS_MAXIMIZE;
  }
  Size before = ClientSize(window);
  SetWindowPosCore(window, nullptr, normal.left, normal.top, normal.Width(), normal.Height(),
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // If the client size did not change, no WM_SIZE came from the move, so one is sent to report the
  // new state.
  if (ClientSize(window) == before) SendSize(window);
}

// Returns whether the window was visible before, not whether the command worked; an unknown
// command sets an error and changes nothing.
bool ShowWindowCore(WindowHandle window, int command) {
  bool wasVisible = GetWindowStyle(window) & WS_VISIBLE;
  switch (command) {
    case SW_HIDE:
      SetVisibleCore(window, false, false);
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      // The state change comes first, so WM_SIZE reaches the procedure before WM_SHOWWINDOW; only
      // SW_SHOWMINIMIZED activates.
      Minimize(window);
      SetVisibleCore(window, true, command == SW_SHOWMINIMIZED);
      break;
    case SW_SHOWMAXIMIZED:
      Maximize(window);
      SetVisibleCore(window, true, true);
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      // Restore from maximised returns to normalRect; from minimised it returns to the remembered
      // state, so a minimised-from-maximised window stays maximised.
      Restore(window);
      SetVisibleCore(window, true, true);
      break;
    case SW_SHOWNOACTIVATE:
      Restore(window);
      SetVisibleCore(window, true, false);
      break;
    case SW_SHOW:
      SetVisibleCore(window, true, true);
      break;
    case SW_SHOWNA:
      SetVisibleCore(window, true, false);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      break;
  }
  return wasVisible;
}

// Returns the previous disabled state; when the window is already in the requested state nothing
// changes and no WM_ENABLE is sent.
bool EnableWindowCore(WindowHandle window, bool enable) {
  bool wasDisabled;
  {
    Guard guard;
    WindowRecord* record = Find(window);
    if (!record) return false;
    wasDisabled = record->style & WS_DISABLED;
    // Worked case: enabling an enabled window gives wasDisabled false and !enable false, so it
    // returns at once.
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
      record->style &= ~WS_DISABLED;
    else
      record->style |= WS_DISABLED;
    NotifyChangedLocked(window);
  }
  // A disabled window cannot keep the focus or the capture, so both leave its tree before
  // WM_ENABLE goes out.
  if (!enable) {
    WindowHandle focus = GetFocus();
    if (focus && (focus == window || IsChild(window, focus))) SetFocus(nullptr);
    WindowHandle capture = GetCapture();
    if (capture && (capture == window || IsChild(window, capture))) ReleaseCapture();
  }
  CallProcedure(window, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

}  // namespace

void detail::SetVisibleCore(WindowHandle window, bool visible, bool activate) {
  bool current;
  bool topLevel;
  {
    Guard guard;
    WindowRecord* record = Find(window);
    // Windows being destroyed never change visibility.
    if (!record || record->destroying) return;
    current = record->style & WS_VISIBLE;
    topLevel = !record->parent;
  }
  if (current != visible) {
    // WM_SHOWWINDOW goes out before the style bit changes, and the record is looked up again
    // because the procedure may have destroyed the window.
    CallProcedure(window, WM_SHOWWINDOW, visible ? 1 : 0, 0);
    {
      Guard guard;
      WindowRecord* record = Find(window);
      if (!record) return;
      if (visible) {
        record->style |= WS_VISIBLE;
        // Showing invalidates the whole client area of the window and every descendant and wakes
        // the queue so WM_PAINT messages are generated.
        for (WindowRecord* shown : TreeOf(window))
          shown->update = {0, 0, shown->client.Width(), shown->client.Height()};
        WakeQueue(*record->queue);
      } else {
        record->style &= ~WS_VISIBLE;
      }
      NotifyChangedLocked(window);
    }
    // After hiding, focus, capture and activation move out of the window's tree.
    if (!visible) LeaveFocusAndActivation(window);
  }
  // A top-level window is activated even when it was already visible; child windows never are.
  if (visible && activate && topLevel) SetActiveWindow(window);
}

bool detail::SetWindowPosCore(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y,
                              int32_t cx, int32_t cy, uint32_t flags) {
  Rect oldRect;
  Rect oldClient;
  bool topLevel;
  {
    Guard guard;
    WindowRecord* record = FindOrFail(window);
    if (!record || record->destroying) return false;
    oldRect = record->rect;
    oldClient = record->client;
    topLevel = !record->parent;
  }
  WindowPos pos{window, insertAfter, x, y, cx, cy, flags};
  // SWP_NOMOVE and SWP_NOSIZE are applied before WM_WINDOWPOSCHANGING, so the procedure sees and
  // may edit the full position, size and flags.
  if (flags & SWP_NOMOVE) {
    pos.x = oldRect.left;
    pos.y = oldRect.top;
  }
  if (flags & SWP_NOSIZE) {
    pos.cx = oldRect.Width();
    pos.cy = oldRect.Height();
  }
  if (!(flags & SWP_NOSENDCHANGING))
    CallProcedure(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LParam>(&pos));
  // The rectangle comes from the possibly edited WINDOWPOS; a negative width or height becomes
  // zero.
  Rect newRect{pos.x, pos.y, pos.x + std::max(0, pos.cx), pos.y + std::max(0, pos.cy)};
  bool sized = newRect.Width() != oldRect.Width() || newRect.Height() != oldRect.Height();
  int32_t dx = newRect.left - oldRect.left, dy = newRect.top - oldRect.top;
  // Without a resize the client area moves with the window: old rect {100,100,500,400}, client
  // {108,130,492,392} moved to (200,150) gives dx=100, dy=50 and client {208,180,592,442}.
  Rect newClient{oldClient.left + dx, oldClient.top + dy, oldClient.right + dx, oldClient.bottom + dy};
  if (sized || (pos.flags & SWP_FRAMECHANGED)) {
    // WM_NCCALCSIZE gets the new window rectangle, the old window rectangle and the old client
    // rectangle, and returns the new client in rects[0].
    NcCalcSizeParams calc{{newRect, oldRect, oldClient}, &pos};
    CallProcedure(window, WM_NCCALCSIZE, 1, reinterpret_cast<LParam>(&calc));
    newClient = calc.rects[0];
    if (newClient.right < newClient.left || newClient.bottom < newClient.top)
      newClient = {newRect.left, newRect.top, newRect.left, newRect.top};
  }
  // A move or resize counts if either the window rectangle or the client rectangle changed.
  bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top ||
               newClient.left != oldClient.left || newClient.top != oldClient.top;
  bool resized = sized || newClient.Width() != oldClient.Width() || newClient.Height() != oldClient.Height();
  {
    Guard guard;
    WindowRecord* record = Find(window);
    if (!record) return false;
    record->rect = newRect;
    record->client = newClient;
    // normalRect follows the window only in the normal state, so minimising or maximising keeps
    // the rectangle to restore to.
    if (!(record->style & (WS_MINIMIZE | WS_MAXIMIZE))) record->normalRect = newRect;
    // insertAfter only toggles WS_EX_TOPMOST; any other value changes nothing.
    if (!(pos.flags & SWP_NOZORDER)) {
      if (insertAfter == HWND_TOPMOST) record->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) record->exStyle &= ~WS_EX_TOPMOST;
    }
    // A resize invalidates the whole new client area unless SWP_NOREDRAW is given; a pure move
    // does not repaint.
    if (resized && !(pos.flags & SWP_NOREDRAW)) {
      record->update = {0, 0, newClient.Width(), newClient.Height()};
      WakeQueue(*record->queue);
    }
    NotifyChangedLocked(window);
  }
  // Show and hide flags act after the new position is stored, without activating.
  if (pos.flags & SWP_SHOWWINDOW) SetVisibleCore(window, true, false);
  if (pos.flags & SWP_HIDEWINDOW) SetVisibleCore(window, false, false);
  WindowPos done = pos;
  done.x = newRect.left;
  done.y = newRect.top;
  done.cx = newRect.Width();
  done.cy = newRect.Height();
  // The flags in WM_WINDOWPOSCHANGED are rebuilt from what actually changed, whatever the caller
  // passed.
  done.flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
  if (!moved) done.flags |= SWP_NOMOVE;
  if (!resized) done.flags |= SWP_NOSIZE;
  CallProcedure(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LParam>(&done));
  // Visible top-level windows are activated unless SWP_NOACTIVATE is set.
  if (topLevel && !(pos.flags & SWP_NOACTIVATE) && IsWindowVisible(window)) SetActiveWindow(window);
  return true;
}

bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t cx,
                  int32_t cy, uint32_t flags) {
  // Runs on the owner thread; a result of 0, including from a handle that names nothing, gives
  // false.
  return RunOnOwnerThread(window, [=]() -> LResult {
           return SetWindowPosCore(window, insertAfter, x, y, cx, cy, flags) ? 1 : 0;
         }) != 0;
}

bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
  // MoveWindow never changes Z order or activation; repaint false maps to SWP_NOREDRAW.
  uint32_t flags = SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW);
  return SetWindowPos(window, nullptr, x, y, width, height, flags);
}

bool ShowWindow(WindowHandle window, int command) {
  // Returns previous visibility; a gone window also reads as false.
  return RunOnOwnerThread(window, [=]() -> LResult { return ShowWindowCore(window, command) ? 1 : 0; }) != 0;
}

bool EnableWindow(WindowHandle window, bool enable) {
  // Returns the previous disabled state.
  return RunOnOwnerThread(window, [=]() -> LResult { return EnableWindowCore(window, enable) ? 1 : 0; }) != 0;
}

}  // namespace platform
