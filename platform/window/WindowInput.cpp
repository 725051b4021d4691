// Input: what a backend delivers, routed the way a display routes it (capture, the child under
// the pointer, the focus window), hit-tested on the window's own thread, and turned into mouse
// and key messages; activation, focus, capture, pointer tracking and the caption drag.
#include <atomic>
#include <cstdlib>

#include "platform/system/Error.h"
#include "platform/window/WindowInternal.h"

namespace platform {

using namespace detail;

namespace {

// Takes the input a backend delivers, records the global pointer and key state at once, and queues
// the raw event on the queue of the thread that owns the window. RouteRawInput runs on that thread
// and routes each raw event. Mouse input goes to the capture window, or else to the deepest
// enabled child under the pointer after a WM_NCHITTEST. Keys go to the focus window when it lies
// in the same top-level window. The resulting message joins readyInput with its ticket, and every
// dropped event settles its ticket as true or false instead. Activation, focus, capture and
// tracking are per-queue handles that are checked with Find before use, since those windows may
// already be gone.
constexpr uint32_t kDefaultDoubleClickTimeMs = 500;
// Read and written without the guard, so it is kept atomic.
std::atomic<uint32_t> doubleClickTimeMs{kDefaultDoubleClickTimeMs};
// The largest distance in pixels, on each axis, between two presses that still make one double
// click.
constexpr int32_t kDoubleClickDistance = 4;

uint32_t ButtonBit(MouseButton button) {
  switch (button) {
    case MouseButton::Left: return MK_LBUTTON;
    case MouseButton::Right: return MK_RBUTTON;
    // Every button other than left and right counts as the middle one.
    default: return MK_MBUTTON;
  }
}

bool EnabledChainLocked(const WindowRecord& record) {
  // Walks up through the parents, so a disabled ancestor disables every window below it.
  for (const WindowRecord* r = &record; r; r = Find(r->parent))
    if (r->style & WS_DISABLED) return false;
  return true;
}

bool InsideWindowLocked(const WindowRecord& record, Point screen) {
  Rect rect = WindowRectOnScreen(record);
  if (!rect.Contains(screen)) return false;
  // A window without a region takes its whole rectangle. A region is tested relative to the
  // rectangle's top-left corner.
  if (!record.region) return true;
  return record.region->Contains({screen.x - rect.left, screen.y - rect.top});
}

// The deepest visible child of root under the point; children created later lie on top. A
// disabled child passes the pointer to its parent, as on Windows.
WindowRecord* WindowUnderPointLocked(WindowRecord& root, Point screen) {
  WindowRecord* found = &root;
  // Descends one level per pass and stops at the first level where no eligible child contains the
  // point.
  for (bool descended = true; descended;) {
    descended = false;
    std::vector<WindowRecord*> children = ChildrenOf(found->handle);
    // Newest child first, so the topmost of overlapping siblings wins.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      WindowRecord* child = *it;
      if (!(child->style & WS_VISIBLE) || (child->style & WS_DISABLED) || child->destroying) continue;
      if (!InsideWindowLocked(*child, screen)) continue;
      found = child;
      descended = true;
      break;
    }
  }
  return found;
}

void PostLocked(ThreadQueue& queue, const Message& msg) {
  queue.posted.push_back({msg, nullptr});
  WakeQueue(queue);
}

// The pointer is now in the client area of window (nullptr: in no client area). A window that
// asked for TME_LEAVE and lost the pointer gets WM_MOUSELEAVE; hover timing restarts on moves.
void PointerAtLocked(WindowHandle window, Point client, uint32_t keyFlags) {
  LayerState& state = State();
  // A pointer window that has since been destroyed counts as none, so it gets no WM_MOUSELEAVE.
  WindowHandle previous = Find(state.pointerWindow) ? state.pointerWindow : nullptr;
  if (previous != window && previous) {
    ThreadQueue& queue = *Find(previous)->queue;
    // Leave and hover tracking end only for the window that asked for them.
    if (queue.trackLeave == previous) {
      PostLocked(queue, {previous, WM_MOUSELEAVE, 0, 0, TickNow(), state.cursor});
      queue.trackLeave = nullptr;
    }
    if (queue.trackHover == previous) {
      queue.trackHover = nullptr;
      queue.hoverDue.reset();
    }
  }
  state.pointerWindow = window;
  if (!window) return;
  ThreadQueue& queue = *Find(window)->queue;
  // Each call while the pointer is in a hover-tracked window restarts the delay from now, so
  // WM_MOUSEHOVER needs the pointer to rest for hoverTime.
  if (queue.trackHover == window) {
    queue.hoverDue = SteadyClock::now() + std::chrono::milliseconds(queue.hoverTime);
    queue.hoverClientPoint = client;
    queue.hoverKeyFlags = keyFlags;
  }
}

bool IsDoubleClickLocked(ThreadQueue& queue, const WindowRecord& target, MouseButton button,
                         Point screen) {
  auto now = SteadyClock::now();
  // Every condition must hold: the class has CS_DBLCLKS, the window and button are the same as
  // before, the press falls within the double-click time and lies within 4 pixels on each axis.
  // For example, presses at (100,100) and (103,96) 300 ms apart count as a double click.
  bool isDouble = (target.classStyle & CS_DBLCLKS) && queue.lastClickWindow == target.handle &&
                  queue.lastClickButton == button &&
                  now - queue.lastClickTime <= std::chrono::milliseconds(doubleClickTimeMs.load()) &&
                  std::abs(screen.x - queue.lastClickPoint.x) <= kDoubleClickDistance &&
                  std::abs(screen.y - queue.lastClickPoint.y) <= kDoubleClickDistance;
  // A double click ends the sequence; the next press starts a new one.
  queue.lastClickWindow = isDouble ? nullptr : target.handle;
  queue.lastClickButton = button;
  queue.lastClickTime = now;
  queue.lastClickPoint = screen;
  return isDouble;
}

uint32_t ClientButtonMessage(InputKind kind, MouseButton button, bool isDouble) {
  uint32_t base = button == MouseButton::Left ? WM_LBUTTONDOWN
                  : button == MouseButton::Right ? WM_RBUTTONDOWN
                                                 : WM_MBUTTONDOWN;
  // Follows the message layout for each button: down, up at +1 and double click at +2.
  if (kind == InputKind::ButtonUp) return base + 1;
  return isDouble ? base + 2 : base;
}

uint32_t NonClientButtonMessage(InputKind kind, MouseButton button, bool isDouble) {
  // A middle button outside the client area makes no message, and RouteMouse then settles the
  // input without queueing anything.
  if (button == MouseButton::Middle) return 0;
  uint32_t base = button == MouseButton::Left ? WM_NCLBUTTONDOWN : WM_NCRBUTTONDOWN;
  if (kind == InputKind::ButtonUp) return base + 1;
  return isDouble ? base + 2 : base;
}

// The layer's own caption drag: the window follows the pointer until the left button is up.
void ContinueDrag(Guard& guard, ThreadQueue& queue, const RawInput& raw) {
  WindowHandle window = queue.dragWindow;
  if (raw.event.kind == InputKind::MouseMove) {
    // The window moves by the pointer's travel since the drag began. A drag started with the
    // window at (50,50) and the pointer at (200,10) places the window at (80,65) when the pointer
    // reaches (230,25).
    Point to{queue.dragStartPosition.x + raw.event.screenPoint.x - queue.dragStartPointer.x,
             queue.dragStartPosition.y + raw.event.screenPoint.y - queue.dragStartPointer.y};
    guard.Unlocked([&] {
      SetWindowPosCore(window, nullptr, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
  } else if (raw.event.kind == InputKind::ButtonUp && raw.event.button == MouseButton::Left) {
    queue.dragWindow = nullptr;
    guard.Unlocked([&] { CallProcedure(window, WM_EXITSIZEMOVE, 0, 0); });
  }
  // Input taken by the drag is settled as handled and never becomes a message.
  SettleTicketLocked(raw.ticket, true);
}

// Activation by a click: WM_MOUSEACTIVATE lets the window decline it.
void ActivateOnClick(Guard& guard, ThreadQueue& queue, WindowHandle target, int hit, uint32_t message) {
  WindowHandle top = TopLevelOf(target);
  // A click in the top-level window that is already active needs no activation.
  if (!top || queue.active == top) return;
  guard.Unlocked([&] {
    LResult answer = CallProcedure(target, WM_MOUSEACTIVATE, reinterpret_cast<WParam>(top),
                                   MakeLParam(hit, static_cast<int32_t>(message)));
    // Any answer other than the two declining ones activates the top-level window.
    if (answer != MA_NOACTIVATE && answer != 4 /* MA_NOACTIVATEANDEAT */) SetActiveWindow(top);
  });
}

void RouteMouse(Guard& guard, ThreadQueue& queue, const RawInput& raw) {
  // While its window exists, a drag in progress takes every pointer event until the left button is
  // released.
  if (queue.dragWindow && Find(queue.dragWindow)) {
    ContinueDrag(guard, queue, raw);
    return;
  }
  queue.dragWindow = nullptr;
  Point screen = raw.event.screenPoint;
  WindowHandle target = nullptr;
  int hit = HTCLIENT;
  // The capture window gets every event with no hit test, so the hit stays HTCLIENT.
  if (Find(queue.capture)) {
    target = queue.capture;
  } else {
    WindowRecord* root = Find(raw.window);
    // Input for a window that is gone, being destroyed or hidden is refused.
    if (!root || root->destroying || !VisibleLocked(*root)) {
      SettleTicketLocked(raw.ticket, false);
      return;
    }
    if (!InsideWindowLocked(*root, screen)) {
      // The pointer is outside the window: it left whatever client area it was in.
      PointerAtLocked(nullptr, {}, raw.keyFlags);
      SettleTicketLocked(raw.ticket, true);
      return;
    }
    WindowRecord* under = WindowUnderPointLocked(*root, screen);
    // Disabled children were already passed over, so this refuses input only when the root or one
    // of its ancestors is disabled.
    if (!EnabledChainLocked(*under)) {
      SettleTicketLocked(raw.ticket, false);
      return;
    }
    target = under->handle;
    LResult answer = HTCLIENT;
    // The window procedure runs through guard.Unlocked, which is why the target is looked up again
    // below.
    guard.Unlocked([&] { answer = CallProcedure(target, WM_NCHITTEST, 0, MakeLParam(screen.x, screen.y)); });
    // HTTRANSPARENT is treated as the client area.
    hit = answer == HTTRANSPARENT ? HTCLIENT : static_cast<int>(answer);
  }
  WindowRecord* record = Find(target);
  // Checked again because the hit test, or whatever destroyed a capture holder, may have removed
  // the target.
  if (!record || record->destroying) {
    SettleTicketLocked(raw.ticket, false);
    return;
  }
  bool inClient = hit == HTCLIENT;
  Point origin = ClientOriginOnScreen(*record);
  Point client{screen.x - origin.x, screen.y - origin.y};
  // Only a client-area position counts as the pointer being inside for leave and hover tracking.
  PointerAtLocked(inClient ? target : nullptr, client, raw.keyFlags);

  Message msg{target, 0, raw.keyFlags, inClient ? MakeLParam(client.x, client.y) : MakeLParam(screen.x, screen.y),
              raw.time, screen};
  // Non-client messages carry the hit code in wParam and screen coordinates in lParam.
  if (!inClient) msg.wParam = static_cast<WParam>(hit);
  switch (raw.event.kind) {
    case InputKind::MouseMove:
      msg.message = inClient ? WM_MOUSEMOVE : WM_NCMOUSEMOVE;
      break;
    case InputKind::ButtonDown:
    case InputKind::ButtonUp: {
      bool isDouble = raw.event.kind == InputKind::ButtonDown &&
                      IsDoubleClickLocked(queue, *record, raw.event.button, screen);
      msg.message = inClient ? ClientButtonMessage(raw.event.kind, raw.event.button, isDouble)
                             : NonClientButtonMessage(raw.event.kind, raw.event.button, isDouble);
      // Activation is sent before the press is queued, so the window is already active when it
      // handles the press.
      if (raw.event.kind == InputKind::ButtonDown && msg.message) ActivateOnClick(guard, queue, target, hit, msg.message);
      break;
    }
    case InputKind::Wheel:
      msg.message = WM_MOUSEWHEEL;
      // Puts the wheel delta in the high word and the key flags in the low word. lParam stays in
      // screen coordinates even over the client area.
      msg.wParam = (static_cast<uint32_t>(raw.event.wheelDelta & 0xFFFF) << 16) | (raw.keyFlags & 0xFFFF);
      msg.lParam = MakeLParam(screen.x, screen.y);
      break;
    default:
      break;
  }
  if (!msg.message || !Find(target)) {
    // An input that made no message settles as true. A target destroyed meanwhile settles as
    // false.
    SettleTicketLocked(raw.ticket, msg.message == 0);
    return;
  }
  queue.readyInput.push_back({msg, raw.ticket});
}

void RouteKey(ThreadQueue& queue, const RawInput& raw) {
  WindowRecord* given = Find(raw.window);
  if (!given || given->destroying) {
    SettleTicketLocked(raw.ticket, false);
    return;
  }
  // Keys go to the focus window when it lies in the window the key was typed into.
  WindowHandle target = raw.window;
  // A focus window in another top-level window does not take the key; it then goes to the window
  // it was typed into.
  if (Find(queue.focus) && TopLevelOf(queue.focus) == TopLevelOf(raw.window)) target = queue.focus;
  WindowRecord* record = Find(target);
  if (!EnabledChainLocked(*record)) {
    SettleTicketLocked(raw.ticket, false);
    return;
  }
  // Only the low byte is kept, and that byte also indexes keys.
  uint32_t key = raw.event.virtualKey & 0xFF;
  // Alt held, or Alt itself, makes the SYS variants.
  bool system = raw.altDown || key == VK_MENU;
  // Sets a repeat count of 1, and bit 29 when Alt is held.
  LParam lParam = 1 | (raw.altDown ? (1 << 29) : 0);
  Message msg{target, 0, key, lParam, raw.time, State().cursor};
  switch (raw.event.kind) {
    case InputKind::KeyDown:
      msg.message = system ? WM_SYSKEYDOWN : WM_KEYDOWN;
      // queue.keys follows the messages already taken from the queue (NoteInputRemovedLocked), not
      // the ones routed so far.
      if (queue.keys[key]) msg.lParam |= 1 << 30;  // auto-repeat: the key was already down
      break;
    case InputKind::KeyUp:
      msg.message = system ? WM_SYSKEYUP : WM_KEYUP;
      // Bits 30 and 31 mark a key that was down and is being released.
      msg.lParam = static_cast<LParam>(static_cast<uint32_t>(msg.lParam) | 0xC0000000u);
      break;
    default:
      msg.message = WM_CHAR;
      // A character becomes WM_CHAR with repeat count 1 and no Alt bit.
      msg.wParam = static_cast<WParam>(raw.event.character);
      msg.lParam = 1;
      break;
  }
  queue.readyInput.push_back({msg, raw.ticket});
}

}  // namespace

void detail::RouteRawInput(Guard& guard, ThreadQueue& queue) {
  // Needs a non-empty rawInput and takes its oldest event.
  RawInput raw = queue.rawInput.front();
  queue.rawInput.pop_front();
  switch (raw.event.kind) {
    case InputKind::KeyDown:
    case InputKind::KeyUp:
    case InputKind::Char:
      RouteKey(queue, raw);
      break;
    default:
      RouteMouse(guard, queue, raw);
      break;
  }
}

void detail::NoteInputRemovedLocked(ThreadQueue& queue, const Message& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // Key state changes as messages are taken, so IsKeyDown on this thread matches what it has
      // processed.
      queue.keys[msg.wParam & 0xFF] = true;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      queue.keys[msg.wParam & 0xFF] = false;
      break;
    default:
      break;
  }
}

std::optional<SteadyClock::time_point> detail::ServiceHoverLocked(ThreadQueue& queue) {
  if (!queue.hoverDue) return std::nullopt;
  // The tracked window is gone, so hover tracking ends without a message.
  if (!Find(queue.trackHover)) {
    queue.trackHover = nullptr;
    queue.hoverDue.reset();
    return std::nullopt;
  }
  // Returns the pending due time while it still lies ahead. Once WM_MOUSEHOVER is posted, tracking
  // ends, so each TrackMouseEvent request yields at most one hover.
  if (SteadyClock::now() < *queue.hoverDue) return queue.hoverDue;
  PostLocked(queue, {queue.trackHover, WM_MOUSEHOVER, queue.hoverKeyFlags,
                     MakeLParam(queue.hoverClientPoint.x, queue.hoverClientPoint.y), TickNow(),
                     State().cursor});
  queue.trackHover = nullptr;
  queue.hoverDue.reset();
  return std::nullopt;
}

void DeliverInput(WindowHandle window, const InputEvent& event, InputDone done) {
  auto ticket = std::make_shared<InputTicket>();
  ticket->done = std::move(done);
  Guard guard;
  // The pointer and the keys are where the user left them even when the window is gone: a key
  // released over a destroyed window must not stay down.
  LayerState& state = State();
  // Recorded before the window check, so the global state is right even when the event is refused
  // below.
  switch (event.kind) {
    case InputKind::ButtonDown:
      state.buttons |= ButtonBit(event.button);
      state.cursor = event.screenPoint;
      break;
    case InputKind::ButtonUp:
      state.buttons &= ~ButtonBit(event.button);
      state.cursor = event.screenPoint;
      break;
    case InputKind::MouseMove:
    case InputKind::Wheel:
      state.cursor = event.screenPoint;
      break;
    case InputKind::KeyDown:
      state.asyncKeys[event.virtualKey & 0xFF] = true;
      break;
    case InputKind::KeyUp:
      state.asyncKeys[event.virtualKey & 0xFF] = false;
      break;
    default:
      break;
  }
  WindowRecord* record = Find(window);
  // A window being destroyed, or a queue no longer alive, refuses the input with its ticket
  // settled false.
  if (!record || record->destroying || !record->queue->alive) {
    SettleTicketLocked(ticket, false);
    return;
  }
  RawInput raw;
  raw.window = window;
  raw.event = event;
  // Mouse buttons plus Shift and Control, taken from the global state at delivery, not at routing.
  raw.keyFlags = state.buttons | (state.asyncKeys[VK_SHIFT] ? MK_SHIFT : 0) |
                 (state.asyncKeys[VK_CONTROL] ? MK_CONTROL : 0);
  raw.altDown = state.asyncKeys[VK_MENU];
  raw.time = TickNow();
  raw.ticket = ticket;
  // Routing and hit testing wait for the owning thread to take the raw event.
  record->queue->rawInput.push_back(raw);
  WakeQueue(*record->queue);
}

// --- Activation and focus ---------------------------------------------------------------------

namespace {

WindowHandle ActivateCore(WindowHandle window, uint32_t how) {
  WindowHandle previous;
  {
    Guard guard;
    const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
    if (window) {
      WindowRecord* record = FindOwnedOrFail(window);
      if (!record) return nullptr;
      // Activation always moves to the top-level window of the one given.
      window = TopLevelOf(window);
      if (Find(window)->destroying) return nullptr;
    }
    previous = Find(queue->active) ? queue->active : nullptr;
    // Activating the window that is already active sends nothing.
    if (previous == window) return previous;
    queue->active = window;
  }
  // Deactivation messages go first, then activation, both sent after the guard scope has closed.
  if (previous) {
    CallProcedure(previous, WM_NCACTIVATE, 0, 0);
    CallProcedure(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LParam>(window));
  }
  if (window) {
    CallProcedure(window, WM_NCACTIVATE, 1, 0);
    CallProcedure(window, WM_ACTIVATE, how, reinterpret_cast<LParam>(previous));
    Guard guard;
    Defer([window] { ActiveBackend().WindowActivated(window); });
  }
  // The focus does not stay behind in a window that is no longer active.
  WindowHandle focus = GetFocus();
  // Only focus inside the window that lost activation is cleared.
  if (previous && focus && (focus == previous || IsChild(previous, focus))) SetFocus(nullptr);
  return previous;
}

}  // namespace

WindowHandle SetActiveWindow(WindowHandle window) { return ActivateCore(window, WA_ACTIVE); }

WindowHandle GetActiveWindow() {
  Guard guard;
  ThreadQueue* queue = CurrentQueueIfAny();
  return queue && Find(queue->active) ? queue->active : nullptr;
}

WindowHandle SetFocus(WindowHandle window) {
  WindowHandle original;
  WindowHandle top = nullptr;
  bool activate = false;
  {
    Guard guard;
    const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
    original = Find(queue->focus) ? queue->focus : nullptr;
    if (window) {
      WindowRecord* record = FindOwnedOrFail(window);
      if (!record) return nullptr;
      if (record->destroying || !EnabledChainLocked(*record)) return nullptr;
      top = TopLevelOf(window);
      // Focusing a window in an inactive top-level window activates that top-level window first,
      // and that can itself clear the focus.
      activate = queue->active != top;
    }
    if (original == window) return original;
  }
  if (activate) ActivateCore(top, WA_ACTIVE);
  WindowHandle previous;
  {
    Guard guard;
    const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
    previous = Find(queue->focus) ? queue->focus : nullptr;
    // Checked again after activation, whose window procedures may have destroyed the window or
    // moved the focus.
    if (window && !Find(window)) return nullptr;
    if (previous == window) return original;
    queue->focus = window;
  }
  if (previous) CallProcedure(previous, WM_KILLFOCUS, reinterpret_cast<WParam>(window), 0);
  // WM_SETFOCUS is sent only if handling WM_KILLFOCUS left the focus on this window.
  if (window && GetFocus() == window) CallProcedure(window, WM_SETFOCUS, reinterpret_cast<WParam>(previous), 0);
  return original;
}

WindowHandle GetFocus() {
  Guard guard;
  ThreadQueue* queue = CurrentQueueIfAny();
  return queue && Find(queue->focus) ? queue->focus : nullptr;
}

WindowHandle SetCapture(WindowHandle window) {
  WindowHandle previous;
  {
    Guard guard;
    WindowRecord* record = FindOwnedOrFail(window);
    if (!record) return nullptr;
    ThreadQueue& queue = *record->queue;
    previous = Find(queue.capture) ? queue.capture : nullptr;
    queue.capture = window;
  }
  // A window capturing again while it already holds the capture gets no WM_CAPTURECHANGED.
  if (previous && previous != window)
    CallProcedure(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LParam>(window));
  return previous;
}

bool ReleaseCapture() {
  WindowHandle previous;
  {
    Guard guard;
    ThreadQueue* queue = CurrentQueueIfAny();
    // A thread without a queue has no capture, and the call still reports success.
    if (!queue) return true;
    previous = Find(queue->capture) ? queue->capture : nullptr;
    queue->capture = nullptr;
  }
  if (previous) CallProcedure(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

WindowHandle GetCapture() {
  Guard guard;
  ThreadQueue* queue = CurrentQueueIfAny();
  return queue && Find(queue->capture) ? queue->capture : nullptr;
}

bool TrackMouseEvent(WindowHandle window, uint32_t flags, uint32_t hoverTime) {
  Guard guard;
  WindowRecord* record = FindOwnedOrFail(window);
  if (!record) return false;
  ThreadQueue& queue = *record->queue;
  LayerState& state = State();
  if (flags & TME_CANCEL) {
    // Cancelling clears only tracking that this window holds.
    if ((flags & TME_LEAVE) && queue.trackLeave == window) queue.trackLeave = nullptr;
    if ((flags & TME_HOVER) && queue.trackHover == window) {
      queue.trackHover = nullptr;
      queue.hoverDue.reset();
    }
    return true;
  }
  bool pointerInside = state.pointerWindow == window;
  if (flags & TME_LEAVE) {
    // Asked while the pointer is elsewhere: the leave has already happened.
    if (pointerInside)
      queue.trackLeave = window;
    else
      PostLocked(queue, {window, WM_MOUSELEAVE, 0, 0, TickNow(), state.cursor});
  }
  if (flags & TME_HOVER) {
    queue.trackHover = window;
    // HOVER_DEFAULT gives 400 ms, and 0 becomes 1 ms.
    queue.hoverTime = hoverTime == HOVER_DEFAULT ? 400 : std::max<uint32_t>(hoverTime, 1);
    queue.hoverDue.reset();
    // Timing starts now only if the pointer is already in the client area. Otherwise
    // PointerAtLocked starts it when the pointer moves in.
    if (pointerInside) {
      Point origin = ClientOriginOnScreen(*record);
      queue.hoverDue = SteadyClock::now() + std::chrono::milliseconds(queue.hoverTime);
      queue.hoverClientPoint = {state.cursor.x - origin.x, state.cursor.y - origin.y};
      queue.hoverKeyFlags = state.buttons;
      WakeQueue(queue);
    }
  }
  return true;
}

Point GetCursorPos() {
  Guard guard;
  return State().cursor;
}

bool IsKeyDown(uint32_t virtualKey) {
  Guard guard;
  switch (virtualKey) {
    // Mouse buttons come from the global state; other keys come from the calling thread's queue.
    case VK_LBUTTON: return State().buttons & MK_LBUTTON;
    case VK_RBUTTON: return State().buttons & MK_RBUTTON;
    case VK_MBUTTON: return State().buttons & MK_MBUTTON;
    default: break;
  }
  ThreadQueue* queue = CurrentQueueIfAny();
  return queue && queue->keys[virtualKey & 0xFF];
}

uint32_t GetDoubleClickTime() { return doubleClickTimeMs.load(); }

void SetDoubleClickTime(uint32_t milliseconds) {
  // 0 restores the 500 ms default.
  doubleClickTimeMs.store(milliseconds ? milliseconds : kDefaultDoubleClickTimeMs);
}

void detail::BeginWindowDrag(WindowHandle window, Point screenPoint) {
  WindowHandle top = GetTopLevelWindow(window);
  // A maximized window is not dragged.
  if (!top || IsZoomed(top)) return;
  // A backend that moves the window itself takes over; the layer's own drag is used only when it
  // declines.
  if (ActiveBackend().BeginSystemMove(top, screenPoint)) return;
  {
    Guard guard;
    WindowRecord* record = Find(top);
    if (!record || !OwnedByCurrentThread(*record)) return;
    // Only a pressed button can drag; SC_MOVE from the keyboard has nothing to follow here.
    if (!(State().buttons & MK_LBUTTON)) return;
    ThreadQueue& queue = *record->queue;
    queue.dragWindow = top;
    queue.dragStartPointer = screenPoint;
    // ContinueDrag offsets from these starting points.
    queue.dragStartPosition = {record->rect.left, record->rect.top};
  }
  CallProcedure(top, WM_ENTERSIZEMOVE, 0, 0);
}

}  // namespace platform
