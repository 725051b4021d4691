// Private to MessageBox*.cpp: the window of one message box, drawn with the installer's dark
// look.
//
//   +--------------------------------------------+
//   | caption                                  × |   title bar: drags the box; × only when the
//   |--------------------------------------------|   box may close without a button
//   |  (icon)  message text, wrapped at 420 px   |
//   |          ...                               |
//   |                       [ primary ] [ other ]|   buttons right-aligned in style order; the
//   +--------------------------------------------+   default button is the blue one
//
// Input: a click on a button (press and release on the same button) answers it, a click on ×
// answers the close answer; Return and Space answer the focused button (the default button
// until Tab, Shift+Tab, Left or Right move the focus), Escape answers the close answer when
// the box has one; WM_COMMAND with an answer the box offers answers it (how the automatic
// answers arrive); WM_CLOSE answers the close answer.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/drawing/Font.h"
#include "platform/window/Window.h"

namespace platform::msgbox {

struct BoxState {
  std::vector<int> buttons;
  int defaultAnswer = 0;
  int closeAnswer = 0;  // what closing the box (Escape, ×, the close command) answers; 0: it cannot
  int answer = 0;
  uint32_t icon = 0;  // MB_ICON*
  std::wstring text;
  std::wstring caption;

  // Layout, fixed at creation (client coordinates).
  std::unique_ptr<Font> textFont, captionFont, buttonFont, glyphFont;
  Size size;
  std::vector<std::wstring> lines;
  Point textOrigin;
  int32_t lineHeight = 0;
  Rect iconRect;
  Rect closeRect;  // empty without a close answer
  std::vector<Rect> buttonRects;

  // Interaction.
  size_t focused = 0;
  int hot = -1;      // button under the pointer; -2 the ×
  int pressed = -1;  // button the left button went down on; -2 the ×
};

// Fonts, wrapped lines and every rectangle; size is the whole box.
void LayOut(BoxState& box);
LResult BoxProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam);

// A private message a test may send to the box: wParam the button index, lParam a Rect* that
// receives the button's client rectangle; answers 1 when the box has that button.
constexpr uint32_t kQueryButtonRect = WM_USER + 0x7F1;

}  // namespace platform::msgbox
