// Message queues: posting, sending (also across threads), retrieval in the Windows order,
// dispatch, key translation, timers and paint messages.
#include <algorithm>

#include "platform/system/Clock.h"
#include "platform/system/Error.h"
#include "platform/system/Thread.h"
#include "platform/window/WindowInternal.h"

namespace platform {

using namespace detail;

namespace detail {

// The procedure pointer is read under the guard and called without it, so the procedure can call
// back into the layer; a handle that names nothing yields 0.
LResult CallProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  WindowProc proc;
  {
    Guard guard;
    WindowRecord* record = Find(window);
    if (!record) return 0;
    proc = record->proc;
  }
  return proc(window, message, wParam, lParam);
}

}  // namespace detail

namespace {

// Runs the oldest message sent to this thread by another one and hands its result back.
void RunOneSend(Guard& guard, ThreadQueue& queue) {
  // The record is taken off the queue under the guard, run unlocked after the deferred actions,
  // and completed back under the guard.
  std::shared_ptr<SendRecord> record = queue.sends.front();
  queue.sends.pop_front();
  LResult result = 0;
  guard.Unlocked([&] {
    // A record carrying a call runs it; otherwise it is delivered as a message to its target.
    result = record->call ? record->call()
                          : CallProcedure(record->target, record->message, record->wParam, record->lParam);
  });
  CompleteSendLocked(*record, result);
}

// Queues the record for the target's thread and waits for its result, running what other
// threads send to this one in the meantime.
LResult SendAcross(Guard& guard, WindowRecord& target, std::shared_ptr<SendRecord> record) {
  // A target that is being destroyed, or whose thread's queue is no longer alive, fails at once
  // with result 0.
  if (target.destroying || !target.queue->alive) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  const std::shared_ptr<ThreadQueue>& self = CurrentQueue();
  record->sender = self;
  target.queue->sends.push_back(record);
  WakeQueue(*target.queue);
  // While waiting, the sender serves sends addressed to itself, so two threads sending to each
  // other both make progress; deferred actions run before it sleeps on its own condition variable.
  while (!record->done) {
    if (!self->sends.empty()) {
      RunOneSend(guard, *self);
      continue;
    }
    if (guard.HasDeferred()) {
      guard.Unlocked();
      continue;
    }
    self->cv.wait(guard.Lock());
  }
  return record->result;
}

// A window filter matches that window and its descendants and rejects messages with no window; min
// and max both 0 match every message number.
struct Filter {
  WindowHandle window = nullptr;
  uint32_t min = 0;
  uint32_t max = 0;

  bool Matches(const Message& msg) const {
    if (window && !(msg.window && IsInTree(window, msg.window))) return false;
    if (min == 0 && max == 0) return true;
    return msg.message >= min && msg.message <= max;
  }
};

// Returns the oldest match in queue order; without remove the message stays queued.
bool TakeMatching(std::deque<QueuedMessage>& list, const Filter& filter, bool remove, Message& out) {
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (!filter.Matches(it->msg)) continue;
    out = it->msg;
    if (remove) list.erase(it);
    return true;
  }
  return false;
}

// WM_PAINT is generated, not queued: the first visible window of this thread with a non-empty
// update area, in creation order, keeps producing it until BeginPaint or ValidateRect empties the
// area.
bool PaintMessage(ThreadQueue& queue, const Filter& filter, Message& out) {
  for (WindowRecord* record : AllWindows()) {
    if (record->queue.get() != &queue || record->destroying || record->update.IsEmpty()) continue;
    if (!VisibleLocked(*record)) continue;
    Message msg{record->handle, WM_PAINT, 0, 0, TickNow(), State().cursor};
    if (!filter.Matches(msg)) continue;
    out = msg;
    return true;
  }
  return false;
}

// The due timer that is most overdue; nextDue receives the earliest deadline of the others
// (ticks).
bool TimerMessage(ThreadQueue& queue, const Filter& filter, bool remove, Message& out,
                  std::optional<int64_t>& nextDue) {
  // Due timers are compared in TickMilliseconds while the message is stamped with TickNow. With
  // timers due at 90 and 95 and now at 100, the one due at 90 wins; nextDue only looks at timers
  // that are not yet due.
  int64_t now = TickMilliseconds();
  Timer* due = nullptr;
  for (Timer& timer : queue.timers) {
    Message probe{timer.window, WM_TIMER, timer.id, 0, 0, {}};
    if (!filter.Matches(probe)) continue;
    if (timer.due <= now) {
      if (!due || timer.due < due->due) due = &timer;
    } else if (!nextDue || timer.due < *nextDue) {
      nextDue = timer.due;
    }
  }
  if (!due) return false;
  out = {due->window, WM_TIMER, due->id, 0, TickNow(), State().cursor};
  // The next tick counts from now, so a thread that fell behind gets one WM_TIMER, not a burst.
  if (remove) due->due = now + due->interval;
  return true;
}

// When a thread waiting for a timer due at this tick has to wake. A set test clock moves only
// when the test moves it, and then wakes every queue: no timed wait.
std::optional<SteadyClock::time_point> WakeForTick(std::optional<int64_t> due) {
  // Example: a timer due at tick 1050 with the tick now at 1000 wakes 50 ms from now; an overdue
  // one wakes at once.
  if (!due || IsClockSet()) return std::nullopt;
  return SteadyClock::now() + std::chrono::milliseconds(std::max<int64_t>(0, *due - TickMilliseconds()));
}

std::optional<SteadyClock::time_point> Earlier(std::optional<SteadyClock::time_point> a,
                                               std::optional<SteadyClock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

enum class Retrieved { Message, Quit, Nothing, BadFilter };

// The heart of GetMessage, PeekMessage and WaitForMessages. deadline: nullopt waits for ever.
Retrieved Retrieve(Message& out, const Filter& filter, bool remove,
                   std::optional<SteadyClock::time_point> deadline) {
  // Sources are scanned in this order: sends, translated characters, posted messages, input, the
  // quit flag, paint, hover, posted again, then timers; the thread sleeps only when none yields a
  // message.
  Guard guard;
  std::shared_ptr<ThreadQueue> queue = CurrentQueue();
  if (filter.window && !Find(filter.window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return Retrieved::BadFilter;
  }
  // Only retrieval that removes settles the previous input ticket; peeking leaves it pending.
  if (remove) {
    // Coming back for the next message means the previous input message has been handled.
    SettleTicketLocked(queue->inFlight, true);
    queue->inFlight.reset();
  }
  for (;;) {
    if (!queue->sends.empty()) {
      RunOneSend(guard, *queue);
      continue;
    }
    // Translated characters come before posted messages so a WM_CHAR follows its key-down ahead of
    // later posts.
    if (TakeMatching(queue->translated, filter, remove, out)) return Retrieved::Message;
    if (TakeMatching(queue->posted, filter, remove, out))
      return out.message == WM_QUIT ? Retrieved::Quit : Retrieved::Message;
    // Raw input is routed one item at a time and only when no routed input is waiting, then the
    // scan starts again.
    if (queue->readyInput.empty() && !queue->rawInput.empty()) {
      RouteRawInput(guard, *queue);
      continue;
    }
    // Only the front of readyInput is considered; if it fails the filter, input behind it is not
    // returned either.
    if (!queue->readyInput.empty() && filter.Matches(queue->readyInput.front().msg)) {
      out = queue->readyInput.front().msg;
      if (remove) {
        queue->inFlight = queue->readyInput.front().ticket;
        queue->inFlightMsg = out;
        NoteInputRemovedLocked(*queue, out);
        queue->readyInput.pop_front();
      }
      return Retrieved::Message;
    }
    // The quit flag is reported after posted messages and input but ahead of paint and timers;
    // with remove it is cleared, so WM_QUIT comes once per PostQuitMessage.
    if (queue->quit) {
      out = {nullptr, WM_QUIT, static_cast<WParam>(queue->quitCode), 0, TickNow(), State().cursor};
      if (remove) queue->quit = false;
      return Retrieved::Quit;
    }
    if (PaintMessage(*queue, filter, out)) return Retrieved::Message;
    std::optional<SteadyClock::time_point> wake = ServiceHoverLocked(*queue);
    // Hover servicing may have posted WM_MOUSEHOVER, so posted messages are checked once more.
    if (!queue->posted.empty() && TakeMatching(queue->posted, filter, remove, out))
      return out.message == WM_QUIT ? Retrieved::Quit : Retrieved::Message;
    std::optional<int64_t> nextTimer;
    if (TimerMessage(*queue, filter, remove, out, nextTimer)) return Retrieved::Message;
    wake = Earlier(wake, WakeForTick(nextTimer));

    // Deferred actions run before sleeping and the scan repeats, since they may have queued
    // something.
    if (guard.HasDeferred()) {
      guard.Unlocked();
      continue;
    }
    // The deadline is checked after a full scan, so PeekMessage, which passes now, scans exactly
    // once and never waits.
    if (deadline && SteadyClock::now() >= *deadline) return Retrieved::Nothing;
    // The wait ends at the earliest of hover deadline, timer wake and caller deadline; with none
    // it lasts until the queue is notified.
    if (deadline && (!wake || *deadline < *wake)) wake = deadline;
    if (wake)
      queue->cv.wait_until(guard.Lock(), *wake);
    else
      queue->cv.wait(guard.Lock());
  }
}

// Compares the fields that tie a dispatched message to the in-flight input, including the time
// stamp but not the point.
bool SameMessage(const Message& a, const Message& b) {
  return a.window == b.window && a.message == b.message && a.wParam == b.wParam &&
         a.lParam == b.lParam && a.time == b.time;
}

// The character a key types on a US layout, 0 for none.
wchar_t CharacterForKey(uint32_t key, bool shift, bool control) {
  // Control with a letter gives a control code: Ctrl+C is 'C' - 'A' + 1 = 3; with any other key
  // control yields no character.
  if (key >= 'A' && key <= 'Z') {
    if (control) return static_cast<wchar_t>(key - 'A' + 1);
    return static_cast<wchar_t>(shift ? key : key - 'A' + 'a');
  }
  if (control) return 0;
  // Shifted digits index the string: Shift+'2' picks index 2, '@'.
  if (key >= '0' && key <= '9') return shift ? L")!@#$%^&*("[key - '0'] : static_cast<wchar_t>(key);
  if (key >= 0x60 && key <= 0x69) return static_cast<wchar_t>(L'0' + key - 0x60);  // numeric pad
  switch (key) {
    case VK_SPACE: return L' ';
    case VK_RETURN: return L'\r';
    case VK_BACK: return L'\b';
    case VK_TAB: return L'\t';
    case VK_ESCAPE: return 0x1B;
    case 0x6A: return L'*';
    case 0x6B: return L'+';
    case 0x6D: return L'-';
    case 0x6E: return L'.';
    case 0x6F: return L'/';
    case VK_OEM_1: return shift ? L':' : L';';
    case VK_OEM_PLUS: return shift ? L'+' : L'=';
    case VK_OEM_COMMA: return shift ? L'<' : L',';
    case VK_OEM_MINUS: return shift ? L'_' : L'-';
    case VK_OEM_PERIOD: return shift ? L'>' : L'.';
    case VK_OEM_2: return shift ? L'?' : L'/';
    case VK_OEM_3: return shift ? L'~' : L'`';
    case VK_OEM_4: return shift ? L'{' : L'[';
    case VK_OEM_5: return shift ? L'|' : L'\\';
    case VK_OEM_6: return shift ? L'}' : L']';
    case VK_OEM_7: return shift ? L'"' : L'\'';
    default: return 0;
  }
}

}  // namespace

LResult detail::RunOnOwnerThread(WindowHandle window, std::function<LResult()> fn) {
  {
    Guard guard;
    WindowRecord* record = FindOrFail(window);
    // A handle that names nothing yields 0 with FindOrFail's error; on the owning thread fn runs
    // after the guard is released.
    if (!record) return 0;
    if (!OwnedByCurrentThread(*record)) {
      auto send = std::make_shared<SendRecord>();
      send->target = window;
      send->call = std::move(fn);
      // Another thread's window: this thread blocks in SendAcross until the owner has run fn.
      return SendAcross(guard, *record, send);
    }
  }
  return fn();
}

bool RunOnThreadSoon(uint32_t threadId, std::function<void()> fn) {
  Guard guard;
  auto it = State().queues.find(threadId);
  // An unknown thread id and an expired queue pointer both count as no queue.
  std::shared_ptr<ThreadQueue> queue = it == State().queues.end() ? nullptr : it->second.lock();
  if (!queue || !queue->alive) return false;
  // Queued like a message sent from another thread, but nobody waits for it: it runs ahead of
  // posted messages and input, and before the thread sleeps.
  auto call = std::make_shared<SendRecord>();
  call->call = [fn = std::move(fn)]() -> LResult {
    fn();
    return 0;
  };
  queue->sends.push_back(call);
  WakeQueue(*queue);
  return true;
}

bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  Guard guard;
  std::shared_ptr<ThreadQueue> queue;
  // A null window posts to the calling thread's own queue with no target window, so
  // DispatchMessage ignores it.
  if (!window) {
    queue = CurrentQueue();
  } else {
    WindowRecord* record = Find(window);
    if (!record || record->destroying || !record->queue->alive) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    queue = record->queue;
  }
  // Each posted message is stamped with the current tick and cursor position.
  queue->posted.push_back({{window, message, wParam, lParam, TickNow(), State().cursor}, nullptr});
  WakeQueue(*queue);
  return true;
}

bool PostThreadMessage(uint32_t threadId, uint32_t message, WParam wParam, LParam lParam) {
  Guard guard;
  auto it = State().queues.find(threadId);
  std::shared_ptr<ThreadQueue> queue = it == State().queues.end() ? nullptr : it->second.lock();
  if (!queue || !queue->alive) {
    // A thread without a live queue cannot receive thread messages.
    SetLastError(ERROR_INVALID_THREAD_ID);
    return false;
  }
  queue->posted.push_back({{nullptr, message, wParam, lParam, TickNow(), State().cursor}, nullptr});
  WakeQueue(*queue);
  return true;
}

void PostQuitMessage(int exitCode) {
  Guard guard;
  const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
  // Quit is a flag, not a queued message: a second call before retrieval replaces the exit code.
  queue->quit = true;
  queue->quitCode = exitCode;
  WakeQueue(*queue);
}

LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  WindowProc proc;
  {
    Guard guard;
    WindowRecord* record = FindOrFail(window);
    if (!record) return 0;
    // Cross-thread sends block in SendAcross; same-thread sends call the procedure directly,
    // bypassing the queue.
    if (!OwnedByCurrentThread(*record)) {
      auto send = std::make_shared<SendRecord>();
      send->target = window;
      send->message = message;
      send->wParam = wParam;
      send->lParam = lParam;
      return SendAcross(guard, *record, send);
    }
    proc = record->proc;
  }
  return proc(window, message, wParam, lParam);
}

int GetMessage(Message& message, WindowHandle window, uint32_t min, uint32_t max) {
  // Returns 1 for a message, 0 for WM_QUIT and -1 when the filter window names nothing; it waits
  // without limit.
  switch (Retrieve(message, {window, min, max}, true, std::nullopt)) {
    case Retrieved::Message: return 1;
    case Retrieved::Quit: return 0;
    default: return -1;
  }
}

bool PeekMessage(Message& message, WindowHandle window, uint32_t min, uint32_t max, uint32_t remove) {
  // With the deadline at now it scans once; WM_QUIT counts as a message, and only the PM_REMOVE
  // bit of remove is read.
  Retrieved got = Retrieve(message, {window, min, max}, (remove & PM_REMOVE) != 0, SteadyClock::now());
  return got == Retrieved::Message || got == Retrieved::Quit;
}

bool WaitForMessages(uint32_t timeoutMs) {
  std::optional<SteadyClock::time_point> deadline;
  // 0xFFFFFFFF waits without limit; nothing is removed, though sends are still run and raw input
  // routed while waiting.
  if (timeoutMs != 0xFFFFFFFF) deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  Message ignored;
  Retrieved got = Retrieve(ignored, {}, false, deadline);
  return got == Retrieved::Message || got == Retrieved::Quit;
}

uint32_t GetQueueStatus() {
  Guard guard;
  const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
  uint32_t status = 0;
  if (!queue->sends.empty()) status |= QS_SENDMESSAGE;
  // A pending quit flag counts as a posted message.
  if (!queue->posted.empty() || !queue->translated.empty() || queue->quit) status |= QS_POSTMESSAGE;
  auto isKey = [](const Message& m) { return m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST; };
  // Raw input not yet routed is classified by its event kind, routed input by its message number.
  for (const QueuedMessage& ready : queue->readyInput) status |= isKey(ready.msg) ? QS_KEY : QS_MOUSE;
  for (const RawInput& raw : queue->rawInput) {
    bool key = raw.event.kind == InputKind::KeyDown || raw.event.kind == InputKind::KeyUp ||
               raw.event.kind == InputKind::Char;
    status |= key ? QS_KEY : QS_MOUSE;
  }
  int64_t now = TickMilliseconds();
  for (const Timer& timer : queue->timers)
    if (timer.due <= now) status |= QS_TIMER;
  for (WindowRecord* record : AllWindows())
    if (record->queue == queue && !record->destroying && !record->update.IsEmpty() && VisibleLocked(*record))
      status |= QS_PAINT;
  return status;
}

bool TranslateMessage(const Message& message) {
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  Guard guard;
  const std::shared_ptr<ThreadQueue>& queue = CurrentQueue();
  // Shift and control come from the thread's key state, not from the message itself.
  wchar_t ch = CharacterForKey(static_cast<uint32_t>(message.wParam), queue->keys[VK_SHIFT],
                               queue->keys[VK_CONTROL]);
  if (ch == 0) return false;
  uint32_t charMessage = message.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  // The character message copies the key-down's window, lParam, time and point; WM_SYSKEYDOWN
  // yields WM_SYSCHAR.
  queue->translated.push_back(
      {{message.window, charMessage, static_cast<WParam>(ch), message.lParam, message.time, message.point},
       nullptr});
  WakeQueue(*queue);
  return true;
}

LResult DispatchMessage(const Message& message) {
  // Messages with no window, such as thread messages, are not dispatched and return 0.
  if (!message.window) return 0;
  WindowProc proc;
  {
    Guard guard;
    WindowRecord* record = FindOrFail(message.window);
    if (!record) return 0;
    if (!OwnedByCurrentThread(*record)) {
      SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
      return 0;
    }
    proc = record->proc;
  }
  LResult result = proc(message.window, message.message, message.wParam, message.lParam);
  Guard guard;
  ThreadQueue* queue = CurrentQueueIfAny();
  // The in-flight input is settled as handled once its message has been dispatched; other
  // dispatched messages leave it pending.
  if (queue && queue->inFlight && SameMessage(queue->inFlightMsg, message)) {
    SettleTicketLocked(queue->inFlight, true);
    queue->inFlight.reset();
  }
  return result;
}

uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t intervalMs) {
  Guard guard;
  WindowRecord* record = FindOwnedOrFail(window);
  if (!record) return 0;
  if (record->destroying) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The interval is clamped to 10..0x7FFFFFFF ms, so 0 becomes 10; the first WM_TIMER is due one
  // interval from now.
  uint32_t interval = std::clamp<uint32_t>(intervalMs, 10, 0x7FFFFFFF);
  int64_t due = TickMilliseconds() + interval;
  ThreadQueue& queue = *record->queue;
  auto it = std::find_if(queue.timers.begin(), queue.timers.end(),
                         [&](const Timer& t) { return t.window == window && t.id == id; });
  // The same window and id resets both interval and due time instead of adding a second timer.
  if (it != queue.timers.end()) {
    it->interval = interval;
    it->due = due;
  } else {
    queue.timers.push_back({window, id, interval, due});
  }
  WakeQueue(queue);
  // An id of 0 is stored as 0 but reported as 1.
  return id == 0 ? 1 : id;
}

bool KillTimer(WindowHandle window, uintptr_t id) {
  Guard guard;
  WindowRecord* record = FindOwnedOrFail(window);
  if (!record) return false;
  // Only the owning thread may kill a timer; false when none matched.
  size_t removed = std::erase_if(record->queue->timers,
                                 [&](const Timer& t) { return t.window == window && t.id == id; });
  return removed > 0;
}

bool InvalidateRect(WindowHandle window, const Rect* rect) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  // Windows being destroyed ignore invalidation but report success.
  if (record->destroying) return true;
  Rect client{0, 0, record->client.Width(), record->client.Height()};
  // The rectangle is clipped to the client area: with a 300x200 client, {-10,50,400,120} becomes
  // {0,50,300,120}.
  Rect add = rect ? Rect{std::max(rect->left, 0), std::max(rect->top, 0),
                         std::min(rect->right, client.right), std::min(rect->bottom, client.bottom)}
                  : client;
  if (add.IsEmpty()) return true;
  Rect& update = record->update;
  // The update area grows to the bounding box of old and new, e.g. {0,0,10,10} plus {50,50,60,60}
  // gives {0,0,60,60}.
  update = update.IsEmpty() ? add
                            : Rect{std::min(update.left, add.left), std::min(update.top, add.top),
                                   std::max(update.right, add.right), std::max(update.bottom, add.bottom)};
  WakeQueue(*record->queue);
  return true;
}

bool ValidateRect(WindowHandle window, const Rect* rect) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  Rect& update = record->update;
  // The update region is kept as one rectangle: validating part of it keeps all of it, which
  // only ever repaints a little more than needed.
  if (!rect || (rect->left <= update.left && rect->top <= update.top && rect->right >= update.right &&
                rect->bottom >= update.bottom)) {
    // A null rectangle validates everything.
    update = {};
  }
  return true;
}

bool GetUpdateRect(WindowHandle window, Rect& rect) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  // The rectangle is in client coordinates; the result is false when nothing needs painting.
  rect = record->update;
  return !rect.IsEmpty();
}

bool UpdateWindow(WindowHandle window) {
  // Runs on the owner thread and calls WM_PAINT directly, bypassing the queue, only when the
  // window is visible with something to paint.
  return RunOnOwnerThread(window, [window]() -> LResult {
           bool due;
           {
             Guard guard;
             WindowRecord* record = Find(window);
             if (!record) return 0;
             due = !record->update.IsEmpty() && VisibleLocked(*record);
           }
           if (due) CallProcedure(window, WM_PAINT, 0, 0);
           return 1;
         }) != 0;
}

bool BeginPaint(WindowHandle window, PaintInfo& info) {
  Guard guard;
  WindowRecord* record = FindOrFail(window);
  if (!record) return false;
  // Takes the update area and empties it, which stops the queue from generating WM_PAINT for the
  // window.
  info.paintRect = record->update;
  record->update = {};
  return true;
}

void EndPaint(WindowHandle, const PaintInfo&) {}

}  // namespace platform
