// Putting a window's picture on the screen, and its rounded region as X rectangles.
#include <algorithm>
#include <bit>
#include <cstdlib>

#include "platform/x11/X11Internal.h"

namespace platform::x11 {

namespace {

// Pictures are 0xAARRGGBB words; a 24- or 32-bit TrueColor visual with the usual masks takes
// them as they are.
bool TakesPictureWords(const Visual* visual, const XImage* image) {
  // Only 32 bits per pixel with red, green and blue in bits 23-16, 15-8 and 7-0 qualifies. A
  // 16-bit visual, or one with blue in the high byte, goes through PutConverted instead. The alpha
  // byte rides along unchanged.
  return image->bits_per_pixel == 32 && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
         visual->blue_mask == 0xFF;
}

// Keeps each 8-bit channel's top bits that fit its mask, shifted to the mask's lowest bit; alpha
// is dropped. Example: a 565 red mask 0xF800 has width 5 and low 11, so red 0xFF becomes (0xFF >>
// 3) << 11 = 0xF800.
unsigned long PixelFor(const Visual* visual, uint32_t argb) {
  auto channel = [argb](unsigned long mask, int shiftFromTop) -> unsigned long {
    if (!mask) return 0;
    int width = std::popcount(mask);
    int low = std::countr_zero(mask);
    unsigned long value = (argb >> shiftFromTop) & 0xFF;
    return ((value >> (8 - std::min(8, width))) << low) & mask;
  };
  return channel(visual->red_mask, 16) | channel(visual->green_mask, 8) | channel(visual->blue_mask, 0);
}

// A converted copy of part of the picture, for displays of another format.
void PutConverted(NativeWindow& native, const Rect& part, Point to) {
  Display* display = native.connection->display;
  // Null data and bytes_per_line 0 let Xlib work out the row size for this depth; the buffer is
  // then allocated to match. XDestroyImage frees it with the image.
  XImage* image = XCreateImage(display, native.visual, static_cast<unsigned>(native.depth), ZPixmap, 0,
                               nullptr, static_cast<unsigned>(part.Width()),
                               static_cast<unsigned>(part.Height()), 32, 0);
  if (!image) return;
  image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * part.Height()));
  const Picture& picture = native.picture;
  for (int32_t y = 0; y < part.Height(); ++y)
    for (int32_t x = 0; x < part.Width(); ++x)
      XPutPixel(image, x, y,
                PixelFor(native.visual, picture.pixels[static_cast<size_t>(part.top + y) * picture.width + part.left + x]));
  XPutImage(display, native.id, native.gc, image, 0, 0, to.x, to.y, static_cast<unsigned>(part.Width()),
            static_cast<unsigned>(part.Height()));
  XDestroyImage(image);
}

}  // namespace

// Clips rect to the picture and the client area, moves it from client to window coordinates, then
// sends only that part. The picture goes as is when the visual takes its words, or through a
// converted copy otherwise.
void PutPicture(NativeWindow& native, const Rect& rect) {
  const Picture& picture = native.picture;
  const BackendWindowState& state = native.state;
  // Rect is {left, top, right, bottom}. Example: rect {-5, 10, 900, 700} with an 800x600 picture
  // and a 640x480 client becomes {0, 10, 640, 480}.
  Rect part{std::max(rect.left, 0), std::max(rect.top, 0),
            std::min({rect.right, picture.width, state.clientRect.Width()}),
            std::min({rect.bottom, picture.height, state.clientRect.Height()})};
  if (part.IsEmpty()) return;
  // The client area's offset inside the window. Example: a client 8 right and 30 below the
  // window's corner puts part (0,0) at (8,30).
  Point to{part.left + state.clientRect.left - state.windowRect.left,
           part.top + state.clientRect.top - state.windowRect.top};
  Display* display = native.connection->display;
  // An image over the kept picture itself: only the part is sent.
  XImage* image = XCreateImage(display, native.visual, static_cast<unsigned>(native.depth), ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<uint32_t*>(picture.pixels.data())),
                               static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height),
                               32, picture.width * 4);
  if (!image) return;
  if (TakesPictureWords(native.visual, image)) {
    // The words sit in host memory, so Xlib is told their byte order and swaps for the server when
    // they differ.
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    XPutImage(display, native.id, native.gc, image, part.left, part.top, to.x, to.y,
              static_cast<unsigned>(part.Width()), static_cast<unsigned>(part.Height()));
  } else {
    PutConverted(native, part, to);
  }
  // Cleared so XDestroyImage does not free the picture's vector storage.
  image->data = nullptr;  // the picture's own memory
  XDestroyImage(image);
}

// Each row gives one span, from its first to its last contained pixel, clipped to the window. A
// row repeating the span of the row above grows that rectangle. Example: rows spanning [2,8),
// [1,9), six rows of [0,10), [1,9), [2,8) give five rectangles.
std::vector<XRectangle> RegionRectangles(const WindowRegion& region, Size windowSize) {
  std::vector<XRectangle> rects;
  Rect area{std::max(region.bounds.left, 0), std::max(region.bounds.top, 0),
            std::min(region.bounds.right, windowSize.cx), std::min(region.bounds.bottom, windowSize.cy)};
  if (area.IsEmpty()) return rects;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    // Each row of a rounded rectangle is one span; only the corners cut into it.
    int32_t left = area.left, right = area.right;
    while (left < right && !region.Contains({left, y})) ++left;
    while (right > left && !region.Contains({right - 1, y})) --right;
    // An empty row breaks merging: the next row starts a new rectangle, since its y no longer
    // follows the last one's.
    if (left == right) continue;
    if (!rects.empty()) {
      XRectangle& last = rects.back();
      if (last.x == left && last.x + last.width == right && last.y + last.height == y) {
        ++last.height;
        continue;
      }
    }
    rects.push_back({static_cast<short>(left), static_cast<short>(y), static_cast<unsigned short>(right - left), 1});
  }
  return rects;
}

}  // namespace platform::x11
