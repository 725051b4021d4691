// The message box's window: its layout, its picture and the user's keys and clicks.
#include "platform/window/MessageBoxWindow.h"

#include <algorithm>
#include <cmath>

#include "platform/drawing/ControlCanvas.h"
#include "platform/window/MessageBox.h"

namespace platform::msgbox {

namespace {

// The installer's look: near-black windows, white text, blue primary buttons.
constexpr uint32_t kBackground = 0xFF1C1C1E;
constexpr uint32_t kBorder = 0xFF3A3A3C;
constexpr uint32_t kCaptionText = 0xFFFFFFFF;
constexpr uint32_t kMessageText = 0xFFE5E5EA;
// Each button kind has a resting, a hot (pointer over it) and a pressed colour, and ButtonColor
// picks among them.
constexpr uint32_t kPrimary = 0xFF2F7BF5, kPrimaryHot = 0xFF4A8DF7, kPrimaryPressed = 0xFF2363D0;
constexpr uint32_t kSecondary = 0xFF3A3A3C, kSecondaryHot = 0xFF48484A, kSecondaryPressed = 0xFF2C2C2E;
constexpr uint32_t kFocusRing = 0xFFFFFFFF;
constexpr uint32_t kErrorRed = 0xFFFF453A, kWarningAmber = 0xFFFFB340, kInfoBlue = 0xFF0A84FF;

// The title bar's height also sizes the square × area at its right end and the band that HitTest
// reports as caption.
constexpr int32_t kTitleBarHeight = 36;
constexpr int32_t kMargin = 20;
constexpr int32_t kIconSize = 32;
constexpr int32_t kIconGap = 14;
constexpr int32_t kMaxTextWidth = 420;
constexpr int32_t kMinWidth = 300;
// The button row is right-aligned, kMargin from the right edge and kButtonBottom above the bottom
// edge.
constexpr int32_t kButtonWidth = 84, kButtonHeight = 30, kButtonGap = 10, kButtonBottom = 16;

// IDRETRY and IDTRYAGAIN share one caption; an answer with no caption gives empty text, which
// draws nothing.
const wchar_t* ButtonCaption(int answer) {
  switch (answer) {
    case IDOK: return L"确定";
    case IDCANCEL: return L"取消";
    case IDABORT: return L"中止";
    case IDRETRY: return L"重试";
    case IDIGNORE: return L"忽略";
    case IDYES: return L"是";
    case IDNO: return L"否";
    case IDTRYAGAIN: return L"重试";
    case IDCONTINUE: return L"继续";
    default: return L"";
  }
}

// Starts from the default GUI font and changes only its height and weight; the callers check the
// resulting pointer for null before using it.
std::unique_ptr<Font> MakeFont(int height, int weight) {
  FontDescription description = DefaultGuiFontDescription();
  description.height = height;
  description.weight = weight;
  return Font::Create(description);
}

// LayOut calls this only when textFont exists.
int32_t TextWidth(const BoxState& box) {
  int32_t widest = 0;
  for (const std::wstring& line : box.lines) widest = std::max(widest, box.textFont->MeasureText(line));
  return widest;
}

// Needs box.size, so LayOut runs it after sizing. For example, with two buttons in a box 300 wide,
// x = 300 - 20 - 168 - 10 = 102, so the buttons span 102..186 and 196..280, and the last one ends
// at the right margin.
void PlaceButtons(BoxState& box) {
  int32_t count = static_cast<int32_t>(box.buttons.size());
  int32_t x = box.size.cx - kMargin - count * kButtonWidth - (count - 1) * kButtonGap;
  int32_t y = box.size.cy - kButtonBottom - kButtonHeight;
  box.buttonRects.clear();
  for (int32_t i = 0; i < count; ++i) {
    int32_t left = x + i * (kButtonWidth + kButtonGap);
    box.buttonRects.push_back({left, y, left + kButtonWidth, y + kButtonHeight});
  }
}

}  // namespace

// Fills every field that Paint and the input handlers read. The width is the largest of kMinWidth,
// the icon plus the widest line, and the button row, each with both margins. For example,
// MB_YESNOCANCEL needs 40 + 3*84 + 2*10 = 312, which is above 300. The height stacks the title
// bar, margins, body and buttons: with an icon and one line no taller than it, 36+20+32+20+30+16 =
// 154.
void LayOut(BoxState& box) {
  box.textFont = MakeFont(14, FW_NORMAL);
  box.captionFont = MakeFont(14, FW_BOLD);
  box.buttonFont = MakeFont(13, FW_NORMAL);
  box.glyphFont = MakeFont(22, FW_BOLD);
  // Text wraps at kMaxTextWidth; without a text font there are no lines, so the body is only as
  // tall as the icon.
  box.lines = box.textFont ? WrapTextToWidth(*box.textFont, box.text, kMaxTextWidth) : std::vector<std::wstring>{};
  box.lineHeight = box.textFont ? box.textFont->Height() + 4 : 0;
  int32_t iconSpace = box.icon ? kIconSize + kIconGap : 0;
  int32_t textHeight = static_cast<int32_t>(box.lines.size()) * box.lineHeight;
  int32_t bodyHeight = std::max(box.icon ? kIconSize : 0, textHeight);
  int32_t count = static_cast<int32_t>(box.buttons.size());
  // count must be at least 1: MessageBox returns before LayOut when the style yields no buttons.
  int32_t buttonsWidth = count * kButtonWidth + (count - 1) * kButtonGap;
  int32_t textWidth = box.textFont ? TextWidth(box) : 0;
  box.size.cx = std::max({kMinWidth, 2 * kMargin + iconSpace + textWidth, 2 * kMargin + buttonsWidth});
  box.size.cy = kTitleBarHeight + kMargin + bodyHeight + kMargin + kButtonHeight + kButtonBottom;
  int32_t bodyTop = kTitleBarHeight + kMargin;
  box.iconRect = box.icon ? Rect{kMargin, bodyTop, kMargin + kIconSize, bodyTop + kIconSize} : Rect{};
  // A single line sits level with the icon's middle.
  int32_t textTop = bodyTop + std::max(0, (bodyHeight - textHeight) / 2);
  box.textOrigin = {kMargin + iconSpace, textTop};
  // The × exists only when the box has a close answer (a cancel button or a single button);
  // otherwise the rect is empty, nothing is drawn there, and that corner of the title bar drags
  // like the rest.
  box.closeRect = box.closeAnswer ? Rect{box.size.cx - kTitleBarHeight, 0, box.size.cx, kTitleBarHeight} : Rect{};
  PlaceButtons(box);
  // Focus starts on the default button, or on the first one if the default is not among the
  // buttons.
  size_t defaultIndex = std::find(box.buttons.begin(), box.buttons.end(), box.defaultAnswer) - box.buttons.begin();
  box.focused = defaultIndex < box.buttons.size() ? defaultIndex : 0;
}

// --- Drawing ----------------------------------------------------------------------------------

namespace {

// The icons are drawn from shapes rather than images. Any nonzero icon value other than error,
// warning or information gets the question picture.
void DrawIcon(ControlCanvas& canvas, const BoxState& box) {
  if (!box.icon) return;
  float cx = box.iconRect.left + kIconSize / 2.0f, cy = box.iconRect.top + kIconSize / 2.0f;
  switch (box.icon) {
    case MB_ICONERROR:
      canvas.FillCircle(cx, cy, kIconSize / 2.0f, kErrorRed);
      canvas.Line(cx - 6, cy - 6, cx + 6, cy + 6, 3.0f, 0xFFFFFFFF);
      canvas.Line(cx + 6, cy - 6, cx - 6, cy + 6, 3.0f, 0xFFFFFFFF);
      return;
    case MB_ICONWARNING:
      canvas.FillCircle(cx, cy, kIconSize / 2.0f, kWarningAmber);
      canvas.Line(cx, cy - 9, cx, cy + 3, 3.5f, kBackground);
      canvas.FillCircle(cx, cy + 8.5f, 2.2f, kBackground);
      return;
    case MB_ICONINFORMATION:
      canvas.FillCircle(cx, cy, kIconSize / 2.0f, kInfoBlue);
      canvas.FillCircle(cx, cy - 8.5f, 2.2f, 0xFFFFFFFF);
      canvas.Line(cx, cy - 3, cx, cy + 9, 3.5f, 0xFFFFFFFF);
      return;
    // The glyph is centred on the circle by the measured width and font height, and clipped to
    // iconRect.
    default: {  // MB_ICONQUESTION
      canvas.FillCircle(cx, cy, kIconSize / 2.0f, kInfoBlue);
      if (!box.glyphFont) return;
      int32_t width = box.glyphFont->MeasureText(L"?");
      canvas.Text(*box.glyphFont, static_cast<int32_t>(std::lround(cx)) - width / 2,
                  static_cast<int32_t>(std::lround(cy)) - box.glyphFont->Height() / 2, L"?", 0xFFFFFFFF, box.iconRect);
      return;
    }
  }
}

// A button shows its pressed colour only while the pointer is still over it. Dragging off shows
// the resting look, matching the fact that a release elsewhere gives no answer.
uint32_t ButtonColor(const BoxState& box, size_t index) {
  bool primary = box.buttons[index] == box.defaultAnswer;
  bool pressed = box.pressed == static_cast<int>(index) && box.hot == box.pressed;
  bool hot = box.hot == static_cast<int>(index);
  if (primary) return pressed ? kPrimaryPressed : hot ? kPrimaryHot : kPrimary;
  return pressed ? kSecondaryPressed : hot ? kSecondaryHot : kSecondary;
}

void DrawCentred(ControlCanvas& canvas, const Font& font, const Rect& rect, std::wstring_view text, uint32_t color) {
  int32_t x = rect.left + (rect.Width() - font.MeasureText(text)) / 2;
  int32_t y = rect.top + (rect.Height() - font.Height()) / 2;
  canvas.Text(font, x, y, text, color, rect);
}

// The focused button gets a white ring: a white round rect is drawn first, then the button itself,
// inset by 2 with a smaller radius.
void DrawButtons(ControlCanvas& canvas, const BoxState& box) {
  for (size_t i = 0; i < box.buttons.size(); ++i) {
    const Rect& rect = box.buttonRects[i];
    if (i == box.focused) {
      canvas.FillRoundRect(rect, 5, kFocusRing);
      canvas.FillRoundRect({rect.left + 2, rect.top + 2, rect.right - 2, rect.bottom - 2}, 3, ButtonColor(box, i));
    } else {
      canvas.FillRoundRect(rect, 5, ButtonColor(box, i));
    }
    if (box.buttonFont) DrawCentred(canvas, *box.buttonFont, rect, ButtonCaption(box.buttons[i]), 0xFFFFFFFF);
  }
}

void DrawTitleBar(ControlCanvas& canvas, const BoxState& box) {
  // A one-pixel separator under the title bar, kept inside the one-pixel window frame.
  canvas.Fill({1, kTitleBarHeight - 1, box.size.cx - 1, kTitleBarHeight}, kBorder);
  // The caption is clipped so it never runs under the ×.
  Rect captionArea{16, 0, box.closeRect.IsEmpty() ? box.size.cx - 16 : box.closeRect.left, kTitleBarHeight - 1};
  if (box.captionFont)
    canvas.Text(*box.captionFont, captionArea.left, (kTitleBarHeight - box.captionFont->Height()) / 2, box.caption,
                kCaptionText, captionArea);
  if (box.closeRect.IsEmpty()) return;
  float cx = box.closeRect.left + box.closeRect.Width() / 2.0f, cy = kTitleBarHeight / 2.0f;
  // hot is -2 while the pointer is over the ×, which brightens it.
  uint32_t color = box.hot == -2 ? 0xFFFFFFFF : 0xFF98989D;
  canvas.Line(cx - 5, cy - 5, cx + 5, cy + 5, 1.5f, color);
  canvas.Line(cx + 5, cy - 5, cx - 5, cy + 5, 1.5f, color);
}

// Each WM_PAINT draws the whole box onto a fresh canvas and presents it at once. The text area
// ends at the top of the button row, so text that is too tall is clipped above the buttons.
void Paint(WindowHandle window, const BoxState& box) {
  PaintInfo paint;
  BeginPaint(window, paint);
  ControlCanvas canvas(box.size.cx, box.size.cy, kBackground);
  canvas.Frame(canvas.Bounds(), kBorder);
  DrawTitleBar(canvas, box);
  DrawIcon(canvas, box);
  if (box.textFont) {
    Rect textArea{box.textOrigin.x, box.textOrigin.y, box.size.cx - kMargin, box.buttonRects.front().top};
    for (size_t i = 0; i < box.lines.size(); ++i)
      canvas.Text(*box.textFont, box.textOrigin.x, box.textOrigin.y + static_cast<int32_t>(i) * box.lineHeight,
                  box.lines[i], kMessageText, textArea);
  }
  DrawButtons(canvas, box);
  canvas.Present(window);
  EndPaint(window, paint);
}

// --- Input ------------------------------------------------------------------------------------

void Answer(BoxState& box, int answer) {
  // Only the first nonzero answer counts, and MessageBox's loop ends when it is set. A zero (for
  // example, Escape in a Yes/No box, whose close answer is 0) changes nothing.
  if (box.answer == 0 && answer != 0) box.answer = answer;
}

// The button under a client point: its index, -2 for the ×, -1 for none.
int ButtonAt(const BoxState& box, Point point) {
  // Buttons are tested before the ×.
  for (size_t i = 0; i < box.buttonRects.size(); ++i)
    if (box.buttonRects[i].Contains(point)) return static_cast<int>(i);
  return box.closeRect.Contains(point) ? -2 : -1;
}

int AnswerOf(const BoxState& box, int index) {
  // For -1 this gives 0, which Answer ignores.
  if (index == -2) return box.closeAnswer;
  return index >= 0 ? box.buttons[static_cast<size_t>(index)] : 0;
}

void MoveFocus(WindowHandle window, BoxState& box, bool forward) {
  size_t count = box.buttons.size();
  // Stepping back adds count-1 modulo count. With 3 buttons and focus 0, going back gives (0+2)%3
  // = 2, wrapping to the last button.
  box.focused = (box.focused + (forward ? 1 : count - 1)) % count;
  InvalidateRect(window, nullptr);
}

void OnKeyDown(WindowHandle window, BoxState& box, WParam key) {
  switch (key) {
    case VK_RETURN:
    // Return and Space answer with the focused button, while Escape gives the close answer, which
    // may be 0 and then does nothing.
    case VK_SPACE: Answer(box, box.buttons[box.focused]); return;
    case VK_ESCAPE: Answer(box, box.closeAnswer); return;
    case VK_TAB: MoveFocus(window, box, !IsKeyDown(VK_SHIFT)); return;
    case VK_RIGHT: MoveFocus(window, box, true); return;
    case VK_LEFT: MoveFocus(window, box, false); return;
    default: return;
  }
}

Point PointOf(LParam lParam) {
  // lParam packs x in its low word and y in its high word, both signed, so points left of or above
  // the client area come out negative.
  return {LowWordSigned(static_cast<uintptr_t>(lParam)), HighWordSigned(static_cast<uintptr_t>(lParam))};
}

// A press records what is under the pointer and captures the mouse so that the release arrives
// even outside the box. The release answers only over the same target that was pressed. Pressing
// the × does not move the focus. Presses and releases always repaint, while moves repaint only
// when the hot target changes.
void OnMouse(WindowHandle window, BoxState& box, uint32_t message, LParam lParam) {
  int under = ButtonAt(box, PointOf(lParam));
  int before = box.hot;
  box.hot = under;
  if (message == WM_LBUTTONDOWN && under != -1) {
    box.pressed = under;
    if (under >= 0) box.focused = static_cast<size_t>(under);
    SetCapture(window);
  } else if (message == WM_LBUTTONUP) {
    if (box.pressed != -1 && box.pressed == under) Answer(box, AnswerOf(box, under));
    box.pressed = -1;
    if (GetCapture() == window) ReleaseCapture();
  }
  if (message != WM_MOUSEMOVE || before != box.hot) InvalidateRect(window, nullptr);
}

// The point arrives in screen coordinates. The title bar outside the × reports HTCAPTION, so the
// frameless box can be dragged by it; the × stays client area so its clicks reach OnMouse.
LResult HitTest(WindowHandle window, const BoxState& box, LParam lParam) {
  Point point = PointOf(lParam);
  if (!ScreenToClient(window, point)) return HTNOWHERE;
  if (point.y < kTitleBarHeight && !box.closeRect.Contains(point)) return HTCAPTION;
  return HTCLIENT;
}

}  // namespace

LResult BoxProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // The BoxState pointer comes as the create parameter and is kept as user data. Messages arriving
  // before it is stored, or without it, go to DefWindowProc.
  if (message == WM_NCCREATE) {
    auto* params = reinterpret_cast<CreateParams*>(lParam);
    SetWindowUserData(window, reinterpret_cast<intptr_t>(params->createParam));
    return DefWindowProc(window, message, wParam, lParam);
  }
  auto* box = reinterpret_cast<BoxState*>(GetWindowUserData(window));
  if (!box) return DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      // Posted answers (hook, list or default) arrive here, and only a value one of the buttons
      // gives is accepted.
      if (std::find(box->buttons.begin(), box->buttons.end(), static_cast<int>(wParam)) != box->buttons.end())
        Answer(*box, static_cast<int>(wParam));
      return 0;
    case WM_KEYDOWN: OnKeyDown(window, *box, wParam); return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: OnMouse(window, *box, message, lParam); return 0;
    // A quick second press arrives as a double click, so it is handled as a press so that its
    // WM_LBUTTONUP still finds a pressed target.
    case WM_LBUTTONDBLCLK: OnMouse(window, *box, WM_LBUTTONDOWN, lParam); return 0;  // a quick second press
    // Losing the capture cancels the press, so a later release cannot answer.
    case WM_CAPTURECHANGED: box->pressed = -1; return 0;
    case WM_NCHITTEST: return HitTest(window, *box, lParam);
    case WM_PAINT: Paint(window, *box); return 0;
    case WM_CLOSE: Answer(*box, box->closeAnswer); return 0;
    case kQueryButtonRect:
      // Returns 1 after writing the rect, or 0 for an index past the buttons or a null pointer;
      // MessageBoxButtonRect turns that 0 into nullopt.
      if (wParam >= box->buttonRects.size() || !lParam) return 0;
      *reinterpret_cast<Rect*>(lParam) = box->buttonRects[wParam];
      return 1;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace platform::msgbox
