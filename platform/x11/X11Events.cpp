// Events of a thread's connection, read on that thread: exposure repaints from the kept picture,
// the window manager's moves, focus as activation, close requests as the system close, and the
// user's pointer and keys as the layer's input.
// The layer's headers before Xlib's: its macros (None, Success, ...) must not reach them.
#include "platform/x11/X11Internal.h"

#include <cstdlib>
#include <utility>

#include <X11/Xatom.h>


namespace platform::x11 {

namespace {

// How far the pointer goes with the button down before a press on a caption becomes a move.
constexpr int kMoveThreshold = 3;

void OnExpose(NativeWindow& native, const XExposeEvent& event) {
  std::lock_guard lock(native.mutex);
  if (native.connection->Dead()) return;
  Point offset{native.state.clientRect.left - native.state.windowRect.left,
               native.state.clientRect.top - native.state.windowRect.top};
  Rect exposed{event.x - offset.x, event.y - offset.y, event.x + event.width - offset.x,
               event.y + event.height - offset.y};
  PutPicture(native, exposed);
  if (event.count == 0) XFlush(native.connection->display);
}

Point RootPosition(NativeWindow& native, const XConfigureEvent& event) {
  // A synthetic event from the window manager, or one about a window still on the root, has
  // screen coordinates; a reparented window's real event is relative to its frame.
  if (event.send_event || !native.reparented) return {event.x, event.y};
  Connection& c = *native.connection;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(c.display, native.id, c.root, 0, 0, &x, &y, &child);
  return {x, y};
}

// The window manager moved the window (its own placement, or a move it carried out for
// BeginSystemMove): the layer learns where it is. Events about positions the layer asked for
// before its latest request are stale and ignored.
void OnConfigure(NativeWindow& native, const XConfigureEvent& event) {
  if (!native.topLevel || native.shadow) return;
  Point at;
  {
    std::lock_guard lock(native.mutex);
    if (event.serial < native.placedSerial) return;
    at = RootPosition(native, event);
    if (at.x == native.state.windowRect.left && at.y == native.state.windowRect.top) return;
    native.placed = {at.x, at.y, at.x + native.placed.Width(), at.y + native.placed.Height()};
  }
  SetWindowPos(native.handle, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OnMap(NativeWindow& native) {
  bool active = GetActiveWindow() == native.handle;
  {
    std::lock_guard lock(native.mutex);
    native.viewable = true;
    if (native.wantsFocus && active) FocusNative(native);
  }
  // Only now does the window manager know the window: its shadows may be stacked against it.
  if (!native.shadow) ShowShadowsOf(native);
}

// A disabled window (the owner of a modal box) passes the focus on to its enabled owned window.
WindowHandle EnabledOwnedWindow(WindowHandle owner) {
  for (const std::shared_ptr<NativeWindow>& native : AllNatives()) {
    WindowHandle handle = native->handle;
    if (GetOwner(handle) == owner && IsWindowVisible(handle) && IsWindowEnabled(handle)) return handle;
  }
  return nullptr;
}

// Focus the display gives by itself (a window manager, another program) activates the window;
// the focus the layer asked for (when it activated the window) changes nothing: by the time it
// arrives the layer may have activated another window.
bool NoteFocusIn(NativeWindow& native) {
  std::lock_guard lock(native.mutex);
  native.hasFocus = true;
  return std::exchange(native.focusRequested, false);
}

void OnFocusIn(NativeWindow& native, const XFocusChangeEvent& event) {
  if (event.detail == NotifyPointer) return;
  if (native.inputContext) XSetICFocus(native.inputContext);
  if (NoteFocusIn(native)) return;
  WindowHandle handle = native.handle;
  if (!IsWindowEnabled(handle)) handle = EnabledOwnedWindow(handle);
  if (!handle || GetActiveWindow() == handle) return;
  if (handle != native.handle) {
    if (std::shared_ptr<NativeWindow> owned = FindNative(handle)) {
      std::lock_guard lock(owned->mutex);
      FocusNative(*owned);
    }
  }
  SetActiveWindow(handle);
}

// Focus that left for another program deactivates the window; focus moved by the layer to
// another of its windows has already changed the active window.
void OnFocusOut(NativeWindow& native, const XFocusChangeEvent& event) {
  if (event.detail == NotifyPointer || event.detail == NotifyInferior) return;
  if (native.inputContext) XUnsetICFocus(native.inputContext);
  {
    std::lock_guard lock(native.mutex);
    native.hasFocus = false;
  }
  if (event.mode == NotifyGrab || event.mode == NotifyUngrab) return;
  if (GetActiveWindow() == native.handle) SetActiveWindow(nullptr);
}

void OnClientMessage(NativeWindow& native, const XClientMessageEvent& event) {
  const Atoms& atoms = native.connection->atoms;
  if (event.message_type != atoms.wmProtocols || static_cast<Atom>(event.data.l[0]) != atoms.wmDeleteWindow)
    return;
  // The close box of the window manager is the system close; a disabled window has none.
  if (IsWindowEnabled(native.handle)) PostMessage(native.handle, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool NextIsMotionOf(Display* display, Window window) {
  if (XEventsQueued(display, QueuedAlready) == 0) return false;
  XEvent next;
  XPeekEvent(display, &next);
  return next.type == MotionNotify && next.xmotion.window == window;
}

void Deliver(WindowHandle window, InputKind kind, Point at, MouseButton button = MouseButton::Left,
             int32_t wheel = 0, InputDone done = nullptr) {
  InputEvent input;
  input.kind = kind;
  input.screenPoint = at;
  input.button = button;
  input.wheelDelta = wheel;
  DeliverInput(window, input, std::move(done));
}

void OnButton(NativeWindow& native, const XButtonEvent& event) {
  Point at{event.x_root, event.y_root};
  bool down = event.type == ButtonPress;
  Connection& c = *native.connection;
  if (down) c.movingWindow = c.pendingMove = 0;
  if (!down && event.button == Button1) {
    c.pendingMove = 0;  // a click: nothing to move
    CancelSystemMove(c);
  }
  InputKind kind = down ? InputKind::ButtonDown : InputKind::ButtonUp;
  auto press = [&](MouseButton button) {
    Deliver(native.handle, kind, at, button, 0, down ? native.connection->HoldEventsUntilHandled() : nullptr);
  };
  switch (event.button) {
    case Button1: return press(MouseButton::Left);
    case Button2: return press(MouseButton::Middle);
    case Button3: return press(MouseButton::Right);
    case Button4:
    case Button5:
      if (down) Deliver(native.handle, InputKind::Wheel, at, MouseButton::Left, event.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA);
      return;
    default: return;
  }
}

void OnMotion(NativeWindow& native, const XMotionEvent& event) {
  // Only the latest position of a burst matters.
  if (NextIsMotionOf(native.connection->display, event.window)) return;
  Point at{event.x_root, event.y_root};
  Connection& c = *native.connection;
  if (!(event.state & Button1Mask)) {
    c.movingWindow = c.pendingMove = 0;  // the move is over, or never began
  } else if (c.pendingMove && (std::abs(at.x - c.pendingFromX) > kMoveThreshold ||
                               std::abs(at.y - c.pendingFromY) > kMoveThreshold)) {
    StartSystemMove(c);
  }
  // A window manager's move took the button release: the layer still thinks it is down.
  if (IsKeyDown(VK_LBUTTON) && !(event.state & Button1Mask)) Deliver(native.handle, InputKind::ButtonUp, at);
  Deliver(native.handle, InputKind::MouseMove, at);
}

void OnCrossing(NativeWindow& native, const XCrossingEvent& event) {
  if (event.mode != NotifyNormal || event.detail == NotifyInferior) return;
  // Leaving: the point lies outside the window (or outside its shape), so the layer ends the
  // hover and posts WM_MOUSELEAVE to whoever tracks it.
  Deliver(native.handle, InputKind::MouseMove, {event.x_root, event.y_root});
}

void OnKey(NativeWindow& native, XKeyEvent& event) {
  uint32_t key = VirtualKeyOf(event);
  InputEvent input;
  if (event.type == KeyRelease) {
    if (!key) return;
    input.kind = InputKind::KeyUp;
    input.virtualKey = key;
    return DeliverInput(native.handle, input);
  }
  std::u32string text = TypedText(event, native.inputContext);
  if (key) {
    input.kind = InputKind::KeyDown;
    input.virtualKey = key;
    DeliverInput(native.handle, input);
  }
  // Characters the layer's key translation does not make itself (an input method's text, keys
  // of other layouts) arrive as they are.
  if (key && LayerTypesKey(key)) return;
  for (char32_t c : text) {
    if (c < 0x20 || c == 0x7F) continue;
    InputEvent typed;
    typed.kind = InputKind::Char;
    typed.character = c;
    DeliverInput(native.handle, typed);
  }
}

}  // namespace

void HandleEvent(Connection& connection, XEvent& event) {
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    return;
  }
  if (event.xany.window == connection.root) {
    if (event.type == ConfigureNotify && connection.watchingRoot) RestackShadows(connection, event.xconfigure);
    return;
  }
  std::shared_ptr<NativeWindow> native = FindNativeById(connection, event.xany.window);
  if (!native) return;
  switch (event.type) {
    case Expose: return OnExpose(*native, event.xexpose);
    case ConfigureNotify: return OnConfigure(*native, event.xconfigure);
    case ReparentNotify: {
      std::lock_guard lock(native->mutex);
      native->reparented = event.xreparent.parent != connection.root;
      return;
    }
    case MapNotify: return OnMap(*native);
    case UnmapNotify: {
      std::lock_guard lock(native->mutex);
      native->viewable = false;
      return;
    }
    case FocusIn: return OnFocusIn(*native, event.xfocus);
    case FocusOut: return OnFocusOut(*native, event.xfocus);
    case ClientMessage: return OnClientMessage(*native, event.xclient);
    case ButtonPress:
    case ButtonRelease: return OnButton(*native, event.xbutton);
    case MotionNotify: return OnMotion(*native, event.xmotion);
    case EnterNotify:
    case LeaveNotify: return OnCrossing(*native, event.xcrossing);
    case KeyPress:
    case KeyRelease: return OnKey(*native, event.xkey);
    default: return;
  }
}

}  // namespace platform::x11
