// Private to the window layer's .cpp files: the window table, the per-thread queues and the one
// lock that guards them. Nothing outside platform/Window*.cpp, Headless*.cpp and MessageBox.cpp
// includes this.
//
// One process-wide mutex guards every window record and every queue; each queue has a condition
// variable on that mutex. Window procedures, backend calls and callbacks are never called with
// the mutex held: a Guard collects backend notifications, input settlements and discard
// handlers as deferred actions and runs them after it lets the mutex go.
#pragma once
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window/Window.h"
#include "platform/window/WindowBackend.h"

namespace platform::detail {

using SteadyClock = std::chrono::steady_clock;

struct ThreadQueue;

// One piece of input on its way to a window's thread; settled once.
struct InputTicket {
  InputDone done;
  bool settled = false;
};

// A message sent from another thread, or a layer operation (call) carried to the owning thread.
struct SendRecord {
  WindowHandle target = nullptr;
  uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  std::function<LResult()> call;
  LResult result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;
};

struct QueuedMessage {
  Message msg;
  std::shared_ptr<InputTicket> ticket;
};

struct RawInput {
  WindowHandle window = nullptr;
  InputEvent event;
  uint32_t keyFlags = 0;  // MK_* at the moment of the input
  bool altDown = false;
  uint32_t time = 0;
  std::shared_ptr<InputTicket> ticket;
};

// A window timer; due in milliseconds of the tick count (Clock.h), so it follows a test's clock.
struct Timer {
  WindowHandle window = nullptr;
  uintptr_t id = 0;
  uint32_t interval = 0;
  int64_t due = 0;
};

struct ThreadQueue {
  uint32_t threadId = 0;
  bool alive = true;
  std::condition_variable cv;

  std::deque<std::shared_ptr<SendRecord>> sends;
  std::deque<QueuedMessage> translated;  // WM_CHAR made by TranslateMessage, ahead of posted
  std::deque<QueuedMessage> posted;
  std::deque<RawInput> rawInput;
  std::deque<QueuedMessage> readyInput;  // input already routed and hit-tested
  bool quit = false;
  int quitCode = 0;
  std::vector<Timer> timers;

  WindowHandle active = nullptr;
  WindowHandle focus = nullptr;
  WindowHandle capture = nullptr;
  std::array<bool, 256> keys{};

  // The input message retrieved last; settled when it has been dispatched or when the thread
  // comes back for the next message.
  std::shared_ptr<InputTicket> inFlight;
  Message inFlightMsg;

  // Pointer tracking.
  WindowHandle trackLeave = nullptr;
  WindowHandle trackHover = nullptr;
  uint32_t hoverTime = 400;
  std::optional<SteadyClock::time_point> hoverDue;
  Point hoverClientPoint;
  uint32_t hoverKeyFlags = 0;

  // Double clicks.
  WindowHandle lastClickWindow = nullptr;
  MouseButton lastClickButton = MouseButton::Left;
  SteadyClock::time_point lastClickTime;
  Point lastClickPoint;

  // A caption drag that the layer carries out itself.
  WindowHandle dragWindow = nullptr;
  Point dragStartPointer;
  Point dragStartPosition;
};

struct WindowRecord {
  WindowHandle handle = nullptr;
  uint64_t serial = 0;  // creation order
  std::wstring className;
  uint32_t classStyle = 0;
  WindowProc proc = nullptr;
  std::wstring title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  Rect rect;    // relative to the parent's client area for a child, screen for top-level
  Rect client;  // same coordinates as rect
  Rect normalRect;  // the rectangle to restore from maximised or minimised
  bool restoreToMaximized = false;
  WindowHandle parent = nullptr;
  WindowHandle owner = nullptr;
  intptr_t userData = 0;
  std::shared_ptr<ThreadQueue> queue;
  bool destroying = false;
  Rect update;  // client coordinates; empty when nothing to paint
  std::optional<WindowRegion> region;
};

struct LayerState {
  std::mutex mutex;
  std::vector<std::unique_ptr<WindowRecord>> slots;
  std::vector<uint32_t> generations;
  std::vector<uint32_t> freeSlots;
  uint64_t nextSerial = 1;
  std::vector<WindowClass> classes;
  std::unordered_map<uint32_t, std::weak_ptr<ThreadQueue>> queues;
  std::unordered_map<uint32_t, DiscardedMessageHandler> discardHandlers;
  Point cursor;
  WindowHandle pointerWindow = nullptr;  // the window whose client area the pointer is in
  uint32_t buttons = 0;  // MK_LBUTTON | MK_RBUTTON | MK_MBUTTON held
  std::array<bool, 256> asyncKeys{};
};

LayerState& State();

// Holds the layer's mutex; runs the deferred actions after releasing it.
class Guard {
 public:
  Guard();
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  std::unique_lock<std::mutex>& Lock() { return lock_; }
  // Lets the mutex go, runs what was deferred and fn, and takes the mutex again.
  void Unlocked(const std::function<void()>& fn = nullptr);
  bool HasDeferred() const;

 private:
  std::unique_lock<std::mutex> lock_;
};

// Runs fn after the current Guard releases the mutex (on this thread, in order).
void Defer(std::function<void()> fn);

// --- With the mutex held ----------------------------------------------------------------------

WindowRecord* Find(WindowHandle window);
std::optional<WindowClass> FindClassLocked(std::wstring_view name);
// Find that also sets ERROR_INVALID_WINDOW_HANDLE when the handle names nothing.
WindowRecord* FindOrFail(WindowHandle window);
// FindOrFail for calls only the owning thread may make (ERROR_ACCESS_DENIED from any other).
WindowRecord* FindOwnedOrFail(WindowHandle window);
WindowHandle AllocateHandle(std::unique_ptr<WindowRecord> record);
void ReleaseHandle(WindowHandle window);

// The calling thread's queue, created on first use.
const std::shared_ptr<ThreadQueue>& CurrentQueue();
// The calling thread's queue when it has one.
ThreadQueue* CurrentQueueIfAny();
bool OwnedByCurrentThread(const WindowRecord& record);

// Every live window, in creation order.
std::vector<WindowRecord*> AllWindows();
std::vector<WindowRecord*> ChildrenOf(WindowHandle window);
// The window and all its descendants, parents before children.
std::vector<WindowRecord*> TreeOf(WindowHandle window);
bool IsInTree(WindowHandle root, WindowHandle window);
WindowHandle TopLevelOf(WindowHandle window);
bool VisibleLocked(const WindowRecord& record);

// Screen position of the client area's top-left corner.
Point ClientOriginOnScreen(const WindowRecord& record);
Rect WindowRectOnScreen(const WindowRecord& record);
Rect ClientRectOnScreen(const WindowRecord& record);

BackendWindowState SnapshotLocked(const WindowRecord& record);
// Tells the backend about the window and its descendants (deferred).
void NotifyChangedLocked(WindowHandle window);

uint32_t TickNow();
void WakeQueue(ThreadQueue& queue);

// Drops posted messages, input, timers and pending sends of the windows (deferred handlers).
void FlushWindowsLocked(ThreadQueue& queue, const std::vector<WindowHandle>& windows);
void CompleteSendLocked(SendRecord& record, LResult result);
void SettleTicketLocked(const std::shared_ptr<InputTicket>& ticket, bool handled);

// --- Without the mutex ------------------------------------------------------------------------

// Calls the window's procedure on the calling thread (0 when the handle names nothing).
LResult CallProcedure(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
// Runs fn on the thread that owns the window: at once on that thread, else like a sent message.
// Returns fn's result, or 0 when the window is gone or being destroyed.
LResult RunOnOwnerThread(WindowHandle window, std::function<LResult()> fn);

// Changes visibility without the show command's state changes (used by ShowWindow, SetWindowPos
// and DestroyWindow).
void SetVisibleCore(WindowHandle window, bool visible, bool activate);
bool SetWindowPosCore(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y,
                      int32_t cx, int32_t cy, uint32_t flags);

// Input: routes the oldest raw input of the calling thread's queue into readyInput (or settles
// it when it needs no message). Called by retrieval with the guard held; may unlock it.
void RouteRawInput(Guard& guard, ThreadQueue& queue);
// Bookkeeping when an input message is removed from the queue (key state).
void NoteInputRemovedLocked(ThreadQueue& queue, const Message& msg);
// Posts due WM_MOUSEHOVER; returns the next hover deadline.
std::optional<SteadyClock::time_point> ServiceHoverLocked(ThreadQueue& queue);
// Starts the layer's own caption drag (or lets the backend do it).
void BeginWindowDrag(WindowHandle window, Point screenPoint);

Rect DefaultClientRect(uint32_t style, const Rect& windowRect);
int DefaultHitTest(WindowHandle window, Point screenPoint);
void StoreTitle(WindowHandle window, std::wstring_view title);

}  // namespace platform::detail
