// Creating and destroying windows.
#include <algorithm>

#include "platform/system/Error.h"
#include "platform/window/WindowInternal.h"

namespace platform {

using namespace detail;

namespace {

// Where a window created with CW_USEDEFAULT goes: top-level windows get three quarters of the
// work area, an eighth in from its corner (the layout of a skin window sets the real size right
// away); child windows get 0.
Rect InitialRect(uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                 const Rect& workArea) {
  // For CW_USEDEFAULT in x the y argument is ignored too, and the same holds for width and height.
  // Worked case: a work area of {0,0,1600,1200} with all four defaulted gives x=200, y=150,
  // width=1200, height=900, so the rectangle is {200,150,1400,1050}.
  bool child = style & WS_CHILD;
  if (x == CW_USEDEFAULT) {
    x = child ? 0 : workArea.left + workArea.Width() / 8;
    y = child ? 0 : workArea.top + workArea.Height() / 8;
  } else if (y == CW_USEDEFAULT) {
    y = child ? 0 : workArea.top + workArea.Height() / 8;
  }
  if (width == CW_USEDEFAULT) {
    width = child ? 0 : workArea.Width() * 3 / 4;
    height = child ? 0 : workArea.Height() * 3 / 4;
  } else if (height == CW_USEDEFAULT) {
    height = child ? 0 : workArea.Height() * 3 / 4;
  }
  // A negative size becomes zero: width -5 yields right equal to x rather than an inverted
  // rectangle.
  return {x, y, x + std::max(0, width), y + std::max(0, height)};
}

// A client rectangle that a procedure turned inside out is pinned to an empty one.
Rect SaneClient(const Rect& client, const Rect& window) {
  // An inverted client, for example right 5 with left 10, collapses to a zero-size rectangle at
  // the window rectangle's top-left corner.
  if (client.right < client.left || client.bottom < client.top) return {window.left, window.top, window.left, window.top};
  return client;
}

// After a failed WM_NCCREATE: the window ends with WM_NCDESTROY only.
void AbandonWindow(WindowHandle window) {
  // WM_NCDESTROY is called before the guard is taken because procedures never run with the mutex
  // held; only then is the record marked and its queued items dropped before the slot is released.
  CallProcedure(window, WM_NCDESTROY, 0, 0);
  Guard guard;
  if (WindowRecord* record = Find(window)) {
    record->destroying = true;
    FlushWindowsLocked(*record->queue, {window});
  }
  ReleaseHandle(window);
}

WindowHandle RegisterRecord(uint32_t exStyle, std::wstring_view className, std::wstring_view title,
                            uint32_t style, const Rect& rect, WindowHandle parent, CreateParams& params) {
  // Class lookup, parent checks and handle allocation all happen under one guard; each failure
  // returns nullptr with the last error set (FindOrFail sets its own).
  Guard guard;
  std::optional<WindowClass> windowClass = FindClassLocked(className);
  if (!windowClass) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  WindowHandle parentHandle = nullptr;
  WindowHandle owner = nullptr;
  if (parent) {
    WindowRecord* parentRecord = FindOrFail(parent);
    if (!parentRecord) return nullptr;
    // A parent that is already being torn down is refused as if the handle were invalid.
    if (parentRecord->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // With WS_CHILD the argument becomes the parent; without it the argument only sets the owner,
    // lifted to the top-level window that contains it.
    if (style & WS_CHILD)
      parentHandle = parent;
    else
      owner = TopLevelOf(parent);
  } else if (style & WS_CHILD) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  auto record = std::make_unique<WindowRecord>();
  record->className = windowClass->name;
  record->classStyle = windowClass->style;
  record->proc = windowClass->procedure;
  record->title = std::wstring(title);
  // Visibility comes after WM_CREATE; minimised and maximised are states, not creation styles.
  record->style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
  record->exStyle = exStyle;
  record->rect = rect;
  record->client = rect;
  record->normalRect = rect;
  record->parent = parentHandle;
  record->owner = owner;
  // The creating thread owns the window: its queue, created here on first use, receives everything
  // addressed to the window.
  record->queue = CurrentQueue();
  WindowHandle handle = AllocateHandle(std::move(record));
  // The procedure sees in CreateParams whichever of parent or owner was kept, not the raw
  // argument.
  params.parent = parentHandle ? parentHandle : owner;
  return handle;
}

}  // namespace

WindowHandle CreateWindowEx(uint32_t exStyle, std::wstring_view className, std::wstring_view title,
                            uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                            WindowHandle parent, void* createParam) {
  // The default placement always uses the primary monitor's work area, whatever the parent.
  Rect rect = InitialRect(style, x, y, width, height, GetPrimaryMonitorInfo().workArea);
  // The CreateParams hold c_str pointers, and a wstring_view need not be null-terminated, so these
  // copies give stable terminated strings for WM_NCCREATE and WM_CREATE.
  std::wstring titleCopy(title);
  std::wstring classCopy(className);
  CreateParams params{createParam, nullptr, rect.left, rect.top, rect.Width(), rect.Height(),
                      style,       exStyle, titleCopy.c_str(), classCopy.c_str()};
  WindowHandle window = RegisterRecord(exStyle, className, title, style, rect, parent, params);
  if (!window) return nullptr;

  // A WM_NCCREATE result of 0 refuses creation; the window then gets WM_NCDESTROY without
  // WM_DESTROY.
  if (CallProcedure(window, WM_NCCREATE, 0, reinterpret_cast<LParam>(&params)) == 0) {
    AbandonWindow(window);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // All three rectangles start as the window rectangle; the procedure writes the client area into
  // rects[0], so a procedure that leaves it alone gets a client equal to the whole window.
  NcCalcSizeParams calc{{rect, rect, rect}, nullptr};
  CallProcedure(window, WM_NCCALCSIZE, 1, reinterpret_cast<LParam>(&calc));
  {
    Guard guard;
    WindowRecord* record = Find(window);
    // The procedure may have destroyed the window during WM_NCCALCSIZE.
    if (!record) return nullptr;
    record->client = SaneClient(calc.rects[0], record->rect);
    BackendWindowState state = SnapshotLocked(*record);
    // The snapshot is taken under the guard; the backend call itself waits until the guard lets
    // the mutex go.
    Defer([window, state] { ActiveBackend().WindowCreated(window, state); });
  }
  // Unlike a refused WM_NCCREATE, a WM_CREATE result of -1 goes through the full DestroyWindow
  // path, so WM_DESTROY is delivered as well.
  if (CallProcedure(window, WM_CREATE, 0, reinterpret_cast<LParam>(&params)) == -1) {
    if (IsWindow(window)) DestroyWindow(window);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Rect client;
  {
    Guard guard;
    WindowRecord* record = Find(window);
    // WM_CREATE may have started destroying the window; that counts as failure.
    if (!record || record->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    client = record->client;
  }
  // WM_SIZE carries the client size and WM_MOVE the client origin, both in the rectangle's own
  // coordinates (parent client area or screen).
  CallProcedure(window, WM_SIZE, SIZE_RESTORED, MakeLParam(client.Width(), client.Height()));
  CallProcedure(window, WM_MOVE, 0, MakeLParam(client.left, client.top));
  // WS_VISIBLE was stripped at registration, so showing happens here through ShowWindow; a window
  // destroyed along the way makes creation return nullptr.
  if ((style & WS_VISIBLE) && IsWindow(window)) ShowWindow(window, SW_SHOW);
  if (!IsWindow(window)) return nullptr;
  return window;
}

namespace {

// Owned windows of the calling thread, which go before their owner; owned windows of other
// threads lose their owner instead.
std::vector<WindowHandle> TakeOwnedWindows(WindowHandle window) {
  // Windows owned by other threads, or already being destroyed, are detached by clearing their
  // owner rather than destroyed from this thread.
  Guard guard;
  std::vector<WindowHandle> owned;
  for (WindowRecord* record : AllWindows()) {
    if (record->owner != window) continue;
    if (OwnedByCurrentThread(*record) && !record->destroying)
      owned.push_back(record->handle);
    else
      record->owner = nullptr;
  }
  return owned;
}

// The result of marking: the handles to notify, plus whether the root held activation and which
// owner should get it back.
struct Doomed {
  std::vector<WindowHandle> tree;  // parents before children
  WindowHandle activateAfter = nullptr;
  bool wasActive = false;
};

// Marks the window and its children as being destroyed and takes them out of the thread's
// state, so that from here on nothing reaches them from outside.
std::optional<Doomed> MarkDoomed(WindowHandle window) {
  // A missing or already-destroying root yields nullopt, which makes a nested DestroyWindow of the
  // same window a no-op.
  Guard guard;
  WindowRecord* root = Find(window);
  if (!root || root->destroying) return std::nullopt;
  Doomed doomed;
  for (WindowRecord* record : TreeOf(window)) {
    // Every window in the tree is flagged before any message goes out, and its update area is
    // cleared so no WM_PAINT is generated for it.
    record->destroying = true;
    record->update = {};
    doomed.tree.push_back(record->handle);
  }
  ThreadQueue& queue = *root->queue;
  FlushWindowsLocked(queue, doomed.tree);
  // Only the root's WS_VISIBLE is cleared; NotifyChangedLocked reports the root and its
  // descendants to the backend.
  if (root->style & WS_VISIBLE) {
    root->style &= ~WS_VISIBLE;
    NotifyChangedLocked(window);
  }
  auto inTree = [&](WindowHandle handle) {
    return std::find(doomed.tree.begin(), doomed.tree.end(), handle) != doomed.tree.end();
  };
  // Focus and capture are dropped if they sit anywhere in the tree, while activation is checked
  // against the root only.
  if (inTree(queue.focus)) queue.focus = nullptr;
  if (inTree(queue.capture)) queue.capture = nullptr;
  if (queue.active == window) {
    queue.active = nullptr;
    doomed.wasActive = true;
    doomed.activateAfter = root->owner;
  }
  if (inTree(State().pointerWindow)) State().pointerWindow = nullptr;
  return doomed;
}

}  // namespace

bool DestroyWindow(WindowHandle window) {
  {
    Guard guard;
    // Only the owning thread may destroy a window; a second call while destruction runs reports
    // success.
    WindowRecord* record = FindOwnedOrFail(window);
    if (!record) return false;
    if (record->destroying) return true;
  }
  // Owned windows go first, each through its own recursive DestroyWindow.
  for (WindowHandle owned : TakeOwnedWindows(window)) DestroyWindow(owned);

  std::optional<Doomed> doomed = MarkDoomed(window);
  // Nothing to mark, for example because destroying an owned window already destroyed this one:
  // the result is whether the handle still names a window.
  if (!doomed) return IsWindow(window);
  // WM_DESTROY goes parents first; WM_NCDESTROY below walks the tree backwards, so children are
  // gone before their parents.
  for (WindowHandle handle : doomed->tree) CallProcedure(handle, WM_DESTROY, 0, 0);
  for (auto it = doomed->tree.rbegin(); it != doomed->tree.rend(); ++it) {
    WindowHandle handle = *it;
    CallProcedure(handle, WM_NCDESTROY, 0, 0);
    Guard guard;
    // Whatever is still queued for the handle is dropped again just before its slot is released;
    // the backend hears of the destruction only after the guard lets go.
    if (WindowRecord* record = Find(handle)) FlushWindowsLocked(*record->queue, {handle});
    ReleaseHandle(handle);
    Defer([handle] { ActiveBackend().WindowDestroyed(handle); });
  }
  // As on Windows, the owner of an active window that goes becomes active again.
  WindowHandle next = doomed->activateAfter;
  // The owner is reactivated only if it is visible, enabled, still alive and owned by this thread.
  if (doomed->wasActive && next && IsWindowVisible(next) && IsWindowEnabled(next)) {
    bool mine;
    {
      Guard guard;
      WindowRecord* record = Find(next);
      mine = record && !record->destroying && OwnedByCurrentThread(*record);
    }
    if (mine) SetActiveWindow(next);
  }
  return true;
}

}  // namespace platform
