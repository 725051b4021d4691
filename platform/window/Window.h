// Windows, message queues and the messages between them: the part of the platform layer on which
// the skin toolkit builds every installer window.
//
// Windows. A window is a handle with a class (a registered name and a window procedure), a
// title, a style, an extended style, a rectangle, a parent (child windows) or an owner (owned
// top-level windows) and one pointer-sized user value for the C++ object behind it. Handles are
// safe when stale: a destroyed window's handle simply stops naming anything (IsWindow is false,
// every call fails with ERROR_INVALID_WINDOW_HANDLE) and is never reused, so nothing ever
// reaches freed memory through it.
//
// Threads. A window belongs to the thread that created it, and that thread has one message
// queue for all its windows: input and paint messages, timers, messages posted from any thread
// and messages sent from other threads. Retrieval order is the Windows one: messages sent by
// other threads are run first (they are never returned), then posted messages, then input, then
// WM_QUIT, then WM_PAINT, then WM_TIMER. Calls that change a window (SetWindowPos, ShowWindow,
// EnableWindow, ...) made on another thread are carried out on the owning thread, exactly like
// a sent message; reading a window's state (rectangles, style, visibility) works from any thread.
//
// Sending across threads. SendMessage to a window of another thread queues the message; the
// owning thread runs it the next time it retrieves messages (GetMessage, PeekMessage,
// WaitForMessages, or while it waits in a SendMessage of its own, so two threads that send to
// each other never deadlock), including nested modal loops such as a message box's. The sender
// waits. A send to a window that is being destroyed or is gone returns 0 at once, and a window's
// destruction releases, with 0, every sender still waiting for it. So a worker that sends to a
// window and a UI thread that destroys that window and then joins the worker never wait for
// each other.
//
// A thread that ends with windows left takes them with it: their handles become invalid and
// waiting senders get 0, but no window procedure is called any more (the objects behind them may
// be gone already, as they are at process exit).
//
// Backends. Where windows appear is the business of a backend (WindowBackend.h): the headless
// one (QV_BACKEND=headless, and whenever no other backend is available) keeps every window's
// rectangle, visibility and last picture in memory and lets tests inject input (Headless.h).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawing/Geometry.h"
#include "platform/drawing/Picture.h"
#include "platform/window/WindowConstants.h"

namespace platform {

// A window handle. Never dereferenced: it is a number that names a window until the window is
// destroyed. nullptr is no window.
using WindowHandle = struct WindowHandleTag*;

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

using WindowProc = LResult (*)(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Packing of two 16-bit values into an lParam or wParam (mouse coordinates, sizes, wheel deltas).
inline LParam MakeLParam(int32_t low, int32_t high) {
  return static_cast<LParam>(static_cast<uint32_t>((static_cast<uint32_t>(low) & 0xFFFF) |
                                                   (static_cast<uint32_t>(high) << 16)));
}
inline int32_t LowWordSigned(uintptr_t value) { return static_cast<int16_t>(value & 0xFFFF); }
inline int32_t HighWordSigned(uintptr_t value) { return static_cast<int16_t>((value >> 16) & 0xFFFF); }
inline uint32_t LowWord(uintptr_t value) { return static_cast<uint32_t>(value & 0xFFFF); }
inline uint32_t HighWord(uintptr_t value) { return static_cast<uint32_t>((value >> 16) & 0xFFFF); }

// --- Window classes ---------------------------------------------------------------------------

struct WindowClass {
  std::wstring name;  // compared without regard to case
  uint32_t style = 0;  // CS_*
  WindowProc procedure = nullptr;
};

// Registers a class for the whole process. False with ERROR_CLASS_ALREADY_EXISTS when the name
// is taken, ERROR_INVALID_PARAMETER without a name or procedure.
bool RegisterWindowClass(const WindowClass& windowClass);
bool IsWindowClassRegistered(std::wstring_view name);
std::wstring GetWindowClassName(WindowHandle window);
uint32_t GetWindowClassStyle(WindowHandle window);

// --- Creation and destruction -----------------------------------------------------------------

// What WM_NCCREATE and WM_CREATE carry in lParam (CREATESTRUCT).
struct CreateParams {
  void* createParam;  // the param given to CreateWindowEx
  WindowHandle parent;  // the parent of a child window, the owner of a top-level window
  int32_t x, y, width, height;  // as the window will be created (defaults already chosen)
  uint32_t style;
  uint32_t exStyle;
  const wchar_t* title;
  const wchar_t* className;
};

// Creates a window of a registered class on the calling thread. parent is the parent of a
// WS_CHILD window and the owner of any other window (the top-level ancestor of the given window
// becomes the owner). CW_USEDEFAULT for x or width lets the layer choose. Sends, in this order,
// WM_NCCREATE (0 fails the creation), WM_NCCALCSIZE, WM_CREATE (-1 fails it), WM_SIZE and WM_MOVE,
// and shows the window when WS_VISIBLE is set. Returns nullptr on failure (unknown class:
// ERROR_CANNOT_FIND_WND_CLASS; invalid parent; WS_CHILD without a parent: ERROR_TLW_WITH_WSCHILD).
WindowHandle CreateWindowEx(uint32_t exStyle, std::wstring_view className, std::wstring_view title,
                            uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                            WindowHandle parent, void* createParam);

// Destroys the window, its children and the windows it owns on this thread: owned windows first,
// then WM_DESTROY (parent before children), then WM_NCDESTROY (children before parent), after
// which the handles are invalid. Messages still queued for these windows are dropped (see
// SetDiscardedMessageHandler), their timers killed, waiting senders released with 0. Only the
// owning thread may destroy a window (ERROR_ACCESS_DENIED otherwise).
bool DestroyWindow(WindowHandle window);

// True from CreateWindowEx's WM_NCCREATE until the window's WM_NCDESTROY has returned.
bool IsWindow(WindowHandle window);
// True once DestroyWindow has started on the window (and while it is gone).
bool IsWindowBeingDestroyed(WindowHandle window);

// The thread that owns the window (its GetCurrentThreadId), 0 for an invalid handle.
uint32_t GetWindowThreadId(WindowHandle window);

// --- Properties -------------------------------------------------------------------------------

// One pointer-sized value for the object behind the window (GWLP_USERDATA). Set returns the
// previous value.
intptr_t SetWindowUserData(WindowHandle window, intptr_t value);
intptr_t GetWindowUserData(WindowHandle window);

// Replaces the window procedure (subclassing); returns the previous one, nullptr on failure.
WindowProc SetWindowProcedure(WindowHandle window, WindowProc procedure);
WindowProc GetWindowProcedure(WindowHandle window);
// Calls a procedure the way the window procedure chain does (CallWindowProc).
LResult CallWindowProcedure(WindowProc procedure, WindowHandle window, uint32_t message,
                            WParam wParam, LParam lParam);

// Style bits. Setting them changes no geometry by itself (SetWindowPos with SWP_FRAMECHANGED
// recomputes the client area); WS_VISIBLE and WS_DISABLED are managed by ShowWindow and
// EnableWindow and keep their value when set here. Set returns the previous value, 0 on failure.
uint32_t GetWindowStyle(WindowHandle window);
uint32_t SetWindowStyle(WindowHandle window, uint32_t style);
uint32_t GetWindowExStyle(WindowHandle window);
uint32_t SetWindowExStyle(WindowHandle window, uint32_t exStyle);

bool SetWindowText(WindowHandle window, std::wstring_view text);
std::wstring GetWindowText(WindowHandle window);

// GetParent as Windows has it: the parent of a child window, the owner of an owned top-level
// window, nullptr otherwise.
WindowHandle GetParent(WindowHandle window);
// The owner of a top-level window (GW_OWNER), nullptr for child and unowned windows.
WindowHandle GetOwner(WindowHandle window);
// The top-level window that holds the window (the window itself when it is top-level).
WindowHandle GetTopLevelWindow(WindowHandle window);
// Whether child is a descendant of parent.
bool IsChild(WindowHandle parent, WindowHandle child);

// --- Geometry ---------------------------------------------------------------------------------

// The window's rectangle in screen coordinates.
bool GetWindowRect(WindowHandle window, Rect& rect);
// The client area in client coordinates: (0, 0, width, height).
bool GetClientRect(WindowHandle window, Rect& rect);
bool ScreenToClient(WindowHandle window, Point& point);
bool ClientToScreen(WindowHandle window, Point& point);

// Z-order values for SetWindowPos's insertAfter.
inline WindowHandle const HWND_TOP = nullptr;
inline WindowHandle const HWND_BOTTOM = reinterpret_cast<WindowHandle>(1);
inline WindowHandle const HWND_TOPMOST = reinterpret_cast<WindowHandle>(-1);
inline WindowHandle const HWND_NOTOPMOST = reinterpret_cast<WindowHandle>(-2);

// What WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED carry in lParam (WINDOWPOS). In
// WM_WINDOWPOSCHANGING the procedure may change the position, size and flags.
struct WindowPos {
  WindowHandle window;
  WindowHandle insertAfter;
  int32_t x, y, cx, cy;  // window rectangle, relative to the parent's client area for a child
  uint32_t flags;        // SWP_*; in WM_WINDOWPOSCHANGED SWP_NOMOVE/NOSIZE mark what did not change
};

// What WM_NCCALCSIZE carries in lParam (NCCALCSIZE_PARAMS): rects[0] holds the proposed window
// rectangle and the procedure turns it into the client rectangle (same coordinates). wParam is
// always 1 here, and the client rectangle is the first member, so a procedure that reads lParam
// as a plain Rect gets it too.
struct NcCalcSizeParams {
  Rect rects[3];
  WindowPos* pos;
};

// What WM_GETMINMAXINFO carries in lParam (MINMAXINFO). Sent before a window is maximised.
struct MinMaxInfo {
  Point reserved;
  Point maxSize;
  Point maxPosition;  // relative to the monitor
  Point minTrackSize;
  Point maxTrackSize;
};

// Moves, sizes, shows or hides a window (coordinates relative to the parent's client area for a
// child window, screen coordinates otherwise). Sends WM_WINDOWPOSCHANGING, WM_NCCALCSIZE when the
// size changes or with SWP_FRAMECHANGED, and WM_WINDOWPOSCHANGED, whose default handling sends
// WM_MOVE and WM_SIZE. A size change invalidates the client area. A top-level window is
// activated unless SWP_NOACTIVATE is given.
bool SetWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t cx,
                  int32_t cy, uint32_t flags);
bool MoveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height,
                bool repaint);
// SW_* commands; returns whether the window was visible before. SW_SHOW, SW_SHOWNORMAL,
// SW_RESTORE and SW_MAXIMIZE activate the window; SW_MINIMIZE, SW_MAXIMIZE and SW_RESTORE change
// its state (WS_MINIMIZE, WS_MAXIMIZE) and send WM_SIZE with the matching kind.
bool ShowWindow(WindowHandle window, int command);
// The window and all its ancestors have WS_VISIBLE.
bool IsWindowVisible(WindowHandle window);
bool IsIconic(WindowHandle window);
bool IsZoomed(WindowHandle window);

// Enables or disables mouse and keyboard input to the window (WS_DISABLED, WM_ENABLE). Returns
// whether the window was disabled before. A disabled window loses the focus.
bool EnableWindow(WindowHandle window, bool enable);
bool IsWindowEnabled(WindowHandle window);

// A rounded-rectangle window region (the corners of a skin window): the window shows, and takes
// mouse input, only inside it. Coordinates relative to the window's top-left corner; ellipse
// 0,0 is a plain rectangle. nullopt removes the region.
struct WindowRegion {
  Rect bounds;
  int32_t ellipseWidth = 0;
  int32_t ellipseHeight = 0;
  bool Contains(Point windowPoint) const;
  bool operator==(const WindowRegion&) const = default;
};
bool SetWindowRegion(WindowHandle window, std::optional<WindowRegion> region);
std::optional<WindowRegion> GetWindowRegion(WindowHandle window);

// --- Monitors ---------------------------------------------------------------------------------

struct MonitorInfo {
  Rect monitor;   // the whole screen
  Rect workArea;  // without task bars and panels
};
// The monitor nearest to the window (the primary one for nullptr or an invalid handle).
MonitorInfo GetMonitorInfoForWindow(WindowHandle window);
MonitorInfo GetMonitorInfoForPoint(Point screenPoint);
MonitorInfo GetPrimaryMonitorInfo();

// --- Activation, focus, capture, mouse tracking -----------------------------------------------
// These are per thread, as on Windows: each thread has its own active window, focus window and
// capture window, and may only set them to its own windows.

// Activates a top-level window of this thread: WM_NCACTIVATE and WM_ACTIVATE to the window that
// loses and the one that gains activation; the default handling of WM_ACTIVATE gives the window
// the focus. Returns the previously active window.
WindowHandle SetActiveWindow(WindowHandle window);
WindowHandle GetActiveWindow();
// Gives the keyboard focus to a window of this thread (activating its top-level window):
// WM_KILLFOCUS to the old focus, WM_SETFOCUS to the new. nullptr removes the focus. Returns the
// previous focus window, nullptr on failure.
WindowHandle SetFocus(WindowHandle window);
WindowHandle GetFocus();
// Sends all mouse input of this thread to the window until ReleaseCapture; WM_CAPTURECHANGED
// tells the window that loses it.
WindowHandle SetCapture(WindowHandle window);
bool ReleaseCapture();
WindowHandle GetCapture();

// TrackMouseEvent: TME_LEAVE posts WM_MOUSELEAVE once the pointer leaves the client area;
// TME_HOVER posts WM_MOUSEHOVER once the pointer rests hoverTime milliseconds (HOVER_DEFAULT:
// 400) inside it. Each request is answered once; TME_CANCEL withdraws.
bool TrackMouseEvent(WindowHandle window, uint32_t flags, uint32_t hoverTime = HOVER_DEFAULT);
// Where the pointer last was, in screen coordinates.
Point GetCursorPos();
// Whether a key is down as far as the messages this thread has retrieved tell (the high bit of
// GetKeyState). Also answers VK_LBUTTON, VK_RBUTTON and VK_MBUTTON.
bool IsKeyDown(uint32_t virtualKey);
// The double-click time in milliseconds (two presses within it and 4 pixels of each other on a
// window whose class has CS_DBLCLKS give WM_xBUTTONDBLCLK for the second).
uint32_t GetDoubleClickTime();
void SetDoubleClickTime(uint32_t milliseconds);  // 0: back to 500

// --- Painting ---------------------------------------------------------------------------------

// Adds a client rectangle (nullptr: the whole client area) to the window's update region. A
// visible window with a non-empty update region gets WM_PAINT when its thread has nothing else
// to retrieve (and before timers). Any thread may invalidate.
bool InvalidateRect(WindowHandle window, const Rect* rect);
// Removes a rectangle (nullptr: everything) from the update region.
bool ValidateRect(WindowHandle window, const Rect* rect);
// The bounding rectangle of the update region, in client coordinates; false when it is empty.
bool GetUpdateRect(WindowHandle window, Rect& rect);
// Sends WM_PAINT at once when the update region is not empty.
bool UpdateWindow(WindowHandle window);

// What BeginPaint gives: the rectangle to repaint. BeginPaint validates the update region;
// EndPaint closes the paint.
struct PaintInfo {
  Rect paintRect;
};
bool BeginPaint(WindowHandle window, PaintInfo& info);
void EndPaint(WindowHandle window, const PaintInfo& info);

// A finished picture of the client area (Picture.h). The skin host paints off-screen and hands
// the whole picture over in one step; the backend shows it (the headless backend keeps it for
// tests to read). stride in pixels (at least width). False for an invalid window or a malformed
// picture.
bool PresentPicture(WindowHandle window, const uint32_t* pixels, int32_t width, int32_t height,
                    int32_t stride);

// --- Messages ---------------------------------------------------------------------------------

struct Message {
  WindowHandle window = nullptr;  // nullptr for a thread message (PostThreadMessage, WM_QUIT)
  uint32_t message = 0;
  WParam wParam = 0;
  LParam lParam = 0;
  uint32_t time = 0;  // milliseconds of a monotonic clock
  Point point;        // pointer position in screen coordinates when the message was queued
};

// Queues a message for the window's thread and returns at once; window nullptr posts to the
// calling thread's own queue. False with ERROR_INVALID_WINDOW_HANDLE when the window is gone or
// being destroyed.
bool PostMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);
// Queues a thread message (window nullptr) for the thread with that id; false with
// ERROR_INVALID_THREAD_ID when that thread has no message queue.
bool PostThreadMessage(uint32_t threadId, uint32_t message, WParam wParam, LParam lParam);
// Sets the quit flag of the calling thread's queue: GetMessage returns 0 with WM_QUIT once the
// posted messages before it have been retrieved.
void PostQuitMessage(int exitCode);

// Calls the window procedure and returns its result: directly on the owning thread, otherwise
// through the owning thread's queue, waiting for it (see the top of this file). 0 at once for a
// window that is gone or, from another thread, being destroyed.
LResult SendMessage(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Waits for the next message of this thread's queue (window filter: that window and its
// children; range: min..max, 0,0 for all) and removes it. Returns 1, 0 for WM_QUIT (from
// PostQuitMessage or posted), -1 for an invalid window filter. Messages sent by other threads are run while waiting.
int GetMessage(Message& message, WindowHandle window = nullptr, uint32_t min = 0, uint32_t max = 0);
// Like GetMessage without waiting: true when a message was there. PM_NOREMOVE leaves it queued
// (WM_PAINT always stays until validated, a timer is only reset when removed).
bool PeekMessage(Message& message, WindowHandle window, uint32_t min, uint32_t max, uint32_t remove);
// Runs messages sent by other threads and waits up to timeoutMs (0xFFFFFFFF: for ever) until
// GetMessage would return at once. True when it would, false on time-out.
bool WaitForMessages(uint32_t timeoutMs);

// What the calling thread's queue holds, without running or removing anything (QS_* bits).
constexpr uint32_t QS_KEY = 0x0001;
constexpr uint32_t QS_MOUSE = 0x0006;
constexpr uint32_t QS_POSTMESSAGE = 0x0008;
constexpr uint32_t QS_TIMER = 0x0010;
constexpr uint32_t QS_PAINT = 0x0020;
constexpr uint32_t QS_SENDMESSAGE = 0x0040;
constexpr uint32_t QS_INPUT = QS_KEY | QS_MOUSE;
uint32_t GetQueueStatus();

// WM_KEYDOWN (WM_SYSKEYDOWN) of a key that types a character posts WM_CHAR (WM_SYSCHAR) ahead of
// every other posted message, by a US keyboard layout with Shift. Returns whether it posted.
bool TranslateMessage(const Message& message);
// Calls the procedure of the message's window; 0 for thread messages and foreign windows.
LResult DispatchMessage(const Message& message);

// A posted message that is dropped without being retrieved (its window was destroyed, or its
// thread ended) is handed to the handler registered for its number, so that whatever the
// poster attached to it (a task object in wParam) can be freed. Runs on the thread that drops it.
using DiscardedMessageHandler = void (*)(const Message& message);
void SetDiscardedMessageHandler(uint32_t message, DiscardedMessageHandler handler);

// --- Timers -----------------------------------------------------------------------------------

// Starts (or restarts) the window's timer id: WM_TIMER with wParam id every interval
// milliseconds (at least 10) of the tick count (Clock.h: a test that sets the clock decides when
// a timer falls due, and a thread waiting for messages wakes when it moves the clock on). At most
// one WM_TIMER of a timer is pending at any time: a thread that falls behind gets one, not a
// burst. Only the owning thread may set or kill its windows' timers (ERROR_ACCESS_DENIED from any
// other thread, and the timer is left as it was). Returns id, 0 on failure.
uintptr_t SetTimer(WindowHandle window, uintptr_t id, uint32_t intervalMs);
bool KillTimer(WindowHandle window, uintptr_t id);

// --- Default handling -------------------------------------------------------------------------

// The default window procedure: WM_NCCREATE accepts; WM_NCCALCSIZE takes the frame of the style
// off the window rectangle; WM_NCHITTEST answers HTCLIENT in the client area (HTCAPTION in a
// caption, HTNOWHERE outside); WM_CLOSE destroys the window; WM_SYSCOMMAND SC_CLOSE sends
// WM_CLOSE, SC_MINIMIZE/SC_MAXIMIZE/SC_RESTORE change the window's state, SC_MOVE starts a move;
// Alt+F4 sends SC_CLOSE to the top-level window; WM_NCLBUTTONDOWN on HTCAPTION moves the window
// with the pointer until the button is released; WM_WINDOWPOSCHANGED sends WM_MOVE and WM_SIZE;
// WM_ACTIVATE focuses the window; WM_PAINT validates; WM_RBUTTONUP sends WM_CONTEXTMENU;
// WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH work on the title; everything else returns 0.
LResult DefWindowProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// Frame sizes used by the default WM_NCCALCSIZE and WM_NCHITTEST.
constexpr int32_t kCaptionHeight = 24;
constexpr int32_t kThickFrameWidth = 4;
constexpr int32_t kBorderWidth = 1;

}  // namespace platform
