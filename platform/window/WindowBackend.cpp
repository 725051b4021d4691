// Choosing the backend (QV_BACKEND, else X11 when DISPLAY is set, else headless), and the layer
// operations that go straight to the backend: partial presents, icons, translucency.
#include "platform/window/WindowBackend.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/system/Error.h"
#include "platform/system/Thread.h"

namespace platform {

namespace {

// When the X11 backend cannot be created, the reason X11 was tried and the DISPLAY value (shown as
// "" when unset) are logged, and the headless backend is returned instead, so the caller always
// gets a backend.
std::unique_ptr<WindowBackend> TryX11(const char* why) {
  std::unique_ptr<WindowBackend> x11 = CreateX11Backend();
  if (x11) return x11;
  const char* display = std::getenv("DISPLAY");
  OutputDebugString(std::string(why) + ", but the X display \"" + (display ? display : "") +
                    "\" cannot be opened; windows run headless");
  return CreateHeadlessBackend();
}

// A non-empty QV_BACKEND decides alone: "x11" tries X11, "headless" is taken silently, and any
// other name is logged and runs headless. An empty QV_BACKEND counts as unset, and then only a
// non-empty DISPLAY leads to trying X11.
std::unique_ptr<WindowBackend> ChooseBackend() {
  const char* asked = std::getenv("QV_BACKEND");
  if (asked && *asked) {
    std::string name(asked);
    if (name == "x11") return TryX11("QV_BACKEND=x11");
    if (name != "headless") {
      OutputDebugString("QV_BACKEND=" + name +
                        " names no window backend of this build (it has: headless, x11); windows run headless");
    }
    return CreateHeadlessBackend();
  }
  const char* display = std::getenv("DISPLAY");
  if (display && *display) return TryX11("DISPLAY is set");
  return CreateHeadlessBackend();
}

// Packs the rows tightly: each row's first width pixels are copied, and the rest of the stride is
// skipped. With width 3 and stride 5, row 1 is read from source index 5 and written at index 3.
Picture CopyPicture(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(width) * height);
  for (int32_t row = 0; row < height; ++row) {
    const uint32_t* from = pixels + static_cast<size_t>(row) * stride;
    std::copy(from, from + width, picture.pixels.begin() + static_cast<size_t>(row) * width);
  }
  return picture;
}

// Gives ARGB with each colour scaled by a/255, rounded to nearest. For c 200 and a 128 that is
// (25600 + 127) / 255 = 100; alpha keeps the top byte unscaled.
uint32_t Premultiplied(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
  auto scale = [a](uint8_t c) { return static_cast<uint32_t>((c * a + 127) / 255); };
  return (uint32_t{a} << 24) | (scale(r) << 16) | (scale(g) << 8) | scale(b);
}

// A point outside the mask, or any mask that is not 1 bit per pixel, counts as opaque. Bits run
// from the most significant first, so x 10 reads byte 1, bit 5.
bool MaskSaysTransparent(const Bitmap& mask, int32_t x, int32_t y) {
  if (mask.info.width <= x || mask.info.height <= y || mask.info.bitsPerPixel != 1) return false;
  uint8_t byte = mask.bits[static_cast<size_t>(y) * mask.info.widthBytes + x / 8];
  return (byte >> (7 - x % 8)) & 1;
}

}  // namespace

// The backend is chosen on the first call and is kept for every later one.
WindowBackend& ActiveBackend() {
  // Never destroyed: windows of other threads may still be torn down while the process exits.
  static WindowBackend* backend = ChooseBackend().release();
  return *backend;
}

// This definition ignores the dirty rectangle and presents a full copy of the picture.
void WindowBackend::PresentArea(WindowHandle window, const uint32_t* pixels, int32_t width,
                                int32_t height, int32_t stride, const Rect&) {
  Present(window, CopyPicture(pixels, width, height, stride));
}

bool PresentPictureArea(WindowHandle window, const uint32_t* pixels, int32_t width, int32_t height,
                        int32_t stride, const Rect& dirty) {
  // The dirty rectangle must lie wholly inside the picture. Parameters are checked before the
  // handle, so a bad rectangle reports ERROR_INVALID_PARAMETER even for a stale window.
  bool inside = dirty.left >= 0 && dirty.top >= 0 && dirty.right <= width && dirty.bottom <= height;
  if (!pixels || width <= 0 || height <= 0 || stride < width || dirty.IsEmpty() || !inside) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  ActiveBackend().PresentArea(window, pixels, width, height, stride, dirty);
  return true;
}

bool SetWindowIcon(WindowHandle window, bool big, const Picture& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.pixels.size() != static_cast<size_t>(icon.width) * icon.height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  ActiveBackend().SetIcon(window, big, icon);
  return true;
}

// Anything but a non-empty 32-bit colour bitmap yields an empty picture, which SetWindowIcon
// rejects. Pixels are read as B, G, R, A bytes and premultiplied.
Picture IconPicture(const Icon& icon) {
  const Bitmap& colour = icon.Colour();
  Picture picture;
  if (colour.info.bitsPerPixel != 32 || colour.info.width <= 0 || colour.info.height <= 0) return picture;
  picture.width = colour.info.width;
  picture.height = colour.info.height;
  picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
  bool anyAlpha = false;
  // A single non-zero alpha byte means the bitmap carries its own alpha. When every alpha byte is
  // zero, the mask decides each pixel: 0 or 255.
  for (size_t i = 3; i < colour.bits.size(); i += 4) anyAlpha = anyAlpha || colour.bits[i] != 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = colour.bits.data() + static_cast<size_t>(y) * colour.info.widthBytes;
    for (int32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = row + x * 4;
      uint8_t alpha = anyAlpha ? p[3] : (MaskSaysTransparent(icon.Mask(), x, y) ? 0 : 255);
      picture.pixels[static_cast<size_t>(y) * picture.width + x] = Premultiplied(p[0], p[1], p[2], alpha);
    }
  }
  return picture;
}

bool TranslucentWindowsAvailable() { return ActiveBackend().TranslucentWindows(); }

}  // namespace platform
