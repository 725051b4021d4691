// Icons. An icon group is embedded as a whole .ico file (resource type "ICONGROUP"); its images
// are numbered from 1 in the order of the file's directory, the way the images of a group carry
// their own ids on Windows. The operations follow the calls that turn a group into an icon of a
// requested size and read the icon's bitmaps back:
//
//   LookupIconIdFromDirectoryEx  the image of a group that best fits a size
//   FindIconImage                that image's bytes (a DIB: header, palette, colour rows, mask)
//   CreateIconFromResourceEx     an icon from those bytes, scaled to the requested size
//   GetIconInfo / GetObject / GetBitmapBits   the icon's colour and mask bitmaps
//
// An icon made here has a 32-bit colour bitmap (blue, green, red, alpha; the display's depth) and
// a 1-bit mask (1 = transparent). Bitmaps report their rows the way GetBitmapBits does: top row
// first, each row padded to an even number of bytes. Images stored as 1, 4, 8, 24 and 32 bits
// per pixel are read; PNG-compressed images (used for 256-pixel icons) are not, and fail with
// ERROR_INVALID_PARAMETER, as does any malformed image.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/system/Resource.h"

namespace platform {

// What GetObject reports for a bitmap (the BITMAP structure).
struct BitmapInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t widthBytes = 0;  // bytes per row, always even
  uint16_t planes = 1;
  uint16_t bitsPerPixel = 0;
};

struct Bitmap {
  BitmapInfo info;
  std::vector<uint8_t> bits;  // height rows of widthBytes, top row first
};

// CreateBitmap: rows top first; each row of `bits` holds widthBytes bytes (width × bits per
// pixel, rounded up to a multiple of 16 bits). Missing bytes read as zero.
Bitmap CreateBitmap(int32_t width, int32_t height, uint16_t planes, uint16_t bitsPerPixel,
                    const void* bits);

BitmapInfo GetObject(const Bitmap& bitmap);
// Copies min(count, widthBytes × height) bytes; returns how many were copied.
uint32_t GetBitmapBits(const Bitmap& bitmap, uint32_t count, void* bits);

struct IconInfo {
  bool isIcon = true;
  Bitmap colour;
  Bitmap mask;
};

class Icon {
 public:
  const Bitmap& Colour() const { return colour_; }
  const Bitmap& Mask() const { return mask_; }

 private:
  friend std::optional<Icon> CreateIconIndirect(const IconInfo& info);
  Bitmap colour_;
  Bitmap mask_;
};

// CreateIconIndirect: an icon from two bitmaps (copied).
std::optional<Icon> CreateIconIndirect(const IconInfo& info);
// CopyIcon.
Icon CopyIcon(const Icon& icon);
// GetIconInfo: copies of the icon's bitmaps.
bool GetIconInfo(const Icon& icon, IconInfo& info);

// The id (from 1) of the group's image that best fits width × height: the nearest size (the
// sum of the width and height differences), a larger image before a smaller one at equal
// distance, then the colour depth nearest the display's 32 bits, then the first in the group.
// 0 (last error set) when the group is missing or not a valid .ico file.
constexpr uint32_t LR_DEFAULTCOLOR = 0;
int LookupIconIdFromDirectoryEx(const ResourceEntry* group, bool icon, int width, int height,
                                uint32_t flags);

struct IconImage {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};
// The bytes of image `id` of the group; size 0 when there is no such image.
IconImage FindIconImage(const ResourceEntry* group, int id);

// CreateIconFromResourceEx: version must be 0x00030000; width and height 0 keep the image's own
// size, anything else scales the image to it.
std::optional<Icon> CreateIconFromResourceEx(const uint8_t* bits, uint32_t size, bool icon,
                                             uint32_t version, int width, int height,
                                             uint32_t flags);

}  // namespace platform
