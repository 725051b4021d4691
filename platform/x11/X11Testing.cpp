// The X11 backend seen from another client of the same display (X11Testing.h).
// The layer's headers before Xlib's: its macros (None, Success, ...) must not reach them.
#include "platform/x11/X11Testing.h"
#include "platform/x11/X11Internal.h"

#include <X11/Xatom.h>

#include <string>

namespace platform::x11::testing {

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using OwnDisplay = std::unique_ptr<Display, DisplayCloser>;

OwnDisplay OpenOwnDisplay() { return OwnDisplay(XOpenDisplay(nullptr)); }

uint32_t ChannelBits(unsigned long pixel, unsigned long mask) {
  if (!mask) return 0;
  int low = __builtin_ctzl(mask);
  int width = __builtin_popcountl(mask);
  uint32_t value = static_cast<uint32_t>((pixel & mask) >> low);
  return width >= 8 ? value >> (width - 8) : value << (8 - width);
}

}  // namespace

uint64_t NativeWindowId(WindowHandle window) {
  std::shared_ptr<NativeWindow> native = FindNative(window);
  return native ? native->id : 0;
}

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
      pixels.push_back((ChannelBits(pixel, image->red_mask) << 16) | (ChannelBits(pixel, image->green_mask) << 8) |
                       ChannelBits(pixel, image->blue_mask));
    }
  }
  XDestroyImage(image);
  return pixels;
}

bool RequestClose(WindowHandle window) { return RequestCloseOfNativeWindow(NativeWindowId(window)); }

bool RequestCloseOfNativeWindow(uint64_t id) {
  OwnDisplay display = OpenOwnDisplay();
  if (!id || !display) return false;
  XEvent event{};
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

}  // namespace platform::x11::testing
