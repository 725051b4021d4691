// The drop shadow that accompanies a skin window (showshadow): what the shadow window shows.
//
// Image mode (shadowimage set): the shadow covers the window's rectangle grown by the
// shadowcorner insets on each side, and shows the image as a nine-grid with those insets and its
// centre left out. Computed mode: the window's rectangle grown by twice shadowsize and moved by
// shadowpositon minus shadowsize, filled with shadowcolor whose alpha (shadowdarkness at the
// window's edge) fades to nothing over shadowsize pixels; the sharper the shadow, the faster it
// fades. With shadowsize 0 there is nothing to show.
#pragma once
#include "skin/Image.h"
#include "skin/SkinValues.h"

namespace skin {

class CSkinHostUI;

struct ShadowPicture {
  Picture picture;
  Point offset;  // where the shadow's top-left corner lies relative to the window's
};

// False when the host's shadow is off or shows nothing (no image that can be drawn and no size).
bool PaintShadow(CSkinHostUI& host, Size windowSize, ShadowPicture& out);

}  // namespace skin
