// The window table, handles, classes, per-thread queues, and the window properties that are
// plain reads and writes of a record.
#include <algorithm>
#include <utility>

#include "platform/system/Clock.h"
#include "platform/system/Error.h"
#include "platform/system/Text.h"
#include "platform/system/Thread.h"
#include "platform/window/WindowInternal.h"

namespace platform {
namespace detail {

namespace {

// A handle is the slot index (low 32 bits) and the slot's generation (high 32 bits, from 1), so
// a destroyed window's handle never names the next window in the same slot.
WindowHandle MakeHandle(uint32_t index, uint32_t generation) {
  // Worked example: index 3 with generation 2 packs to 0x0000000200000003; HandleIndex and
  // HandleGeneration below undo this split.
  return reinterpret_cast<WindowHandle>((static_cast<uint64_t>(generation) << 32) | index);
}
// Keeps only the low 32 bits, so 0x0000000200000003 gives slot 3.
uint32_t HandleIndex(WindowHandle window) {
  return static_cast<uint32_t>(reinterpret_cast<uint64_t>(window) & 0xFFFFFFFFu);
}
// Shifts the generation down, so 0x0000000200000003 gives 2. A used slot's generation is at least
// 1, because AllocateHandle bumps it from 0 before the first handle is made.
uint32_t HandleGeneration(WindowHandle window) {
  return static_cast<uint32_t>(reinterpret_cast<uint64_t>(window) >> 32);
}

// Declared ahead because ThreadLocals' destructor below calls it before its definition.
void TearDownQueue(const std::shared_ptr<ThreadQueue>& queue);

// Drops the posted messages (WM_CHAR from TranslateMessage included) that `drop` selects. Each
// goes to the discard handler of its number, after the lock is let go, so that whatever its
// poster attached to it is freed.
template <class Predicate>
void DropPostedLocked(ThreadQueue& queue, Predicate drop) {
  // The caller holds the Guard. Translated characters are scanned before ordinary posted messages,
  // and a message whose number has no discard handler is erased without any callback.
  for (auto* list : {&queue.translated, &queue.posted}) {
    for (auto it = list->begin(); it != list->end();) {
      if (!drop(it->msg)) {
        ++it;
        continue;
      }
      // The handler and the message are copied into the deferred action because the list element
      // is erased on the next lines, long before the action runs.
      auto handler = State().discardHandlers.find(it->msg.message);
      if (handler != State().discardHandlers.end()) {
        DiscardedMessageHandler fn = handler->second;
        Message msg = it->msg;
        Defer([fn, msg] { fn(msg); });
      }
      it = list->erase(it);
    }
  }
}

// Everything the layer keeps per thread. One object, so that the deferred actions outlive the
// tear-down of the thread's queue at thread exit (members die after the destructor body).
struct ThreadLocals {
  // Actions queued by Defer on this thread; RunDeferred empties them when a Guard lets the lock
  // go.
  std::vector<std::function<void()>> deferred;
  // Created lazily by CurrentQueue; the layer's queue map holds only a weak reference, so this
  // pointer keeps the queue alive for the thread's lifetime.
  std::shared_ptr<ThreadQueue> queue;
  ~ThreadLocals() {
    if (queue) TearDownQueue(queue);
  }
};
// One instance per thread, destroyed at that thread's exit, which is what triggers TearDownQueue.
thread_local ThreadLocals threadLocals;

// Actions may Defer further actions, so the list is swapped out before running and the loop
// repeats until it is empty. Example: A defers B; the first pass runs A, the second runs B.
void RunDeferred() {
  while (!threadLocals.deferred.empty()) {
    std::vector<std::function<void()>> actions;
    actions.swap(threadLocals.deferred);
    for (auto& action : actions) action();
  }
}

// Ends the thread's part in the layer: its windows go without messages (their objects may be
// gone), waiting senders are released, queued messages are dropped.
void TearDownQueue(const std::shared_ptr<ThreadQueue>& queue) {
  // Backend notifications and discard handlers queued below run only when this Guard is destroyed,
  // after the lock is released.
  Guard guard;
  std::vector<WindowHandle> windows;
  // Handles are gathered first so the loops below can mark, flush and release these windows while
  // walking a fixed list.
  for (WindowRecord* record : AllWindows())
    if (record->queue == queue) windows.push_back(record->handle);
  // Marked before anything else so that IsWindowBeingDestroyed already reports these windows while
  // their messages are being dropped.
  for (WindowHandle window : windows) Find(window)->destroying = true;
  FlushWindowsLocked(*queue, windows);
  // Sends to windows of other queues, or to none, are still pending; each is completed with 0 so
  // its sender wakes instead of waiting on a dead thread.
  while (!queue->sends.empty()) {
    CompleteSendLocked(*queue->sends.front(), 0);
    queue->sends.pop_front();
  }
  DropPostedLocked(*queue, [](const Message&) { return true; });
  // Input tickets are settled as not handled; SettleTicketLocked ignores null and already settled
  // tickets, so repeats are harmless.
  for (RawInput& raw : queue->rawInput) SettleTicketLocked(raw.ticket, false);
  for (QueuedMessage& ready : queue->readyInput) SettleTicketLocked(ready.ticket, false);
  queue->rawInput.clear();
  queue->readyInput.clear();
  // The input the thread was processing is reported as handled.
  SettleTicketLocked(queue->inFlight, true);
  for (WindowHandle window : windows) {
    // The slot is freed before the backend hears of it, and the notification is deferred so the
    // backend runs without the layer lock.
    ReleaseHandle(window);
    Defer([window] { ActiveBackend().WindowDestroyed(window); });
  }
  queue->alive = false;
  auto it = State().queues.find(queue->threadId);
  // Erased only when the map entry still names this very queue, so an entry that now belongs to
  // another queue under the same thread id is left alone.
  if (it != State().queues.end() && it->second.lock() == queue) State().queues.erase(it);
}

}  // namespace

namespace {
// A test moved the clock: every thread that waits for a timer looks again.
void WakeAllQueues() {
  // Weak entries whose queue is already gone are skipped.
  Guard guard;
  for (auto& [id, weak] : State().queues)
    if (auto queue = weak.lock()) WakeQueue(*queue);
}

LayerState* MakeState() {
  auto* state = new LayerState;
  // Runs once, together with the first State call, so the clock listener is registered exactly
  // once.
  SetClockChangeListener(WakeAllQueues);
  return state;
}
}  // namespace

LayerState& State() {
  // Never destroyed: threads may still use the layer while the process exits.
  static LayerState* state = MakeState();
  // Function-local static initialisation runs once even when several threads call this first.
  return *state;
}

// Each public entry point below takes one Guard, which serialises all access to the shared
// LayerState.
Guard::Guard() : lock_(State().mutex) {}

Guard::~Guard() {
  // The lock may already be released if a callback passed to Unlocked threw before it could be
  // retaken. Deferred actions run after the unlock, so they may re-enter the layer.
  if (lock_.owns_lock()) lock_.unlock();
  RunDeferred();
}

// Releases the lock around fn and runs pending deferred actions before and after it. Other threads
// can change or destroy windows meanwhile, so record pointers obtained earlier must be looked up
// again afterwards.
void Guard::Unlocked(const std::function<void()>& fn) {
  lock_.unlock();
  RunDeferred();
  if (fn) fn();
  RunDeferred();
  lock_.lock();
}

bool Guard::HasDeferred() const { return !threadLocals.deferred.empty(); }

// Actions run on the calling thread, in the order they were deferred, at the next Guard release or
// Unlocked call.
void Defer(std::function<void()> fn) { threadLocals.deferred.push_back(std::move(fn)); }

// Returns null for a null handle, an index past the table, or a generation mismatch. A released
// slot keeps its generation, but its pointer is empty, so a stale handle with a matching
// generation still yields null.
WindowRecord* Find(WindowHandle window) {
  if (!window) return nullptr;
  LayerState& state = State();
  uint32_t index = HandleIndex(window);
  if (index >= state.slots.size()) return nullptr;
  if (state.generations[index] != HandleGeneration(window)) return nullptr;
  return state.slots[index].get();
}

WindowRecord* FindOrFail(WindowHandle window) {
  WindowRecord* record = Find(window);
  // The error is set only on failure; a successful lookup leaves the last error as it was.
  if (!record) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return record;
}

// Fails with access denied when the window belongs to another thread's queue.
WindowRecord* FindOwnedOrFail(WindowHandle window) {
  WindowRecord* record = FindOrFail(window);
  if (record && !OwnedByCurrentThread(*record)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return record;
}

// Called with the lock held. Freed slots are reused last-freed first. Example: slot 3 released at
// generation 1 is reused with generation 2, so old handles of slot 3 no longer match.
WindowHandle AllocateHandle(std::unique_ptr<WindowRecord> record) {
  LayerState& state = State();
  uint32_t index;
  if (!state.freeSlots.empty()) {
    index = state.freeSlots.back();
    state.freeSlots.pop_back();
  } else {
    index = static_cast<uint32_t>(state.slots.size());
    state.slots.emplace_back();
    state.generations.push_back(0);
  }
  state.generations[index] += 1;
  WindowHandle handle = MakeHandle(index, state.generations[index]);
  record->handle = handle;
  // The serial grows with each allocation and gives AllWindows creation order, which slot order
  // loses once slots are reused.
  record->serial = state.nextSerial++;
  state.slots[index] = std::move(record);
  return handle;
}

void ReleaseHandle(WindowHandle window) {
  // Stale or unknown handles are ignored, so a second release of the same handle does nothing.
  if (!Find(window)) return;
  LayerState& state = State();
  uint32_t index = HandleIndex(window);
  state.slots[index].reset();
  // A slot whose generation would wrap is retired, so a handle is never named twice.
  if (state.generations[index] != UINT32_MAX) state.freeSlots.push_back(index);
}

// Creates the thread's queue on first use and registers it under the thread id; later calls return
// the same queue.
const std::shared_ptr<ThreadQueue>& CurrentQueue() {
  if (!threadLocals.queue) {
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = GetCurrentThreadId();
    State().queues[queue->threadId] = queue;
    threadLocals.queue = std::move(queue);
  }
  return threadLocals.queue;
}

// Never creates a queue; returns null on a thread that has not used CurrentQueue.
ThreadQueue* CurrentQueueIfAny() { return threadLocals.queue.get(); }

bool OwnedByCurrentThread(const WindowRecord& record) {
  return record.queue.get() == CurrentQueueIfAny();
}

// Sorted by serial, so windows come in creation order rather than slot order.
std::vector<WindowRecord*> AllWindows() {
  std::vector<WindowRecord*> all;
  for (auto& slot : State().slots)
    if (slot) all.push_back(slot.get());
  std::sort(all.begin(), all.end(),
            [](const WindowRecord* a, const WindowRecord* b) { return a->serial < b->serial; });
  return all;
}

// A full scan of every window on each call.
std::vector<WindowRecord*> ChildrenOf(WindowHandle window) {
  std::vector<WindowRecord*> children;
  for (WindowRecord* record : AllWindows())
    if (record->parent == window) children.push_back(record);
  return children;
}

// Breadth-first: the vector grows while it is walked by index, since push_back would invalidate
// iterators. The result is the root, then each level in creation order.
std::vector<WindowRecord*> TreeOf(WindowHandle window) {
  std::vector<WindowRecord*> tree;
  WindowRecord* root = Find(window);
  if (!root) return tree;
  tree.push_back(root);
  for (size_t i = 0; i < tree.size(); ++i) {
    for (WindowRecord* child : ChildrenOf(tree[i]->handle)) tree.push_back(child);
  }
  return tree;
}

// Walks up the parent chain starting at window itself, so a window counts as part of its own tree;
// the walk ends at the first parent that Find cannot resolve.
bool IsInTree(WindowHandle root, WindowHandle window) {
  for (WindowRecord* record = Find(window); record; record = Find(record->parent))
    if (record->handle == root) return true;
  return false;
}

WindowHandle TopLevelOf(WindowHandle window) {
  WindowRecord* record = Find(window);
  while (record && record->parent) record = Find(record->parent);
  return record ? record->handle : nullptr;
}

// A window is visible only when it and every resolvable ancestor carry WS_VISIBLE.
bool VisibleLocked(const WindowRecord& record) {
  for (const WindowRecord* r = &record; r; r = Find(r->parent))
    if (!(r->style & WS_VISIBLE)) return false;
  return true;
}

// Client offsets are relative to the parent's client area, so origins add up the chain. Example:
// parent client origin (10, 20) on screen and child client.left/top (5, 5) gives (15, 25).
Point ClientOriginOnScreen(const WindowRecord& record) {
  Point origin{record.client.left, record.client.top};
  if (WindowRecord* parent = Find(record.parent)) {
    Point parentOrigin = ClientOriginOnScreen(*parent);
    origin.x += parentOrigin.x;
    origin.y += parentOrigin.y;
  }
  return origin;
}

// rect is in the parent's client coordinates; a window without a resolvable parent keeps its
// stored rect unchanged.
Rect WindowRectOnScreen(const WindowRecord& record) {
  Rect rect = record.rect;
  if (WindowRecord* parent = Find(record.parent)) {
    Point origin = ClientOriginOnScreen(*parent);
    rect = {rect.left + origin.x, rect.top + origin.y, rect.right + origin.x, rect.bottom + origin.y};
  }
  return rect;
}

Rect ClientRectOnScreen(const WindowRecord& record) {
  Point origin = ClientOriginOnScreen(record);
  return {origin.x, origin.y, origin.x + record.client.Width(), origin.y + record.client.Height()};
}

// Taken by value under the lock, so the deferred backend call sees the state at the time of the
// change.
BackendWindowState SnapshotLocked(const WindowRecord& record) {
  BackendWindowState state;
  state.className = record.className;
  state.title = record.title;
  state.style = record.style;
  state.exStyle = record.exStyle;
  state.windowRect = WindowRectOnScreen(record);
  state.clientRect = ClientRectOnScreen(record);
  state.visible = VisibleLocked(record);
  state.parent = record.parent;
  state.owner = record.owner;
  state.region = record.region;
  return state;
}

void NotifyChangedLocked(WindowHandle window) {
  // The whole subtree is reported because children's screen rectangles and visibility depend on
  // their ancestors.
  for (WindowRecord* record : TreeOf(window)) {
    WindowHandle handle = record->handle;
    BackendWindowState state = SnapshotLocked(*record);
    Defer([handle, state] { ActiveBackend().WindowChanged(handle, state); });
  }
}

// Truncated to 32 bits, so the tick count wraps around.
uint32_t TickNow() { return static_cast<uint32_t>(TickMilliseconds()); }

void WakeQueue(ThreadQueue& queue) { queue.cv.notify_all(); }

// Repeated completion is ignored, so the first result stays; the sender's queue is woken to see
// done.
void CompleteSendLocked(SendRecord& record, LResult result) {
  if (record.done) return;
  record.result = result;
  record.done = true;
  if (record.sender) WakeQueue(*record.sender);
}

void SettleTicketLocked(const std::shared_ptr<InputTicket>& ticket, bool handled) {
  if (!ticket || ticket->settled) return;
  ticket->settled = true;
  if (ticket->done) {
    // The callback is moved out, so it can run only once, and it is deferred until the lock is
    // released.
    InputDone done = std::move(ticket->done);
    Defer([done, handled] { done(handled); });
  }
}

void FlushWindowsLocked(ThreadQueue& queue, const std::vector<WindowHandle>& windows) {
  auto doomed = [&](WindowHandle window) {
    // A null handle is never doomed, so messages not aimed at a window survive the flush.
    return window && std::find(windows.begin(), windows.end(), window) != windows.end();
  };
  DropPostedLocked(queue, [&](const Message& msg) { return doomed(msg.window); });
  for (auto it = queue.readyInput.begin(); it != queue.readyInput.end();) {
    if (!doomed(it->msg.window)) {
      ++it;
      continue;
    }
    SettleTicketLocked(it->ticket, false);
    it = queue.readyInput.erase(it);
  }
  // Input aimed at a doomed window that the thread has not routed yet: its sender must not wait
  // for a thread that may never retrieve messages again (a modal loop that just ended).
  for (auto it = queue.rawInput.begin(); it != queue.rawInput.end();) {
    if (!doomed(it->window)) {
      ++it;
      continue;
    }
    SettleTicketLocked(it->ticket, false);
    it = queue.rawInput.erase(it);
  }
  std::erase_if(queue.timers, [&](const Timer& timer) { return doomed(timer.window); });
  for (auto it = queue.sends.begin(); it != queue.sends.end();) {
    if (!doomed((*it)->target)) {
      ++it;
      continue;
    }
    CompleteSendLocked(**it, 0);
    it = queue.sends.erase(it);
  }
  // The pointer window is layer-wide state and is cleared regardless of which queue owned it.
  if (doomed(State().pointerWindow)) State().pointerWindow = nullptr;
  for (WindowHandle* slot : {&queue.trackLeave, &queue.trackHover,
                             &queue.lastClickWindow, &queue.dragWindow}) {
    if (doomed(*slot)) *slot = nullptr;
  }
  // With no hover tracking left, a pending hover deadline has nothing to fire for.
  if (!queue.trackHover) queue.hoverDue.reset();
}

}  // namespace detail

using namespace detail;

bool RegisterWindowClass(const WindowClass& windowClass) {
  // Rejected before the lock is taken; names are compared ignoring case, so a second registration
  // differing only in case fails.
  if (windowClass.name.empty() || !windowClass.procedure) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  Guard guard;
  for (const WindowClass& known : State().classes) {
    if (EqualIgnoringCase(known.name, windowClass.name)) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return false;
    }
  }
  State().classes.push_back(windowClass);
  return true;
}

bool IsWindowClassRegistered(std::wstring_view name) {
  Guard guard;
  for (const WindowClass& known : State().classes)
    if (EqualIgnoringCase(known.name, name)) return true;
  return false;
}

namespace detail {
// Caller holds the lock; the class is returned as a copy.
std::optional<WindowClass> FindClassLocked(std::wstring_view name) {
  for (const WindowClass& known : State().classes)
    if (EqualIgnoringCase(known.name, name)) return known;
  return std::nullopt;
}
}  // namespace detail

std::wstring GetWindowClassName(WindowHandle window) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  return record ? record->className : std::wstring();
}

uint32_t GetWindowClassStyle(WindowHandle window) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  return record ? record->classStyle : 0;
}

bool IsWindow(WindowHandle window) {
  Guard guard;
  return Find(window) != nullptr;
}

bool IsWindowBeingDestroyed(WindowHandle window) {
  Guard guard;
  WindowRecord* record = Find(window);
  // An unknown or stale handle also reports true.
  return !record || record->destroying;
}

uint32_t GetWindowThreadId(WindowHandle window) {
  Guard guard;
  WindowRecord* record = Find(window);
  // 0 stands for an unknown handle.
  return record ? record->queue->threadId : 0;
}

intptr_t SetWindowUserData(WindowHandle window, intptr_t value) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return 0;
  // Clearing the error lets a caller tell a previous value of 0 from a failed lookup.
  SetLastError(0);
  return std::exchange(record->userData, value);
}

intptr_t GetWindowUserData(WindowHandle window) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  return record ? record->userData : 0;
}

WindowProc SetWindowProcedure(WindowHandle window, WindowProc procedure) {
  if (!procedure) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  return record ? std::exchange(record->proc, procedure) : nullptr;
}

WindowProc GetWindowProcedure(WindowHandle window) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  return record ? record->proc : nullptr;
}

// Calls the procedure without taking the lock; a null procedure gives 0.
LResult CallWindowProcedure(WindowProc procedure, WindowHandle window, uint32_t message,
                            WParam wParam, LParam lParam) {
  return procedure ? procedure(window, message, wParam, lParam) : 0;
}

uint32_t GetWindowStyle(WindowHandle window) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  return record ? record->style : 0;
}

uint32_t SetWindowStyle(WindowHandle window, uint32_t style) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return 0;
  constexpr uint32_t kManaged = WS_VISIBLE | WS_DISABLED;
  uint32_t previous = record->style;
  // WS_VISIBLE and WS_DISABLED are kept from the old style. Example: old VISIBLE|A, new DISABLED|B
  // gives VISIBLE|B.
  record->style = (style & ~kManaged) | (previous & kManaged);
  NotifyChangedLocked(window);
  return previous;
}

uint32_t GetWindowExStyle(WindowHandle window) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  return record ? record->exStyle : 0;
}

uint32_t SetWindowExStyle(WindowHandle window, uint32_t exStyle) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return 0;
  uint32_t previous = std::exchange(record->exStyle, exStyle);
  NotifyChangedLocked(window);
  return previous;
}

// No error is set for an unknown handle.
void detail::StoreTitle(WindowHandle window, std::wstring_view title) {
  Guard guard;
  WindowRecord* record = Find(window);
  if (!record) return;
  record->title = std::wstring(title);
  NotifyChangedLocked(window);
}

bool SetWindowText(WindowHandle window, std::wstring_view text) {
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // The view may not be null-terminated, so a terminated copy is what the window procedure
  // receives through WM_SETTEXT.
  std::wstring copy(text);
  return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LParam>(copy.c_str())) != 0;
}

std::wstring GetWindowText(WindowHandle window) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  return record ? record->title : std::wstring();
}

WindowHandle GetParent(WindowHandle window) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return nullptr;
  // A window without a parent reports its owner instead.
  return record->parent ? record->parent : record->owner;
}

WindowHandle GetOwner(WindowHandle window) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  return record ? record->owner : nullptr;
}

WindowHandle GetTopLevelWindow(WindowHandle window) {
  Guard guard;
  return TopLevelOf(window);
}

bool IsChild(WindowHandle parent, WindowHandle child) {
  Guard guard;
  // A window is not its own child, and parent must still resolve.
  return parent != child && Find(parent) && IsInTree(parent, child);
}

bool GetWindowRect(WindowHandle window, Rect& rect) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  rect = WindowRectOnScreen(*record);
  return true;
}

bool GetClientRect(WindowHandle window, Rect& rect) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  // The client rectangle always starts at (0, 0); only its size is stored.
  rect = {0, 0, record->client.Width(), record->client.Height()};
  return true;
}

bool ScreenToClient(WindowHandle window, Point& point) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  Point origin = ClientOriginOnScreen(*record);
  point = {point.x - origin.x, point.y - origin.y};
  return true;
}

bool ClientToScreen(WindowHandle window, Point& point) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  Point origin = ClientOriginOnScreen(*record);
  point = {point.x + origin.x, point.y + origin.y};
  return true;
}

bool IsWindowVisible(WindowHandle window) {
  Guard guard;
  WindowRecord* record = Find(window);
  return record && VisibleLocked(*record);
}

bool IsIconic(WindowHandle window) {
  Guard guard;
  WindowRecord* record = Find(window);
  return record && (record->style & WS_MINIMIZE);
}

bool IsZoomed(WindowHandle window) {
  Guard guard;
  WindowRecord* record = Find(window);
  return record && (record->style & WS_MAXIMIZE);
}

bool IsWindowEnabled(WindowHandle window) {
  Guard guard;
  WindowRecord* record = Find(window);
  return record && !(record->style & WS_DISABLED);
}

bool WindowRegion::Contains(Point p) const {
  // Whole-pixel radii, tested at the pixel's centre: a 4 x 4 ellipse cuts exactly the corner
  // pixel of each corner.
  int32_t rx = std::min(ellipseWidth, bounds.Width()) / 2;
  // Example: bounds 100 x 50 with a 30 x 200 ellipse gives radii 15 and 25.
  int32_t ry = std::min(ellipseHeight, bounds.Height()) / 2;
  return InsideRoundedRect(bounds, rx, ry, p.x + 0.5, p.y + 0.5);
}

bool SetWindowRegion(WindowHandle window, std::optional<WindowRegion> region) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  record->region = region;
  NotifyChangedLocked(window);
  return true;
}

std::optional<WindowRegion> GetWindowRegion(WindowHandle window) {
  Guard guard;
  WindowRecord* record = Find(window);
  // Unlike the setter, no error is set for an unknown handle.
  return record ? record->region : std::nullopt;
}

namespace {

// Overlapping monitors score their overlap area (at least 1), the rest score minus their gap, so
// any overlap beats any gap. Example: a monitor 10 pixels away scores -10. Ties keep the earlier
// monitor, and an empty list gives a default MonitorInfo.
MonitorInfo NearestMonitor(const Rect& area) {
  std::vector<MonitorInfo> monitors = ActiveBackend().Monitors();
  if (monitors.empty()) return {};
  const MonitorInfo* best = &monitors.front();
  int64_t bestScore = INT64_MIN;
  for (const MonitorInfo& monitor : monitors) {
    Rect common{std::max(area.left, monitor.monitor.left), std::max(area.top, monitor.monitor.top),
                std::min(area.right, monitor.monitor.right),
                std::min(area.bottom, monitor.monitor.bottom)};
    // Overlap counts first; without any, the nearer monitor (negative distance) wins.
    int64_t score = common.IsEmpty() ? -(int64_t{std::max(0, monitor.monitor.left - area.right)} +
                                         std::max(0, area.left - monitor.monitor.right) +
                                         std::max(0, monitor.monitor.top - area.bottom) +
                                         std::max(0, area.top - monitor.monitor.bottom))
                                     : int64_t{common.Width()} * common.Height();
    if (score > bestScore) {
      bestScore = score;
      best = &monitor;
    }
  }
  return *best;
}

}  // namespace

MonitorInfo GetMonitorInfoForWindow(WindowHandle window) {
  Rect rect;
  if (!window || !GetWindowRect(window, rect)) return GetPrimaryMonitorInfo();
  // An empty rectangle is widened to one pixel so that it can overlap a monitor.
  if (rect.IsEmpty()) rect = {rect.left, rect.top, rect.left + 1, rect.top + 1};
  return NearestMonitor(rect);
}

MonitorInfo GetMonitorInfoForPoint(Point p) { return NearestMonitor({p.x, p.y, p.x + 1, p.y + 1}); }

MonitorInfo GetPrimaryMonitorInfo() {
  std::vector<MonitorInfo> monitors = ActiveBackend().Monitors();
  return monitors.empty() ? MonitorInfo{} : monitors.front();
}

bool PresentPicture(WindowHandle window, const uint32_t* pixels, int32_t width, int32_t height,
                    int32_t stride) {
  // stride is counted in pixels and must be at least the width.
  if (!pixels || width <= 0 || height <= 0 || stride < width) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // Called without the lock, after the handle was checked.
  ActiveBackend().Present(window, Picture::CopyOf(pixels, width, height, stride));
  return true;
}

void SetDiscardedMessageHandler(uint32_t message, DiscardedMessageHandler handler) {
  Guard guard;
  // A null handler removes the entry, so dropped messages of that number get no callback.
  if (handler)
    State().discardHandlers[message] = handler;
  else
    State().discardHandlers.erase(message);
}

}  // namespace platform
