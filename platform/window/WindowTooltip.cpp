/*
 * Keeps a TooltipState (font and wrapped lines) in each tooltip window's user data. TooltipProc
 * allocates it on WM_NCCREATE and deletes it on WM_NCDESTROY. ShowTooltip wraps the text, sizes
 * and places the popup, then invalidates it so WM_PAINT draws the lines through Paint. HideTooltip
 * clears the lines and hides the window. The window text mirrors the shown text, and TooltipText
 * reads it back.
 */
#include "platform/window/WindowTooltip.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/drawing/ControlCanvas.h"
#include "platform/drawing/Font.h"

namespace platform {

namespace {

constexpr uint32_t kBackground = 0xFFFFFFFF;
constexpr uint32_t kFrame = 0xFF767676;
constexpr uint32_t kTextColor = 0xFF1C1C1E;
constexpr int32_t kPaddingX = 6;
constexpr int32_t kPaddingY = 3;

struct TooltipState {
  std::unique_ptr<Font> font = Font::Create(DefaultGuiFontDescription());
  std::vector<std::wstring> lines;
};

TooltipState* StateOf(WindowHandle window) {
  // The class check keeps another class's user data from being reinterpreted as a TooltipState.
  if (!IsWindow(window) || GetWindowClassName(window) != kTooltipClassName) return nullptr;
  return reinterpret_cast<TooltipState*>(GetWindowUserData(window));
}

void Paint(WindowHandle window, TooltipState& state) {
  PaintInfo paint;
  BeginPaint(window, paint);
  Rect client;
  GetClientRect(window, client);
  ControlCanvas canvas(client.Width(), client.Height(), kBackground);
  canvas.Frame(client, kFrame);
  if (state.font) {
    int32_t lineHeight = state.font->Height();
    for (size_t i = 0; i < state.lines.size(); ++i) {
      canvas.Text(*state.font, kPaddingX, kPaddingY + static_cast<int32_t>(i) * lineHeight, state.lines[i],
                  kTextColor, client);
    }
  }
  canvas.Present(window);
  EndPaint(window, paint);
}

LResult TooltipProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == WM_NCCREATE) {
    SetWindowUserData(window, reinterpret_cast<intptr_t>(new TooltipState));
    return DefWindowProc(window, message, wParam, lParam);
  }
  // Messages that arrive before WM_NCCREATE see a null state, so WM_PAINT falls through to
  // DefWindowProc.
  auto* state = reinterpret_cast<TooltipState*>(GetWindowUserData(window));
  switch (message) {
    case WM_NCDESTROY:
      // The user data is zeroed before the delete, so later lookups find no dangling state.
      SetWindowUserData(window, 0);
      delete state;
      return 0;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_PAINT:
      if (state) {
        Paint(window, *state);
        return 0;
      }
      break;
    default: break;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

bool EnsureClass() {
  // Registration is attempted once. A class that is already registered still counts as success.
  static const bool registered = [] {
    return RegisterWindowClass({kTooltipClassName, 0, TooltipProc}) || IsWindowClassRegistered(kTooltipClassName);
  }();
  return registered;
}

// Where the popup goes: below the pointer, inside the work area.
Rect Placement(Point pointer, Size size) {
  Rect work = GetMonitorInfoForPoint(pointer).workArea;
  // The upper bound is never below work.left, as std::clamp requires. A popup wider than the work
  // area starts at its left edge. With work 0..1920, width 200 and pointer x 1800, x becomes 1720.
  int32_t x = std::clamp(pointer.x, work.left, std::max(work.left, work.right - size.cx));
  int32_t y = pointer.y + kTooltipOffsetY;
  // On overflow the popup flips above the pointer, leaving a 2-pixel gap, but never above
  // work.top.
  if (y + size.cy > work.bottom) y = std::max(work.top, pointer.y - size.cy - 2);
  return {x, y, x + size.cx, y + size.cy};
}

}  // namespace

WindowHandle CreateTooltipWindow(WindowHandle owner) {
  if (!EnsureClass()) return nullptr;
  return CreateWindowEx(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kTooltipClassName, L"", WS_POPUP, 0, 0, 1, 1, owner,
                        nullptr);
}

bool ShowTooltip(WindowHandle tooltip, std::wstring_view text, Point screenPoint) {
  TooltipState* state = StateOf(tooltip);
  if (!state) return false;
  // Empty text or a missing font hides the popup and returns HideTooltip's result.
  if (text.empty() || !state->font) return HideTooltip(tooltip);
  state->lines = WrapTextToWidth(*state->font, text, kTooltipMaxTextWidth);
  int32_t widest = 0;
  for (const std::wstring& line : state->lines) widest = std::max(widest, state->font->MeasureText(line));
  // With a widest line of 120, 2 lines and a height of 16, the size is 132 by 38.
  Size size{widest + 2 * kPaddingX, static_cast<int32_t>(state->lines.size()) * state->font->Height() + 2 * kPaddingY};
  Rect place = Placement(screenPoint, size);
  SetWindowText(tooltip, text);
  SetWindowPos(tooltip, HWND_TOPMOST, place.left, place.top, place.Width(), place.Height(),
               SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Forces a repaint even when the size and position are unchanged.
  InvalidateRect(tooltip, nullptr);
  return true;
}

bool HideTooltip(WindowHandle tooltip) {
  TooltipState* state = StateOf(tooltip);
  if (!state) return false;
  state->lines.clear();
  SetWindowText(tooltip, L"");
  ShowWindow(tooltip, SW_HIDE);
  return true;
}

std::wstring TooltipText(WindowHandle tooltip) {
  return StateOf(tooltip) && IsWindowVisible(tooltip) ? GetWindowText(tooltip) : std::wstring();
}

}  // namespace platform
