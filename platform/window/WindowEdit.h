// The native single-line edit box: window class "Edit", the box that a skin edit control opens
// over itself while the user types (the folder field of the install options window).
//
// Creation. RegisterEditClass() (idempotent, any thread) before the first CreateWindowEx with
// the class name "Edit". The box is normally a WS_CHILD of a skin window; its title at creation
// is its first text. Styles: ES_PASSWORD shows one password character ('*' unless
// EM_SETPASSWORDCHAR gives another) per character; ES_NUMBER refuses every typed or pasted
// character that is not an ASCII digit; ES_READONLY refuses every change by the user (the
// caret, selection and copy still work); ES_AUTOHSCROLL is implied (a single line scrolls to
// keep the caret in view). The box keeps the Windows limit of 32767 characters until
// EM_LIMITTEXT says otherwise.
//
// Text. The box owns its text. WM_SETTEXT replaces it (neither the limit nor ES_NUMBER apply: a
// program may set what it likes), puts the caret at the start and clears the modified flag;
// WM_GETTEXT / WM_GETTEXTLENGTH read it (GetEditText below). The window title follows the text,
// except in password style: a backend may publish titles to other programs, so a password never
// leaves the box's memory (GetWindowText then gives the empty title).
//
// Editing by the user (all on the box's thread, through its messages):
//   WM_CHAR     a printable character replaces the selection (refused, unchanged, when it would
//               pass the limit, which also notifies EN_MAXTEXT); Backspace (0x08) deletes the
//               selection or the character before the caret; Ctrl+A (0x01) selects all;
//               Ctrl+C (0x03) copies, Ctrl+X (0x18) cuts, Ctrl+V (0x16) pastes; other control
//               characters, Return and Tab are ignored. An input method's text arrives the same
//               way, one WM_CHAR per character.
//   WM_KEYDOWN  Left/Right (one character; with Ctrl one word), Home/End, each extending the
//               selection with Shift; Left/Right without Shift on a selection collapse it to that
//               side; Delete deletes the selection or the character after the caret;
//               Shift+Delete cuts, Ctrl+Insert copies, Shift+Insert pastes; Return notifies
//               EN_RETURN; Tab is handed to the parent as the same WM_KEYDOWN (the box never
//               takes it).
//   mouse       a press puts the caret at the nearest character boundary (Shift extends the
//               selection) and takes the focus; dragging with the button held selects; a double
//               click selects the word (the run of non-spaces) under the pointer.
// Paste takes the clipboard's text up to its first line break (a single-line box) and cuts it
// to fit the limit (EN_MAXTEXT when it had to); a password box never copies or cuts; in
// ES_NUMBER style a paste that holds anything but digits is refused as a whole.
//
// Notifications go to the parent as WM_COMMAND, wParam = MakeWParam(0, code), lParam = the box:
// EN_SETFOCUS, EN_KILLFOCUS, EN_CHANGE after every change of the text (by the user, WM_SETTEXT or
// EM_REPLACESEL), EN_MAXTEXT when the limit refused text, and EN_RETURN (the layer's own code)
// when Return is pressed. They are sent, so the parent may destroy the box while handling one;
// the box checks that it still exists before it goes on.
//
// Looks. The text is drawn in the font given by WM_SETFONT (default: the default GUI font),
// vertically centred, from the left margin (EM_SETMARGINS); the selection is highlighted only
// while the box has the focus; the caret is a one-pixel bar that blinks every 530 ms on the
// window timer kCaretTimerId while the box has the focus. Colours come from EM_SETTEXTCOLOR and
// EM_SETBKCOLOR (the layer's own messages, standing in for the parent's WM_CTLCOLOREDIT answer:
// 0xAARRGGBB, alpha ignored); without them the text is black on white, or on light grey when the
// box is read-only or disabled. Every change repaints the whole box and presents it.
//
// Threads: the box belongs to the thread that created it, as every window; other threads reach
// it only through SendMessage.
#pragma once
#include <cstdint>
#include <string>

#include "platform/drawing/Font.h"
#include "platform/window/Window.h"

namespace platform {

// The class name of the box.
inline constexpr wchar_t kEditClassName[] = L"Edit";
// Registers the class once for the process; true when it is (or already was) registered.
bool RegisterEditClass();

// Edit styles.
constexpr uint32_t ES_LEFT = 0x0000;
constexpr uint32_t ES_PASSWORD = 0x0020;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr uint32_t ES_NUMBER = 0x2000;

// Messages every window class may answer.
constexpr uint32_t WM_SETFONT = 0x0030;  // wParam: const FontDescription* (copied), lParam: redraw
constexpr uint32_t WM_GETFONT = 0x0031;  // the box's FontDescription*, valid while the box lives
constexpr uint32_t WM_CUT = 0x0300;
constexpr uint32_t WM_COPY = 0x0301;
constexpr uint32_t WM_PASTE = 0x0302;
constexpr uint32_t WM_CLEAR = 0x0303;

// Edit messages.
constexpr uint32_t EM_GETSEL = 0x00B0;           // -> MakeLong(start, end); wParam/lParam: uint32_t* or 0
constexpr uint32_t EM_SETSEL = 0x00B1;           // wParam anchor, lParam caret; -1 as end: the end; anchor -1: no selection
constexpr uint32_t EM_GETMODIFY = 0x00B8;
constexpr uint32_t EM_SETMODIFY = 0x00B9;        // wParam: the flag
constexpr uint32_t EM_REPLACESEL = 0x00C2;       // lParam: const wchar_t*
constexpr uint32_t EM_LIMITTEXT = 0x00C5;        // wParam: characters, 0 for the largest
constexpr uint32_t EM_SETPASSWORDCHAR = 0x00CC;  // wParam: the character, 0 shows the text
constexpr uint32_t EM_SETREADONLY = 0x00CF;      // wParam: the flag
constexpr uint32_t EM_GETPASSWORDCHAR = 0x00D2;
constexpr uint32_t EM_SETMARGINS = 0x00D3;       // wParam EC_* , lParam MakeLong(left, right)
constexpr uint32_t EM_GETMARGINS = 0x00D4;
constexpr uint32_t EM_GETLIMITTEXT = 0x00D5;
constexpr uint32_t EC_LEFTMARGIN = 0x0001;
constexpr uint32_t EC_RIGHTMARGIN = 0x0002;
// The layer's own: the colours a Windows parent would give in its WM_CTLCOLOREDIT answer.
constexpr uint32_t EM_SETTEXTCOLOR = WM_USER + 0x140;  // lParam: 0xAARRGGBB
constexpr uint32_t EM_SETBKCOLOR = WM_USER + 0x141;    // wParam 0: lParam is the colour; 1: back to the default

// Notification codes (the high word of WM_COMMAND's wParam).
constexpr uint32_t EN_SETFOCUS = 0x0100;
constexpr uint32_t EN_KILLFOCUS = 0x0200;
constexpr uint32_t EN_CHANGE = 0x0300;
constexpr uint32_t EN_MAXTEXT = 0x0501;
constexpr uint32_t EN_RETURN = 0x0F01;  // the layer's own: Return was pressed in the box

constexpr uintptr_t kCaretTimerId = 1;
constexpr uint32_t kCaretBlinkMs = 530;
constexpr wchar_t kDefaultPasswordChar = L'*';

inline WParam MakeWParam(uint32_t low, uint32_t high) {
  return static_cast<WParam>((low & 0xFFFF) | ((high & 0xFFFF) << 16));
}

// The box's text through WM_GETTEXTLENGTH and WM_GETTEXT (any thread; empty for no window).
std::wstring GetEditText(WindowHandle edit);

}  // namespace platform
