// "Cloud.ico" of the installation folder: made from icon group 106 of the installer's own
// resources, one image scaled to 64 × 64 and written as a single-image .ico file.
//
// File layout (little-endian): a 6-byte header (0, type 1, count 1); one 16-byte directory entry
// (width and height bytes of the colour bitmap, colour count 1 << (planes × bits) below 8 bits per
// pixel else 0, reserved 0, planes, bits per pixel, bytes in image = 40 + colour image size + mask
// image size, image offset 22); a 40-byte bitmap header (size 40, width, height × 2, planes, bits
// per pixel, no compression, image size = mask + colour image sizes, the rest 0); the colour rows
// and then the mask rows, bottom row first. A row is the bitmap's row as the system returns it,
// padded with zeros to a multiple of 4 bytes; an image size is that stride × height. No colour
// table is written. A 64 × 64 icon at 32 bits per pixel makes a file of 16958 bytes.
#pragma once
#include <string_view>

#include "platform/drawing/Icon.h"

constexpr int kCloudIconGroup = 106;
constexpr int kCloudIconSize = 64;

// Writes the .ico file at path from icon group 106. False when the group or its image is
// missing or cannot be read, or when the file cannot be created.
bool WriteIconResourceFile(std::wstring_view path);

// Writes the icon as the single-image .ico file above, replacing a file at path. False when no
// icon is given, the file cannot be created, or a write fails or falls short (a full disk among
// them; the last error tells which): the install never counts a cut icon as written.
bool SaveIconToFile(std::wstring_view path, const platform::Icon* icon);
