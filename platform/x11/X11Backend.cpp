// The X11 backend: every window of the layer as an X window of its thread's connection.
// Top-level windows are frameless (_MOTIF_WM_HINTS) but managed by the window manager, except
// the shadows, which the backend stacks itself; child windows are X subwindows of their parent. The layer's window rectangle is the X window; the
// picture goes at the client area's place in it.
// The layer's headers before Xlib's: its macros (None, Success, ...) must not reach them.
#include "platform/system/Text.h"
#include "platform/system/Thread.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11Internal.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

#include <unistd.h>
#include <algorithm>
#include <bit>

namespace platform::x11 {

namespace {

std::mutex tableMutex;
std::unordered_map<WindowHandle, std::shared_ptr<NativeWindow>> table;

constexpr long kFrameEvents = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask |
                              PointerMotionMask | EnterWindowMask | LeaveWindowMask | KeyPressMask |
                              KeyReleaseMask | FocusChangeMask;

// Where X has to put the window: screen coordinates for a top-level window, relative to the
// parent's X window (its window rectangle) for a child.
Rect Placement(const BackendWindowState& state) {
  Rect rect = state.windowRect;
  if (!state.parent) return rect;
  std::shared_ptr<NativeWindow> parent = FindNative(state.parent);
  if (!parent) return rect;
  std::lock_guard lock(parent->mutex);
  Point origin{parent->state.windowRect.left, parent->state.windowRect.top};
  return {rect.left - origin.x, rect.top - origin.y, rect.right - origin.x, rect.bottom - origin.y};
}

unsigned Extent(int32_t value) { return static_cast<unsigned>(std::max(1, value)); }

bool WantsTranslucency(const BackendWindowState& state, Connection& connection) {
  return !state.parent && (state.exStyle & WS_EX_LAYERED) && connection.CompositingManagerRunning();
}

void ChooseVisual(NativeWindow& native, const BackendWindowState& state) {
  Connection& c = *native.connection;
  XVisualInfo info;
  if (WantsTranslucency(state, c) && XMatchVisualInfo(c.display, c.screen, 32, TrueColor, &info)) {
    native.argb = true;
    native.visual = info.visual;
    native.depth = 32;
    native.colormap = XCreateColormap(c.display, c.root, info.visual, AllocNone);
    return;
  }
  native.visual = DefaultVisual(c.display, c.screen);
  native.depth = DefaultDepth(c.display, c.screen);
}

Window CreateXWindow(NativeWindow& native, Window parent, const Rect& placed) {
  Connection& c = *native.connection;
  XSetWindowAttributes attributes{};
  unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask | CWBitGravity;
  attributes.background_pixel = native.argb ? 0 : BlackPixel(c.display, c.screen);
  attributes.border_pixel = 0;
  attributes.bit_gravity = NorthWestGravity;
  // Children take no input of their own: it goes up to the top-level window, and the layer
  // finds the child under the pointer. A shadow takes none at all.
  attributes.event_mask = native.shadow ? ExposureMask | StructureNotifyMask
                          : native.topLevel ? kFrameEvents
                                            : ExposureMask;
  if (native.colormap) {
    attributes.colormap = native.colormap;
    mask |= CWColormap;
  }
  if (native.shadow) {
    attributes.override_redirect = True;
    mask |= CWOverrideRedirect;
  }
  return XCreateWindow(c.display, parent, placed.left, placed.top, Extent(placed.Width()),
                       Extent(placed.Height()), 0, native.depth, InputOutput, native.visual, mask,
                       &attributes);
}

void SetAtomList(Connection& c, Window id, Atom property, const std::vector<Atom>& atoms) {
  std::vector<long> values(atoms.begin(), atoms.end());
  XChangeProperty(c.display, id, property, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
}

void SetTitle(NativeWindow& native, const std::wstring& title) {
  Connection& c = *native.connection;
  std::string utf8 = ToUtf8(title);
  XChangeProperty(c.display, native.id, c.atoms.netWmName, c.atoms.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
  char* list[] = {utf8.data()};
  XTextProperty text{};
  if (Xutf8TextListToTextProperty(c.display, list, 1, XStdICCTextStyle, &text) >= Success) {
    XSetWMName(c.display, native.id, &text);
    XSetWMIconName(c.display, native.id, &text);
    XFree(text.value);
  }
}

// The window manager draws no frame: the skin draws the whole window itself.
void DropDecorations(Connection& c, Window id) {
  long hints[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
  XChangeProperty(c.display, id, c.atoms.motifHints, c.atoms.motifHints, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(hints), 5);
}

bool IsShadow(const BackendWindowState& state) {
  return (state.exStyle & WS_EX_LAYERED) && (state.exStyle & WS_EX_TRANSPARENT);
}

void SetKind(NativeWindow& native, const BackendWindowState& state) {
  Connection& c = *native.connection;
  Atom type = (state.exStyle & WS_EX_TOOLWINDOW) ? c.atoms.netTypeUtility
              : state.owner                       ? c.atoms.netTypeDialog
                                                  : c.atoms.netTypeNormal;
  SetAtomList(c, native.id, c.atoms.netWindowType, {type});
  std::vector<Atom> states;
  if (state.exStyle & WS_EX_TOPMOST) states.push_back(c.atoms.netStateAbove);
  if (state.exStyle & WS_EX_TOOLWINDOW) {
    states.push_back(c.atoms.netStateSkipTaskbar);
    states.push_back(c.atoms.netStateSkipPager);
  }
  SetAtomList(c, native.id, c.atoms.netWmState, states);
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(c.display, native.id, &hints);
  // A window that lets the pointer through (the shadow) takes no input anywhere.
  if (state.exStyle & WS_EX_TRANSPARENT)
    XShapeCombineRectangles(c.display, native.id, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
}

// An owned window stays above its owner (WM_TRANSIENT_FOR).
void SetOwner(NativeWindow& native, WindowHandle owner) {
  std::shared_ptr<NativeWindow> ownerNative = FindNative(owner);
  Connection& c = *native.connection;
  if (ownerNative)
    XSetTransientForHint(c.display, native.id, ownerNative->id);
  else
    XDeleteProperty(c.display, native.id, XA_WM_TRANSIENT_FOR);
}

void DescribeTopLevel(NativeWindow& native, const BackendWindowState& state) {
  Connection& c = *native.connection;
  std::string name = ToUtf8(state.className);
  XClassHint classHint{name.data(), name.data()};
  XSetClassHint(c.display, native.id, &classHint);
  XSetWMProtocols(c.display, native.id, &c.atoms.wmDeleteWindow, 1);
  long pid = getpid();
  XChangeProperty(c.display, native.id, c.atoms.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XSizeHints size{};
  size.flags = USPosition | PPosition | USSize | PSize;
  XSetWMNormalHints(c.display, native.id, &size);
  DropDecorations(c, native.id);
  SetKind(native, state);
}

// The shadow is no window of the window manager's: it only tells compositors what it is, so
// that they draw no shadow of their own around it (a dark box around the installer's shadow):
// _COMPTON_SHADOW 0 for the compositors that read it, and the desktop type, the one kind of
// window that those shadowing every window (xcompmgr -c) leave alone. No window manager looks
// at the type of a window it never manages.
void DescribeShadow(NativeWindow& native, const BackendWindowState& state) {
  Connection& c = *native.connection;
  std::string name = ToUtf8(state.className);
  XClassHint classHint{name.data(), name.data()};
  XSetClassHint(c.display, native.id, &classHint);
  SetAtomList(c, native.id, c.atoms.netWindowType, {c.atoms.netTypeDesktop});
  long none = 0;
  XChangeProperty(c.display, native.id, c.atoms.comptonShadow, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&none), 1);
  XShapeCombineRectangles(c.display, native.id, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
  if (!c.watchingRoot) {
    // Restacks of other windows are seen, so the shadow can go back below its owner.
    XSelectInput(c.display, c.root, SubstructureNotifyMask);
    c.watchingRoot = true;
  }
}

void CreateInputContext(NativeWindow& native) {
  Connection& c = *native.connection;
  if (!c.inputMethod) return;
  native.inputContext = XCreateIC(c.inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                  XNClientWindow, native.id, XNFocusWindow, native.id, nullptr);
  if (!native.inputContext) return;
  long filterEvents = 0;
  XGetICValues(native.inputContext, XNFilterEvents, &filterEvents, nullptr);
  XSelectInput(c.display, native.id, kFrameEvents | filterEvents);
}

void ApplyShape(NativeWindow& native, const std::optional<WindowRegion>& region, Size size) {
  Connection& c = *native.connection;
  if (!region) {
    XShapeCombineMask(c.display, native.id, ShapeBounding, 0, 0, 0, ShapeSet);
  } else {
    std::vector<XRectangle> rects = RegionRectangles(*region, size);
    XShapeCombineRectangles(c.display, native.id, ShapeBounding, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, YXBanded);
  }
  native.shapedRegion = region;
  native.shapedSize = size;
}

bool ShouldShow(const BackendWindowState& state) {
  return state.visible && !(state.style & WS_MINIMIZE);
}

void MapNow(NativeWindow& native) {
  XMapWindow(native.connection->display, native.id);
  native.mapSent = true;
  native.everMapped = true;
}

// A shadow comes on screen only below an owner that is on screen (ShowShadowsOf maps it when
// its owner comes).
void MapShadow(NativeWindow& shadow) {
  std::shared_ptr<NativeWindow> owner = FindNative(shadow.owner.load());
  if (!owner || !owner->viewable) return;
  KeepBelowOwner(shadow);
  MapNow(shadow);
}

// A window shown in its creation is placed by its creator right after (the layout's size, the
// centre of the screen, the previous window's corner): its first map waits until its thread
// next retrieves messages, so that it never appears elsewhere first.
void QueueFirstMap(NativeWindow& native) {
  if (native.mapQueued) return;
  native.mapQueued = true;
  std::weak_ptr<NativeWindow> weak = FindNative(native.handle);
  bool queued = RunOnThreadSoon(native.connection->ownerThread, [weak] {
    std::shared_ptr<NativeWindow> self = weak.lock();
    if (!self) return;
    {
      std::lock_guard lock(self->mutex);
      self->mapQueued = false;
      if (self->destroyed || !self->mapped || self->mapSent || self->connection->Dead()) return;
      MapNow(*self);
      XFlush(self->connection->display);
    }
    self->connection->HandOverQueuedEvents();
  });
  if (!queued) {
    native.mapQueued = false;
    MapNow(native);
  }
}

// The shadows of a window leave the screen before it does.
void HideShadowsOf(NativeWindow& owner) {
  for (const std::shared_ptr<NativeWindow>& other : AllNatives()) {
    if (!other->shadow || other->owner.load() != owner.handle) continue;
    std::lock_guard lock(other->mutex);
    if (!other->mapSent) continue;
    XUnmapWindow(owner.connection->display, other->id);
    other->mapSent = false;
    other->viewable = false;
  }
}

void ApplyVisibility(NativeWindow& native, const BackendWindowState& state) {
  Connection& c = *native.connection;
  bool show = ShouldShow(state);
  if (show == native.mapped) return;
  native.mapped = show;
  if (show) {
    if (native.shadow) return MapShadow(native);
    if (native.topLevel && !native.everMapped) return QueueFirstMap(native);
    return MapNow(native);
  }
  if (!native.mapSent) return;  // it never reached the screen
  if (native.topLevel) HideShadowsOf(native);
  native.mapSent = false;
  if (native.topLevel && !native.shadow && state.visible && c.WindowManagerRunning()) {
    XIconifyWindow(c.display, native.id, c.screen);  // minimised: the window manager keeps it
  } else {
    native.viewable = false;
    native.topLevel && !native.shadow ? (void)XWithdrawWindow(c.display, native.id, c.screen)
                                      : (void)XUnmapWindow(c.display, native.id);
  }
}

// Brings X in line with the layer's state. With the window's mutex held.
void Apply(NativeWindow& native, const BackendWindowState& state, bool fresh) {
  Connection& c = *native.connection;
  BackendWindowState before = native.state;
  native.state = state;
  Rect placed = Placement(state);
  if (placed != native.placed) {
    native.placedSerial = NextRequest(c.display);
    XMoveResizeWindow(c.display, native.id, placed.left, placed.top, Extent(placed.Width()),
                      Extent(placed.Height()));
    native.placed = placed;
  }
  if (native.topLevel && (fresh || state.title != before.title)) SetTitle(native, state.title);
  bool managed = native.topLevel && !native.shadow;
  if (managed && (fresh || state.owner != before.owner)) SetOwner(native, state.owner);
  native.owner = state.owner;
  if (managed && !fresh && state.exStyle != before.exStyle) SetKind(native, state);
  Size size{state.windowRect.Width(), state.windowRect.Height()};
  if (fresh || state.region != native.shapedRegion || (state.region && size != native.shapedSize))
    ApplyShape(native, state.region, size);
  ApplyVisibility(native, state);
  XFlush(c.display);
}

std::vector<long> IconProperty(const NativeWindow& native) {
  std::vector<long> data;
  for (const std::optional<Picture>* icon : {&native.bigIcon, &native.smallIcon}) {
    if (!*icon) continue;
    data.push_back((*icon)->width);
    data.push_back((*icon)->height);
    for (uint32_t pixel : (*icon)->pixels) {
      // The property wants straight alpha; pictures are premultiplied.
      uint32_t a = pixel >> 24;
      auto unscale = [a](uint32_t c) { return a ? std::min<uint32_t>(255, (c * 255 + a / 2) / a) : 0; };
      data.push_back(static_cast<long>((a << 24) | (unscale((pixel >> 16) & 0xFF) << 16) |
                                       (unscale((pixel >> 8) & 0xFF) << 8) | unscale(pixel & 0xFF)));
    }
  }
  return data;
}

XWindowChanges Sibling(Window sibling, int stackMode) {
  XWindowChanges changes{};
  changes.sibling = sibling;
  changes.stack_mode = stackMode;
  return changes;
}

void SendToRoot(Connection& c, Window about, Atom type, std::initializer_list<long> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = about;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  int i = 0;
  for (long value : data) event.xclient.data.l[i++] = value;
  XSendEvent(c.display, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

class X11Backend final : public WindowBackend {
 public:
  explicit X11Backend(std::shared_ptr<Connection> shared) : shared_(std::move(shared)) {}

  const char* Name() const override { return "x11"; }

  std::vector<MonitorInfo> Monitors() const override {
    std::lock_guard lock(sharedMutex_);
    Display* d = shared_->display;
    Rect screen{0, 0, DisplayWidth(d, shared_->screen), DisplayHeight(d, shared_->screen)};
    MonitorInfo monitor{screen, screen};
    if (shared_->Dead()) return {monitor};
    std::vector<long> area = ReadProperty32(d, shared_->root, shared_->atoms.netWorkArea);
    if (area.size() >= 4) {
      Rect work{static_cast<int32_t>(area[0]), static_cast<int32_t>(area[1]),
                static_cast<int32_t>(area[0] + area[2]), static_cast<int32_t>(area[1] + area[3])};
      work = {std::max(work.left, 0), std::max(work.top, 0), std::min(work.right, screen.right),
              std::min(work.bottom, screen.bottom)};
      if (!work.IsEmpty()) monitor.workArea = work;
    }
    return {monitor};
  }

  void WindowCreated(WindowHandle handle, const BackendWindowState& state) override {
    std::shared_ptr<Connection> connection = ThreadConnection();
    if (!connection) return;
    auto native = std::make_shared<NativeWindow>();
    native->handle = handle;
    native->connection = connection;
    native->topLevel = !state.parent;
    native->shadow = !state.parent && IsShadow(state);
    Window parent = connection->root;
    if (state.parent) {
      std::shared_ptr<NativeWindow> parentNative = FindNative(state.parent);
      if (!parentNative || parentNative->connection != connection) return;
      parent = parentNative->id;
    }
    std::lock_guard lock(native->mutex);
    ChooseVisual(*native, state);
    native->placed = Placement(state);
    native->id = CreateXWindow(*native, parent, native->placed);
    native->gc = XCreateGC(connection->display, native->id, 0, nullptr);
    if (native->shadow) {
      DescribeShadow(*native, state);
    } else if (native->topLevel) {
      DescribeTopLevel(*native, state);
      CreateInputContext(*native);
    }
    {
      std::lock_guard tableLock(tableMutex);
      table[handle] = native;
    }
    Apply(*native, state, true);
    connection->HandOverQueuedEvents();
  }

  void WindowChanged(WindowHandle handle, const BackendWindowState& state) override {
    std::shared_ptr<NativeWindow> native = FindNative(handle);
    if (!native) return;
    {
      std::lock_guard lock(native->mutex);
      Apply(*native, state, false);
    }
    native->connection->HandOverQueuedEvents();
  }

  void WindowDestroyed(WindowHandle handle) override {
    std::shared_ptr<NativeWindow> native;
    {
      std::lock_guard lock(tableMutex);
      auto it = table.find(handle);
      if (it == table.end()) return;
      native = it->second;
      table.erase(it);
    }
    std::lock_guard lock(native->mutex);
    native->destroyed = true;
    Connection& c = *native->connection;
    if (c.Dead()) return;
    if (native->topLevel && native->mapSent) HideShadowsOf(*native);
    if (native->id == c.movingWindow) c.movingWindow = 0;
    if (native->id == c.pendingMove) c.pendingMove = 0;
    if (native->inputContext) XDestroyIC(native->inputContext);
    XFreeGC(c.display, native->gc);
    XDestroyWindow(c.display, native->id);
    if (native->colormap) XFreeColormap(c.display, native->colormap);
    XFlush(c.display);
  }

  void WindowActivated(WindowHandle handle) override {
    std::shared_ptr<NativeWindow> native = FindNative(handle);
    if (!native || !native->topLevel) return;
    {
      std::lock_guard lock(native->mutex);
      native->wantsFocus = true;
      // Focus goes to a window only once it is viewable; MapNotify finishes what is asked early.
      if (native->viewable) FocusNative(*native);
    }
    native->connection->HandOverQueuedEvents();
  }

  void Present(WindowHandle handle, const Picture& picture) override {
    PresentArea(handle, picture.pixels.data(), picture.width, picture.height, picture.width,
                {0, 0, picture.width, picture.height});
  }

  void PresentArea(WindowHandle handle, const uint32_t* pixels, int32_t width, int32_t height,
                   int32_t stride, const Rect& dirty) override {
    std::shared_ptr<NativeWindow> native = FindNative(handle);
    if (!native) return;
    {
      std::lock_guard lock(native->mutex);
      Rect changed = KeepPicture(*native, pixels, width, height, stride, dirty);
      if (native->mapSent && !native->connection->Dead()) {
        PutPicture(*native, changed);
        XFlush(native->connection->display);
      }
    }
    native->connection->HandOverQueuedEvents();
  }

  void SetIcon(WindowHandle handle, bool big, const Picture& icon) override {
    std::shared_ptr<NativeWindow> native = FindNative(handle);
    if (!native || !native->topLevel) return;
    std::lock_guard lock(native->mutex);
    (big ? native->bigIcon : native->smallIcon) = icon;
    std::vector<long> data = IconProperty(*native);
    Connection& c = *native->connection;
    XChangeProperty(c.display, native->id, c.atoms.netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    XFlush(c.display);
  }

  bool TranslucentWindows() const override {
    std::lock_guard lock(sharedMutex_);
    return !shared_->Dead() && shared_->CompositingManagerRunning();
  }

  // A window manager that moves windows on request does the drag (it follows the pointer and
  // knows the screen's edges); without one the layer moves the window itself. The move is
  // handed over only once the pointer has moved a few pixels with the button still down
  // (OnMotion): a quick click (press and release arriving together, as a touchpad tap gives)
  // would otherwise leave a window manager waiting for a release that already happened, the
  // window stuck to the pointer. A release that comes before the window manager took the
  // pointer calls the move off (OnButton).
  bool BeginSystemMove(WindowHandle handle, Point screenPoint) override {
    std::shared_ptr<NativeWindow> native = FindNative(handle);
    if (!native || !native->topLevel) return false;
    Connection& c = *native->connection;
    if (c.Dead()) return false;
    bool supported = c.WindowManagerSupports(c.atoms.netMoveResize);
    c.HandOverQueuedEvents();  // the question's round trip may have read events
    if (!supported) return false;
    c.pendingMove = native->id;
    c.pendingFromX = screenPoint.x;
    c.pendingFromY = screenPoint.y;
    return true;
  }

  bool AnswersMessageBoxes() const override { return false; }

  // The CLIPBOARD selection, on a connection of its own (X11Clipboard.h).
  bool SetClipboardText(const std::wstring& text) override {
    ClipboardConnection* clipboard = ProcessClipboard();
    return clipboard && clipboard->Set(text);
  }
  std::optional<std::wstring> GetClipboardText() override {
    ClipboardConnection* clipboard = ProcessClipboard();
    return clipboard ? clipboard->Get() : std::nullopt;
  }

 private:
  // Copies the new picture into the kept one; returns the client rectangle to put on screen
  // (everything when the size changed).
  static Rect KeepPicture(NativeWindow& native, const uint32_t* pixels, int32_t width,
                          int32_t height, int32_t stride, Rect dirty) {
    Picture& kept = native.picture;
    if (kept.width != width || kept.height != height) {
      kept.width = width;
      kept.height = height;
      kept.pixels.assign(static_cast<size_t>(width) * height, 0);
      dirty = {0, 0, width, height};
    }
    for (int32_t y = dirty.top; y < dirty.bottom; ++y) {
      const uint32_t* from = pixels + static_cast<size_t>(y) * stride + dirty.left;
      std::copy(from, from + dirty.Width(), kept.pixels.begin() + static_cast<size_t>(y) * width + dirty.left);
    }
    return dirty;
  }

  std::shared_ptr<Connection> shared_;
  mutable std::mutex sharedMutex_;
};

}  // namespace

std::shared_ptr<NativeWindow> FindNative(WindowHandle window) {
  std::lock_guard lock(tableMutex);
  auto it = table.find(window);
  return it == table.end() ? nullptr : it->second;
}

std::shared_ptr<NativeWindow> FindNativeById(const Connection& connection, Window id) {
  std::lock_guard lock(tableMutex);
  for (auto& [handle, native] : table)
    if (native->id == id && native->connection.get() == &connection) return native;
  return nullptr;
}

std::vector<std::shared_ptr<NativeWindow>> AllNatives() {
  std::lock_guard lock(tableMutex);
  std::vector<std::shared_ptr<NativeWindow>> all;
  for (auto& [handle, native] : table) all.push_back(native);
  return all;
}

namespace {

// The window the window manager stacks for this one: its frame, or the window itself when it
// was not reparented. 0 when the window is gone.
Window StackedWindowOf(Connection& c, Window id) {
  Window current = id;
  for (int depth = 0; depth < 16; ++depth) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(c.display, current, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return current;
    current = parent;
  }
  return current;
}

}  // namespace

void KeepBelowOwner(NativeWindow& shadow) {
  std::shared_ptr<NativeWindow> owner = FindNative(shadow.owner.load());
  if (!owner || !owner->viewable) return;
  Connection& c = *shadow.connection;
  Window frame = StackedWindowOf(c, owner->id);
  if (!frame) return;
  XWindowChanges below = Sibling(frame, Below);
  XConfigureWindow(c.display, shadow.id, CWSibling | CWStackMode, &below);
  shadow.stackedUnder = frame;
}

void ShowShadowsOf(NativeWindow& owner) {
  for (const std::shared_ptr<NativeWindow>& other : AllNatives()) {
    if (!other->shadow || other->owner.load() != owner.handle) continue;
    std::lock_guard lock(other->mutex);
    if (other->destroyed || !other->mapped) continue;
    if (other->mapSent)
      KeepBelowOwner(*other);
    else
      MapShadow(*other);
  }
  XFlush(owner.connection->display);
}

void RestackShadows(Connection& connection, const XConfigureEvent& event) {
  for (const std::shared_ptr<NativeWindow>& other : AllNatives()) {
    if (!other->shadow || other->connection.get() != &connection || other->id == event.window) continue;
    std::lock_guard lock(other->mutex);
    if (!other->mapSent) continue;
    Window frame = other->stackedUnder;
    // The owner's frame moved away from the shadow, or another window came between them.
    bool frameMoved = event.window == frame && event.above != static_cast<Window>(other->id);
    bool cameBetween = event.window != frame && event.above == static_cast<Window>(other->id);
    if (!frame || frameMoved || cameBetween) KeepBelowOwner(*other);
  }
  XFlush(connection.display);
}

void StartSystemMove(Connection& c) {
  if (!c.pendingMove || c.Dead()) return;
  // The window manager can only take the pointer once our implicit grab is gone.
  XUngrabPointer(c.display, CurrentTime);
  constexpr long kMove = 8, kLeftButton = 1, kFromApplication = 1;
  SendToRoot(c, c.pendingMove, c.atoms.netMoveResize, {c.pendingFromX, c.pendingFromY, kMove, kLeftButton, kFromApplication});
  c.movingWindow = c.pendingMove;
  c.pendingMove = 0;
  XFlush(c.display);
}

void CancelSystemMove(Connection& c) {
  if (!c.movingWindow || c.Dead()) return;
  constexpr long kCancel = 11, kLeftButton = 1, kFromApplication = 1;
  SendToRoot(c, c.movingWindow, c.atoms.netMoveResize, {0, 0, kCancel, kLeftButton, kFromApplication});
  c.movingWindow = 0;
  XFlush(c.display);
}

void FocusNative(NativeWindow& native) {
  Connection& c = *native.connection;
  native.wantsFocus = false;
  // A shadow takes no input and stays below its owner, even when the layer activates it.
  if (c.Dead() || native.hasFocus || native.shadow) return;
  native.focusRequested = true;
  if (c.WindowManagerSupports(c.atoms.netActiveWindow)) {
    constexpr long kFromApplication = 1;
    SendToRoot(c, native.id, c.atoms.netActiveWindow, {kFromApplication, CurrentTime, 0});
  } else {
    // Without a window manager the owned windows (a message box) are kept above their owner here.
    XRaiseWindow(c.display, native.id);
    for (const std::shared_ptr<NativeWindow>& other : AllNatives()) {
      if (other->owner.load() != native.handle || other->connection.get() != &c) continue;
      if (other->shadow) {
        std::lock_guard lock(other->mutex);
        if (other->mapSent) KeepBelowOwner(*other);
      } else
        XRaiseWindow(c.display, other->id);
    }
    XSetInputFocus(c.display, native.id, RevertToParent, CurrentTime);
  }
  XFlush(c.display);
}

}  // namespace platform::x11

namespace platform {

std::unique_ptr<WindowBackend> CreateX11Backend() {
  // Other threads may present pictures through a window's connection.
  static const bool threadsReady = XInitThreads() != 0;
  if (!threadsReady) return nullptr;
  int event = 0, error = 0;
  std::shared_ptr<x11::Connection> shared = x11::Connection::Open(0);
  if (!shared) return nullptr;
  if (!XShapeQueryExtension(shared->display, &event, &error)) {
    OutputDebugString("the X display has no SHAPE extension; windows run headless");
    return nullptr;
  }
  return std::make_unique<x11::X11Backend>(std::move(shared));
}

}  // namespace platform
