// The tooltip: a small top-level popup that shows a control's text near the pointer after the
// pointer has rested on the control, and goes when it moves away.
//
// The popup is a window of the class "QvTooltip", owned by the window whose controls it explains
// (so it goes with that window), created hidden by CreateTooltipWindow on the owner's thread.
// ShowTooltip sets the text, sizes the popup to it (wrapped at kTooltipMaxTextWidth pixels, in
// the default GUI font, with a small padding and a one-pixel frame) and shows it without taking
// the activation or the focus: its top-left corner goes kTooltipOffsetY pixels below the given
// pointer position, moved left and up as far as needed to stay inside the work area of the
// pointer's monitor. It paints itself (light background, dark frame and text) and presents the
// picture. HideTooltip hides it; showing an empty text hides it too. The popup never takes mouse
// input (WM_NCHITTEST answers HTTRANSPARENT), so it cannot steal the hover from the control.
//
// All calls belong to the thread that owns the tooltip window; they fail (false) for a handle
// that names no tooltip.
#pragma once
#include <string>
#include <string_view>

#include "platform/window/Window.h"

namespace platform {

inline constexpr wchar_t kTooltipClassName[] = L"QvTooltip";
constexpr int32_t kTooltipMaxTextWidth = 300;
constexpr int32_t kTooltipOffsetY = 20;

WindowHandle CreateTooltipWindow(WindowHandle owner);
bool ShowTooltip(WindowHandle tooltip, std::wstring_view text, Point screenPoint);
bool HideTooltip(WindowHandle tooltip);
// The text the tooltip shows now; empty while it is hidden.
std::wstring TooltipText(WindowHandle tooltip);

}  // namespace platform
