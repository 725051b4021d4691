// Display connections of the X11 backend: one per thread that owns windows, its watcher thread,
// reading its events on the owning thread, and what a connection asks the server about the
// window manager.
// The layer's headers before Xlib's: its macros (None, Success, ...) must not reach them.
#include "platform/system/Thread.h"
#include "platform/x11/X11Internal.h"

#include <X11/Xatom.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <string>

namespace platform::x11 {

namespace {

// Guards deadFlags: Dead, MarkDisplayDead, Open and the destructor all lock it, so no flag is read
// while the destructor deletes it.
std::mutex registryMutex;
// Every open connection by its display, to mark it dead from Xlib's I/O error handlers.
std::unordered_map<Display*, std::atomic<bool>*> deadFlags;

// Swallows every protocol error, such as one about a window that has already gone, so Xlib's
// default handler does not end the process.
int IgnoreProtocolError(Display*, XErrorEvent*) { return 0; }

// Called by Xlib when a display breaks; it only marks that display dead, so the loops and pumps
// that check Dead stop using it.
int NoteBrokenConnection(Display* display) {
  MarkDisplayDead(display);
  return 0;
}

// Without this Xlib ends the process when the display goes away.
void KeepRunningAfterBreak(Display* display, void*) { MarkDisplayDead(display); }

// Xlib's error handlers are process-wide, so they are installed once, whichever thread opens the
// first connection.
void InstallErrorHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    XSetErrorHandler(IgnoreProtocolError);
    XSetIOErrorHandler(NoteBrokenConnection);
  });
}

// The input method of the user's session (XMODIFIERS), else Xlib's own, which still turns key
// presses into text; nullptr when neither opens.
XIM OpenInputMethod(Display* display) {
  // The empty modifier string takes XMODIFIERS from the environment; it is tried only when Xlib
  // supports the current locale.
  if (XSupportsLocale() && XSetLocaleModifiers("")) {
    if (XIM im = XOpenIM(display, nullptr, nullptr, nullptr)) return im;
  }
  // Xlib's built-in method, reached when the session's method is not set or does not open.
  if (XSetLocaleModifiers("@im=none")) return XOpenIM(display, nullptr, nullptr, nullptr);
  return nullptr;
}

// Each thread keeps its own connection; ThreadConnection replaces it once it is dead.
thread_local std::shared_ptr<Connection> threadConnection;

}  // namespace

// A display with no entry, such as one whose connection was already destroyed, is left alone.
void MarkDisplayDead(Display* display) {
  std::lock_guard lock(registryMutex);
  auto it = deadFlags.find(display);
  if (it != deadFlags.end()) it->second->store(true);
}

// All atoms are interned in one XInternAtoms round trip; the compositing manager's atom is per
// screen, so screen 0 gives _NET_WM_CM_S0.
void Atoms::Load(Display* display, int screen) {
  std::string cm = "_NET_WM_CM_S" + std::to_string(screen);
  const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_MOTIF_WM_HINTS", "_NET_WM_NAME",
                         "UTF8_STRING", "_NET_WM_ICON", "_NET_WORKAREA", "_NET_WM_MOVERESIZE",
                         "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK", "_NET_ACTIVE_WINDOW",
                         "_NET_WM_STATE", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                         "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG",
                         "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_PID", cm.c_str(), "CLIPBOARD",
                         "TARGETS", "QV_CLIPBOARD", "_NET_WM_WINDOW_TYPE_DESKTOP",
                         "_COMPTON_SHADOW"};
  // Must match names entry for entry: the i-th name fills the i-th slot, and count is taken from
  // this array.
  Atom* slots[] = {&wmProtocols, &wmDeleteWindow, &motifHints, &netWmName, &utf8String, &netWmIcon,
                   &netWorkArea, &netMoveResize, &netSupported, &netSupportingCheck, &netActiveWindow,
                   &netWmState, &netStateAbove, &netStateSkipTaskbar, &netStateSkipPager,
                   &netWindowType, &netTypeNormal, &netTypeDialog, &netTypeUtility, &netWmPid,
                   &compositingManager, &clipboard, &targets, &clipboardProperty, &netTypeDesktop,
                   &comptonShadow};
  constexpr int count = sizeof(slots) / sizeof(slots[0]);
  Atom atoms[count];
  XInternAtoms(display, const_cast<char**>(names), count, False, atoms);
  for (int i = 0; i < count; ++i) *slots[i] = atoms[i];
}

std::shared_ptr<Connection> Connection::Open(uint32_t ownerThread) {
  InstallErrorHandlers();
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  std::shared_ptr<Connection> connection(new Connection);
  connection->display = display;
  connection->screen = DefaultScreen(display);
  connection->root = RootWindow(display, connection->screen);
  connection->ownerThread = ownerThread;
  connection->atoms.Load(display, connection->screen);
  XSetIOErrorExitHandler(display, KeepRunningAfterBreak, nullptr);
  {
    std::lock_guard lock(registryMutex);
    // The flag is kept on the heap so its address holds while the map grows; the destructor
    // deletes it.
    deadFlags[display] = new std::atomic<bool>(false);
  }
  connection->inputMethod = OpenInputMethod(display);
  return connection;
}

// The watcher is stopped and joined first: stopping_ ends its condition wait, and the pipe byte
// wakes its poll. Only then are the pipe, the flag and the display released.
Connection::~Connection() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (stopPipe_[1] >= 0) (void)!write(stopPipe_[1], "x", 1);
  if (watcher_.joinable()) watcher_.join();
  for (int fd : stopPipe_)
    if (fd >= 0) close(fd);
  // Read before the entry is erased, since afterwards Dead would report true for any display.
  bool dead = Dead();
  {
    std::lock_guard lock(registryMutex);
    auto it = deadFlags.find(display);
    if (it != deadFlags.end()) {
      delete it->second;
      deadFlags.erase(it);
    }
  }
  // A broken display is not closed, and neither is its input method.
  if (dead) return;
  if (inputMethod) XCloseIM(inputMethod);
  XCloseDisplay(display);
}

bool Connection::Dead() const {
  std::lock_guard lock(registryMutex);
  auto it = deadFlags.find(display);
  return it == deadFlags.end() || it->second->load();
}

void Connection::StartWatching() {
  // A second call does nothing, and no watcher starts if the stop pipe cannot be made.
  if (watcher_.joinable() || pipe2(stopPipe_, O_CLOEXEC) != 0) return;
  watcher_ = std::thread([this] { WatchLoop(); });
}

// On the watcher thread: it never reads events itself. It asks the owner thread to Pump when the
// socket is readable, then waits until that pump has run and no input is held.
void Connection::WatchLoop() {
  int fd = ConnectionNumber(display);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // An interrupted poll is retried; any other failure ends the watcher.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A readable stop pipe means the destructor is waiting for this thread.
    if (fds[1].revents) return;
    RequestPump();
    std::unique_lock lock(mutex_);
    // The owner reads the events; until then the socket stays readable and polling would spin.
    cv_.wait(lock, [&] { return (!pumpQueued_ && !held_) || stopping_; });
    if (stopping_ || Dead()) return;
  }
}

// pumpQueued_ folds repeated requests into one queued Pump; the weak pointer makes a Pump that
// runs after the connection is gone do nothing.
void Connection::RequestPump() {
  {
    std::lock_guard lock(mutex_);
    if (pumpQueued_) return;
    pumpQueued_ = true;
  }
  std::weak_ptr<Connection> weak = weak_from_this();
  bool queued = RunOnThreadSoon(ownerThread, [weak] {
    if (std::shared_ptr<Connection> self = weak.lock()) self->Pump();
  });
  // RunOnThreadSoon failing means the owner thread has ended, so the watcher is told to stop
  // rather than wait forever.
  if (queued) return;
  // The owning thread has ended: nobody will read this connection any more.
  {
    std::lock_guard lock(mutex_);
    pumpQueued_ = false;
    stopping_ = true;
  }
  cv_.notify_all();
}

bool Connection::Held() {
  std::lock_guard lock(mutex_);
  return held_;
}

// After a button press, Pump stops reading until the layer has handled the input. The returned
// callback ignores its argument, clears held_, wakes the watcher and asks for a pump for events
// that arrived meanwhile.
InputDone Connection::HoldEventsUntilHandled() {
  {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  std::weak_ptr<Connection> weak = weak_from_this();
  return [weak](bool) {
    std::shared_ptr<Connection> self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->held_ = false;
    }
    self->cv_.notify_all();
    self->RequestPump();
  };
}

// Runs on the owner thread; XFilterEvent gives the input method the first look. Clearing
// pumpQueued_ and notifying lets the watcher poll again.
void Connection::Pump() {
  while (!Dead() && !Held() && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (XFilterEvent(&event, 0)) continue;  // the input method's own
    HandleEvent(*this, event);
  }
  {
    std::lock_guard lock(mutex_);
    pumpQueued_ = false;
  }
  cv_.notify_all();
}

// Events already in Xlib's buffer leave the socket unreadable, so the watcher would never notice
// them; QueuedAlready counts them without reading the socket.
void Connection::HandOverQueuedEvents() {
  if (!Dead() && XEventsQueued(display, QueuedAlready) > 0) RequestPump();
}

// Reads at most 4096 items; Xlib returns format-32 data as longs. Failure or any other format
// gives an empty vector.
std::vector<long> ReadProperty32(Display* display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success)
    return values;
  if (data && format == 32) {
    const long* items = reinterpret_cast<const long*>(data);
    values.assign(items, items + count);
  }
  if (data) XFree(data);
  return values;
}

// The root's _NET_SUPPORTING_WM_CHECK names a window whose own property of that name must name
// itself.
bool Connection::WindowManagerRunning() {
  std::vector<long> check = ReadProperty32(display, root, atoms.netSupportingCheck);
  if (check.empty()) return false;
  // A stale property of a window manager that is gone names a window that no longer says so.
  std::vector<long> again = ReadProperty32(display, static_cast<Window>(check[0]), atoms.netSupportingCheck);
  return !again.empty() && again[0] == check[0];
}

bool Connection::WindowManagerSupports(Atom feature) {
  if (!WindowManagerRunning()) return false;
  for (long atom : ReadProperty32(display, root, atoms.netSupported))
    if (static_cast<Atom>(atom) == feature) return true;
  return false;
}

bool Connection::CompositingManagerRunning() {
  return XGetSelectionOwner(display, atoms.compositingManager) != 0;
}

// A dead connection is replaced by a fresh one with its own watcher; holders of the old shared_ptr
// keep it until they drop it.
std::shared_ptr<Connection> ThreadConnection() {
  if (threadConnection && !threadConnection->Dead()) return threadConnection;
  threadConnection = Connection::Open(GetCurrentThreadId());
  if (threadConnection) threadConnection->StartWatching();
  return threadConnection;
}

}  // namespace platform::x11
