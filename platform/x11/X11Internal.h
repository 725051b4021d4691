// Private to platform/X11*.cpp: the X11 backend's connections and windows.
//
// Connections. Each thread that owns windows has a display connection of its own, opened when it
// creates its first window and kept while the thread lives or any of its windows does, so a
// thread's windows never wait on another thread's connection. A watcher thread per connection
// polls the connection's socket; when events arrive it asks the owning thread (RunOnThreadSoon)
// to read them. That wakes the thread's message queue like a message sent to it, so a thread
// sleeping in GetMessage wakes for X events and for posted or sent messages alike. The watcher
// waits until the owner has read the events before it polls again, so a busy owner costs nothing.
// One more connection, opened when the backend starts, answers questions any thread may ask
// (monitors, the compositing manager).
//
// Xlib runs with XInitThreads: another thread may present a picture or change a window through
// the owner's connection. Events such calls read off the socket are handed to the owner the same
// way (the caller asks the owner to read them).
//
// Errors. X protocol errors (a window the window manager destroyed, focus given to a window not
// viewable yet) are ignored. A connection that breaks (the display went away) is marked dead and
// never used again; the process goes on without a display.
#pragma once
// The layer's headers first: Xlib's macros (None, Success, ...) must not reach them.
#include "platform/window/WindowBackend.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform::x11 {

struct Atoms {
  Atom wmProtocols, wmDeleteWindow, motifHints, netWmName, utf8String, netWmIcon, netWorkArea;
  Atom netMoveResize, netSupported, netSupportingCheck, netActiveWindow, netWmState, netStateAbove;
  Atom netStateSkipTaskbar, netStateSkipPager, netWindowType, netTypeNormal, netTypeDialog;
  Atom netTypeUtility, netWmPid, compositingManager, clipboard, targets, clipboardProperty;
  Atom netTypeDesktop, comptonShadow;
  void Load(Display* display, int screen);
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Opens DISPLAY; nullptr when it cannot be opened.
  static std::shared_ptr<Connection> Open(uint32_t ownerThread);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display = nullptr;
  int screen = 0;
  Window root = 0;
  uint32_t ownerThread = 0;
  Atoms atoms{};
  XIM inputMethod = nullptr;  // nullptr without an input method: XLookupString then

  bool Dead() const;
  // Starts the watcher thread (connections that own windows).
  void StartWatching();
  // Reads and handles every event there is; runs on the owning thread.
  void Pump();
  // After a call that may have read events off the socket: has the owner read them.
  void HandOverQueuedEvents();
  // Input the layer must have handled before the next event is read: a button press decides
  // what the pointer's following moves do (a caption drag starts when its message is handled),
  // while the layer keeps the buttons' state as soon as input is delivered. Reading resumes
  // when the press's message has been handled.
  InputDone HoldEventsUntilHandled();

  // Window-manager facts, asked of the server each time (a window manager may come and go).
  bool WindowManagerRunning();
  bool WindowManagerSupports(Atom feature);
  bool CompositingManagerRunning();

  // Owning thread only. A system move asked for by a press on a caption, handed to the window
  // manager once the pointer has moved a few pixels with the button still down (0: none).
  Window pendingMove = 0;
  int pendingFromX = 0, pendingFromY = 0;
  // The window a system move was handed to the window manager for, until the button is seen
  // up again (0: none).
  Window movingWindow = 0;
  // Whether this connection follows the stacking of every top-level window (a shadow keeps
  // below its owner's frame).
  bool watchingRoot = false;

 private:
  Connection() = default;
  void WatchLoop();
  void RequestPump();
  bool Held();

  std::thread watcher_;
  int stopPipe_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pumpQueued_ = false;
  bool held_ = false;
  bool stopping_ = false;
};

// The connection of the calling thread, opened on first use (nullptr when the display is gone).
std::shared_ptr<Connection> ThreadConnection();

// Marks the connection of this display dead (its socket broke).
void MarkDisplayDead(Display* display);

// What the backend keeps of one window. Guarded by `mutex`, except the fields set at creation.
struct NativeWindow {
  WindowHandle handle = nullptr;
  std::shared_ptr<Connection> connection;
  Window id = 0;
  bool topLevel = true;
  bool argb = false;  // a 32-bit visual: the picture's alpha reaches the compositing manager
  // A translucent window the pointer passes through, kept right below its owner. The window
  // manager never sees it (override-redirect): it is stacked by the layer, only ever below an
  // owner that is on screen, and leaves the screen before its owner.
  bool shadow = false;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;  // owned when argb
  GC gc = nullptr;
  XIC inputContext = nullptr;

  std::mutex mutex;
  BackendWindowState state;
  Rect placed;           // where X has the window: screen for top-level, parent-relative for a child
  unsigned long placedSerial = 0;  // the request that placed it there
  bool mapped = false;   // the layer shows it (on screen, or a map still to come)
  bool mapSent = false;  // XMapWindow sent, and no unmap since
  bool everMapped = false;
  bool mapQueued = false;  // the first map waits for the thread's next message retrieval
  bool destroyed = false;
  Window stackedUnder = 0;  // a shadow: the owner's frame it was last stacked below
  std::atomic<bool> viewable{false};  // MapNotify seen
  bool reparented = false;  // a window manager put it into a frame
  bool wantsFocus = false;
  bool hasFocus = false;       // FocusIn seen, FocusOut not yet
  bool focusRequested = false;  // the next FocusIn is the answer to our own request
  std::atomic<WindowHandle> owner{nullptr};
  std::optional<WindowRegion> shapedRegion;
  Size shapedSize;
  Picture picture;  // the last picture, kept to repaint exposed parts
  std::optional<Picture> bigIcon, smallIcon;
};

// The windows the backend shows (X11Backend.cpp); nullptr for one it does not know.
std::shared_ptr<NativeWindow> FindNative(WindowHandle window);
std::shared_ptr<NativeWindow> FindNativeById(const Connection& connection, Window id);
std::vector<std::shared_ptr<NativeWindow>> AllNatives();
// Stacks a shadow window right below its owner's frame; nothing while the owner is not on
// screen. With the shadow's mutex held.
void KeepBelowOwner(NativeWindow& shadow);
// Maps the shadows of a window that has just come on screen, below it. Owning thread.
void ShowShadowsOf(NativeWindow& owner);
// A top-level window changed its place in the stacking order: shadows it came between, or whose
// owner it is, go back below their owners. Owning thread.
void RestackShadows(Connection& connection, const XConfigureEvent& event);
// The pointer moved far enough with the button down after a press on a caption: the window
// manager is asked to move the window (_NET_WM_MOVERESIZE, from the press's point).
void StartSystemMove(Connection& connection);
// The button went up before the window manager took the pointer for a system move: the move
// is called off (_NET_WM_MOVERESIZE_CANCEL), or the window would stay stuck to the pointer.
void CancelSystemMove(Connection& connection);
// Gives the window the input focus (through the window manager when there is one). With the
// window's mutex held.
void FocusNative(NativeWindow& native);

// Handles one event read on the connection's owning thread (X11Events.cpp).
void HandleEvent(Connection& connection, XEvent& event);

// A property of 32-bit items (format 32 comes back as longs); empty when missing.
std::vector<long> ReadProperty32(Display* display, Window window, Atom property);

// Key mapping (X11Keys.cpp).
// The virtual key of a key event (0 for none), from its unshifted keysym.
uint32_t VirtualKeyOf(XKeyEvent& event);
// Whether the layer's TranslateMessage makes the character of this virtual key itself.
bool LayerTypesKey(uint32_t virtualKey);
// The text a key press types (UTF-32), through the input context when there is one.
std::u32string TypedText(XKeyEvent& event, XIC inputContext);

// Copies part of a picture to a window (X11Paint.cpp). rect is in client coordinates.
void PutPicture(NativeWindow& window, const Rect& rect);

// Turns a region into X rectangles: one per run of rows whose inside spans the same columns.
std::vector<XRectangle> RegionRectangles(const WindowRegion& region, Size windowSize);

}  // namespace platform::x11
