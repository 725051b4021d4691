// The X11 backend seen from another client of the same display (X11Testing.h).
// The layer's headers before Xlib's: its macros (None, Success, ...) must not reach them.
#include "platform/x11/X11Testing.h"
#include "platform/x11/X11Internal.h"

#include <X11/Xatom.h>

#include <string>

namespace platform::x11::testing {

namespace {

// Each helper opens a connection of its own, separate from the backend's, so it sees the display
// as another client does; OwnDisplay closes it on leaving scope.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using OwnDisplay = std::unique_ptr<Display, DisplayCloser>;

OwnDisplay OpenOwnDisplay() { return OwnDisplay(XOpenDisplay(nullptr)); }

// Everything the server has sent so far, event by event.
template <typename Take>
void TakePendingEvents(Display* d, Take take) {
  // XSync makes the server handle every request sent so far and send their events first. The loop
  // then reads only what is queued and never blocks.
  XSync(d, False);
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    take(event);
  }
}

// Scales a mask's field to 8 bits. Example: the 565 green mask 0x07E0 has low 5 and width 6, so a
// full field 0x3F becomes 0x3F << 2 = 0xFC. A 10-bit field keeps its top 8 bits.
uint32_t ChannelBits(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int low = __builtin_ctzl(mask);
  int width = __builtin_popcountl(mask);
  uint32_t value = static_cast<uint32_t>((pixel & mask) >> low);
  return width >= 8 ? value >> (width - 8) : value << (8 - width);
}

}  // namespace

// 0 for a window the backend does not know.
uint64_t NativeWindowId(WindowHandle window) {
  std::shared_ptr<NativeWindow> native = FindNative(window);
  return native ? native->id : 0;
}

// Pixels of the root window as 0x00RRGGBB, row by row. nullopt when there is no display, the area
// is empty, or it reaches past the screen's edges.
std::optional<std::vector<uint32_t>> ScreenPixels(const Rect& area) {
  OwnDisplay display = OpenOwnDisplay();
  if (!display || area.IsEmpty()) return std::nullopt;
  int screen = DefaultScreen(display.get());
  if (area.left < 0 || area.top < 0 || area.right > DisplayWidth(display.get(), screen) ||
      area.bottom > DisplayHeight(display.get(), screen))
    return std::nullopt;
  XImage* image = XGetImage(display.get(), RootWindow(display.get(), screen), area.left, area.top,
                            static_cast<unsigned>(area.Width()), static_cast<unsigned>(area.Height()),
                            AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(area.Width()) * area.Height());
  for (int32_t y = 0; y < area.Height(); ++y) {
    for (int32_t x = 0; x < area.Width(); ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      // The masks come from the image, that is, from the root's visual.
      pixels.push_back((ChannelBits(pixel, image->red_mask) << 16) | (ChannelBits(pixel, image->green_mask) << 8) |
                       ChannelBits(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return pixels;
}

// Goes through the native id on a separate connection, so the request arrives from outside the
// process as a window manager's would.
bool RequestClose(WindowHandle window) { return RequestCloseOfNativeWindow(NativeWindowId(window)); }

bool RequestCloseOfNativeWindow(uint64_t id) {
  OwnDisplay display = OpenOwnDisplay();
  // true means the message was sent, not that the window closed.
  if (!id || !display) return false;
  XEvent event{};
  // The ICCCM delete request: WM_PROTOCOLS with WM_DELETE_WINDOW in l[0] and a time in l[1]. With
  // an empty event mask it goes to the client that created the window; the sync makes it leave
  // before the connection closes.
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display.get(), id, False, NoEventMask, &event);
  XSync(display.get(), False);
  return true;
}

// While the returned pointer lives, an unmapped 1x1 window owns the compositing selection, so
// compositing checks see a compositing manager; nullptr without a display.
std::shared_ptr<void> OwnCompositingSelection() {
  OwnDisplay display = OpenOwnDisplay();
  if (!display) return nullptr;
  Display* d = display.get();
  Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, XInternAtom(d, "_NET_WM_CM_S0", False), owner, CurrentTime);
  XSync(d, False);
  // Closing the connection gives the selection up.
  return std::shared_ptr<void>(display.release(), [](void* p) { XCloseDisplay(static_cast<Display*>(p)); });
}

bool DisplayReachable() { return OpenOwnDisplay() != nullptr; }

// The EWMH check: the root's property names a window, and that window's property must name itself.
// A property left behind by a window manager that has gone fails the second read.
bool WindowManagerRunning() {
  OwnDisplay display = OpenOwnDisplay();
  if (!display) return false;
  Display* d = display.get();
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  std::vector<long> named = ReadProperty32(d, DefaultRootWindow(d), check);
  if (named.empty()) return false;
  std::vector<long> again = ReadProperty32(d, static_cast<Window>(named[0]), check);
  return !again.empty() && again[0] == named[0];
}

bool CompositingManagerRunning() {
  OwnDisplay display = OpenOwnDisplay();
  if (!display) return false;
  return XGetSelectionOwner(display.get(), XInternAtom(display.get(), "_NET_WM_CM_S0", False)) != 0;
}

// _NET_WORKAREA starts with x, y, width, height, made here into left, top, right, bottom. Example:
// {0, 32, 1920, 1048} gives {0, 32, 1920, 1080}. With fewer than four items, the whole screen.
Rect WorkArea() {
  OwnDisplay display = OpenOwnDisplay();
  if (!display) return {};
  Display* d = display.get();
  int screen = DefaultScreen(d);
  std::vector<long> area = ReadProperty32(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False));
  if (area.size() < 4) return {0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
  return {static_cast<int32_t>(area[0]), static_cast<int32_t>(area[1]), static_cast<int32_t>(area[0] + area[2]),
          static_cast<int32_t>(area[1] + area[3])};
}

// The window manager's client list, bottom to top; empty when no window manager sets it.
std::vector<uint64_t> ClientStacking() {
  OwnDisplay display = OpenOwnDisplay();
  if (!display) return {};
  Display* d = display.get();
  std::vector<uint64_t> ids;
  for (long id : ReadProperty32(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False)))
    ids.push_back(static_cast<uint64_t>(id));
  return ids;
}

// Fills a 1x1 pixmap with rgb used directly as a pixel value, publishes it under both root-pixmap
// property names, and tiles the root with it. RetainPermanent keeps the pixmap after the
// connection closes.
bool SetDesktopBackground(uint32_t rgb) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  int screen = DefaultScreen(d);
  Window root = RootWindow(d, screen);
  Pixmap pixmap = XCreatePixmap(d, root, 1, 1, static_cast<unsigned>(DefaultDepth(d, screen)));
  GC gc = XCreateGC(d, pixmap, 0, nullptr);
  XSetForeground(d, gc, rgb);
  XFillRectangle(d, pixmap, gc, 0, 0, 1, 1);
  XFreeGC(d, gc);
  long id = static_cast<long>(pixmap);
  for (const char* name : {"_XROOTPMAP_ID", "ESETROOT_PMAP_ID"})
    XChangeProperty(d, root, XInternAtom(d, name, False), XA_PIXMAP, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&id), 1);
  XSetWindowBackgroundPixmap(d, root, pixmap);
  XClearWindow(d, root);
  // The pixmap outlives this connection, as a desktop's background does.
  XSetCloseDownMode(d, RetainPermanent);
  XCloseDisplay(d);
  return true;
}

namespace {

// The WM_CLASS class of the window, or else the first non-empty class found depth-first among its
// children (a frame holds its client). Empty when none is found.
std::string ClassOf(Display* d, Window window) {
  XClassHint hint{};
  if (XGetClassHint(d, window, &hint)) {
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
  }
  // A frame: the class of the client inside.
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::string found;
  if (XQueryTree(d, window, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && found.empty(); ++i) found = ClassOf(d, children[i]);
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

// The root's direct children in XQueryTree's order, bottom to top, with rects in root coordinates.
// Under a window manager these are mostly frames. A window whose attributes cannot be read is
// skipped.
std::vector<TopWindow> TopWindows() {
  OwnDisplay display = OpenOwnDisplay();
  if (!display) return {};
  Display* d = display.get();
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<TopWindow> all;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return all;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(d, children[i], &attributes)) continue;
    TopWindow top;
    top.id = children[i];
    top.className = ClassOf(d, children[i]);
    top.rect = {attributes.x, attributes.y, attributes.x + attributes.width, attributes.y + attributes.height};
    top.viewable = attributes.map_state == IsViewable;
    top.overrideRedirect = attributes.override_redirect;
    top.depth = attributes.depth;
    all.push_back(top);
  }
  if (children) XFree(children);
  return all;
}

// places holds each top-level window's latest rect from create and configure notices. maps grows
// across calls to Maps.
struct MapRecorder::State {
  OwnDisplay display;
  std::unordered_map<Window, Rect> places;
  std::vector<Map> maps;
};

MapRecorder::MapRecorder() : state_(std::make_unique<State>()) {
  state_->display = OpenOwnDisplay();
  if (!state_->display) return;
  // SubstructureNotify on the root reports creation, configuration, mapping and unmapping of its
  // direct children only. The sync puts the selection in effect before the constructor returns.
  XSelectInput(state_->display.get(), DefaultRootWindow(state_->display.get()), SubstructureNotifyMask);
  XSync(state_->display.get(), False);
}

MapRecorder::~MapRecorder() = default;

// Drains pending notices and returns every map and unmap since construction. Each entry keeps the
// window's rect as known at that moment, or an empty Rect for a window never seen created or
// configured.
std::vector<MapRecorder::Map> MapRecorder::Maps() {
  Display* d = state_->display.get();
  if (!d) return {};
  TakePendingEvents(d, [this](const XEvent& event) {
    if (event.xany.send_event) return;  // a client's own notice (a withdrawal), not the server's
    if (event.type == CreateNotify) {
      const XCreateWindowEvent& e = event.xcreatewindow;
      state_->places[e.window] = {e.x, e.y, e.x + e.width, e.y + e.height};
    } else if (event.type == ConfigureNotify) {
      const XConfigureEvent& e = event.xconfigure;
      state_->places[e.window] = {e.x, e.y, e.x + e.width, e.y + e.height};
    } else if (event.type == MapNotify) {
      state_->maps.push_back({event.xmap.window, state_->places[event.xmap.window], true});
    } else if (event.type == UnmapNotify) {
      state_->maps.push_back({event.xunmap.window, state_->places[event.xunmap.window], false});
    }
  });
  return state_->maps;
}

struct MoveRequestRecorder::State {
  OwnDisplay display;
  Window check = 0;
  Atom moveResize = 0;
  std::vector<long> actions;
};

// Poses as a window manager that supports only _NET_WM_MOVERESIZE: the root names an offscreen
// check window that names itself, and _NET_SUPPORTED lists that one atom. Selecting
// SubstructureNotify on the root receives client messages sent to the root with that mask.
MoveRequestRecorder::MoveRequestRecorder() : state_(std::make_unique<State>()) {
  state_->display = OpenOwnDisplay();
  Display* d = state_->display.get();
  if (!d) return;
  Window root = DefaultRootWindow(d);
  state_->check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
  state_->moveResize = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  Atom checkAtom = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  long check = static_cast<long>(state_->check), supported = static_cast<long>(state_->moveResize);
  for (Window on : {root, state_->check})
    XChangeProperty(d, on, checkAtom, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
  XChangeProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&supported), 1);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);
}

// Removes both root properties and the check window, then syncs so the removal is in effect before
// returning.
MoveRequestRecorder::~MoveRequestRecorder() {
  Display* d = state_->display.get();
  if (!d) return;
  Window root = DefaultRootWindow(d);
  XDeleteProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
  XDeleteProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False));
  XDestroyWindow(d, state_->check);
  XSync(d, False);
}

bool MoveRequestRecorder::Ready() const { return state_->display != nullptr; }

// Each entry is data.l[2] of a move-resize message, its EWMH action (8 move, 11 cancel),
// accumulated since construction.
std::vector<long> MoveRequestRecorder::Actions() {
  Display* d = state_->display.get();
  if (!d) return {};
  TakePendingEvents(d, [this](const XEvent& event) {
    if (event.type == ClientMessage && event.xclient.message_type == state_->moveResize)
      state_->actions.push_back(event.xclient.data.l[2]);
  });
  return state_->actions;
}

}  // namespace platform::x11::testing
