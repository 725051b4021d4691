// The system message box: a text, a caption, an icon and the buttons the style asks for, in a
// modal window of its own.
//
// MessageBox creates the box on the calling thread (owned by the top-level window of owner, when
// given), disables that owner when it belongs to the calling thread, and runs its own modal loop
// until the box is answered, so messages sent and posted to the calling thread keep being
// handled while it is open (a progress task that arrives while an error box is up still runs).
// Any thread may show one, with or without an owner. When the loop meets WM_QUIT the box closes
// unanswered: MessageBox returns 0 and WM_QUIT is posted again for the caller's loop.
//
// Without a user (the headless backend) the answer is decided, in this order:
//   1. a hook installed by a test (testing::SetMessageBoxHook). It plays the user: it is called
//      on a thread of its own while the box is open and its loop runs, and its answer is given
//      as if the user had clicked that button. It may wait for something to happen first.
//   2. QV_MSGBOX_ANSWERS: a comma-separated list of answers, consumed in order by the boxes of
//      the process (numbers such as 1, or names: OK, CANCEL, YES, NO, ABORT, RETRY, IGNORE,
//      TRYAGAIN, CONTINUE, with or without an ID prefix, any case). Changing the variable starts
//      the list anew.
//   3. the box's default button (MB_DEFBUTTONn, else the first button).
// An answer that is malformed, or names a button the box does not have, is reported on stderr
// and the default button is taken instead: a box can only give what its buttons give.
//
// With a user (a display backend) the box waits for the user: its buttons, Return, Escape and Tab
// (MessageBoxWindow.h tells the keys). It is drawn by the layer in the installer's dark look:
// title bar with the caption, an icon for MB_ICON*, the text wrapped, the buttons with their
// Chinese captions (确定, 取消, 是, 否, 重试, 中止, 忽略, 继续), the default button blue and focused.
// It is centred on the owner, or on the work area without one.
//
// Every box shown without a user is recorded (testing::MessageBoxRecords) and, when
// QV_MSGBOX_LOG names a file, appended to it as one UTF-8 line: caption, a tab, text, a tab and
// the style in hex ("0x%X"). Backslash, tab, carriage return and line feed in caption and text
// are written as \\, \t, \r and \n so that each box stays one line.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Window.h"

namespace platform {

// Buttons.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
constexpr uint32_t MB_CANCELTRYCONTINUE = 0x6;
constexpr uint32_t MB_TYPEMASK = 0xF;
// Icons.
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
constexpr uint32_t MB_ICONMASK = 0xF0;
// Default button.
constexpr uint32_t MB_DEFBUTTON1 = 0x000;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_DEFMASK = 0xF00;
// Modality and placement (accepted; a box is always modal to its owner only).
constexpr uint32_t MB_APPLMODAL = 0x0000;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// Shows the box and returns the answer; 0 when the box could not be shown (an unknown button
// type: ERROR_INVALID_MSGBOX_STYLE) or closed without an answer (WM_QUIT).
int MessageBox(WindowHandle owner, std::wstring_view text, std::wstring_view caption, uint32_t style);

// The answers the box's buttons give, in button order (MB_OKCANCEL: IDOK, IDCANCEL); empty for
// an unknown type.
std::vector<int> MessageBoxButtons(uint32_t style);
// The answer of the default button.
int MessageBoxDefaultAnswer(uint32_t style);

namespace testing {

using MessageBoxHook =
    std::function<int(const std::wstring& text, const std::wstring& caption, uint32_t style)>;
// Installs the hook (an empty function removes it). Returns the previous one.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

struct MessageBoxRecord {
  WindowHandle owner;
  std::wstring text;
  std::wstring caption;
  uint32_t style;
  int answer;  // 0 until answered, and for a box closed without an answer
};
// The boxes shown without a user since the last clear, oldest first.
std::vector<MessageBoxRecord> MessageBoxRecords();
void ClearMessageBoxRecords();

// Makes boxes wait for a user even on the headless backend (no hook, list or default is used
// and nothing is recorded), so that a test can answer them with injected keys and clicks as a
// user would. Returns the previous setting.
bool SetMessageBoxesAnsweredByUser(bool byUser);
// A button's rectangle in the open box's client area (buttons in style order); nullopt when
// the window is no message box or has no such button. Any thread.
std::optional<Rect> MessageBoxButtonRect(WindowHandle box, size_t index);

}  // namespace testing

}  // namespace platform
