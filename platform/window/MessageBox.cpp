// The system message box: a window of its own with its own modal loop, answered by the user or,
// without one, by a test hook, QV_MSGBOX_ANSWERS or the default button.
#include "platform/window/MessageBox.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <utility>

#include "platform/system/Error.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/system/Text.h"
#include "platform/system/Thread.h"
#include "platform/window/WindowBackend.h"

namespace platform {

namespace {

constexpr wchar_t kBoxClass[] = L"QvMessageBox";

using msgbox::BoxState;

bool Offers(const std::vector<int>& buttons, int answer) {
  return std::find(buttons.begin(), buttons.end(), answer) != buttons.end();
}

// Windows lets a box close without a button only when it has a way out: its cancel button, or
// its only button.
int CloseAnswer(const std::vector<int>& buttons) {
  if (Offers(buttons, IDCANCEL)) return IDCANCEL;
  return buttons.size() == 1 ? buttons.front() : 0;
}

void EnsureBoxClass() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterWindowClass({kBoxClass, CS_DBLCLKS, msgbox::BoxProc}); });
}

// --- Records and the log ----------------------------------------------------------------------

// Process-wide state of the boxes, never destroyed: a box may still be open on another thread
// while the process exits.
struct BoxGlobals {
  std::mutex mutex;  // records and hook
  std::vector<std::pair<uint64_t, testing::MessageBoxRecord>> records;
  uint64_t nextRecordId = 1;
  testing::MessageBoxHook hook;
  bool answeredByUser = false;  // testing: boxes wait for injected input even headless

  std::mutex answersMutex;  // the QV_MSGBOX_ANSWERS list
  std::string answersSeen;
  std::vector<std::string> answerTokens;
  size_t answersUsed = 0;
};

BoxGlobals& Globals() {
  static BoxGlobals* globals = new BoxGlobals;
  return *globals;
}

uint64_t AddRecord(const testing::MessageBoxRecord& record) {
  BoxGlobals& g = Globals();
  std::lock_guard lock(g.mutex);
  g.records.emplace_back(g.nextRecordId, record);
  return g.nextRecordId++;
}

void SetRecordAnswer(uint64_t id, int answer) {
  BoxGlobals& g = Globals();
  std::lock_guard lock(g.mutex);
  for (auto& [recordId, record] : g.records)
    if (recordId == id) record.answer = answer;
}

std::wstring EscapeForLine(std::wstring_view text) {
  std::wstring out;
  for (wchar_t ch : text) {
    switch (ch) {
      case L'\\': out += L"\\\\"; break;
      case L'\t': out += L"\\t"; break;
      case L'\r': out += L"\\r"; break;
      case L'\n': out += L"\\n"; break;
      default: out += ch; break;
    }
  }
  return out;
}

void AppendToLog(std::wstring_view text, std::wstring_view caption, uint32_t style) {
  const char* path = std::getenv("QV_MSGBOX_LOG");
  if (!path || !*path) return;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", style);
  std::string line = ToUtf8(EscapeForLine(caption)) + "\t" + ToUtf8(EscapeForLine(text)) + "\t" + hex + "\n";
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    OutputDebugString(std::string("QV_MSGBOX_LOG: cannot open ") + path + " to record a message box");
    return;
  }
  // One write per line, so boxes of several processes never interleave within a line.
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    OutputDebugString(std::string("QV_MSGBOX_LOG: cannot write to ") + path);
  ::close(fd);
}

// --- Automatic answers ------------------------------------------------------------------------

std::optional<int> ParseAnswer(std::string token) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  token.erase(token.begin(), std::find_if_not(token.begin(), token.end(), blank));
  token.erase(std::find_if_not(token.rbegin(), token.rend(), blank).base(), token.end());
  if (token.empty()) return std::nullopt;
  if (token.size() <= 3 && std::all_of(token.begin(), token.end(), ::isdigit)) return std::stoi(token);
  for (char& c : token) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::pair<const char*, int> kNames[] = {
      {"OK", IDOK},         {"CANCEL", IDCANCEL},     {"ABORT", IDABORT},
      {"RETRY", IDRETRY},   {"IGNORE", IDIGNORE},     {"YES", IDYES},
      {"NO", IDNO},         {"TRYAGAIN", IDTRYAGAIN}, {"CONTINUE", IDCONTINUE}};
  std::string name = token.rfind("ID", 0) == 0 ? token.substr(2) : token;
  for (const auto& [known, value] : kNames)
    if (name == known || token == known) return value;
  return std::nullopt;
}

// The next unused entry of QV_MSGBOX_ANSWERS, nullopt when there is none (left).
std::optional<std::string> NextListedAnswer() {
  const char* value = std::getenv("QV_MSGBOX_ANSWERS");
  BoxGlobals& g = Globals();
  std::lock_guard lock(g.answersMutex);
  std::string current = value ? value : "";
  if (current != g.answersSeen) {
    g.answersSeen = current;
    g.answerTokens.clear();
    g.answersUsed = 0;
    size_t start = 0;
    while (!current.empty()) {
      size_t comma = current.find(',', start);
      g.answerTokens.push_back(current.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (g.answersUsed >= g.answerTokens.size()) return std::nullopt;
  return g.answerTokens[g.answersUsed++];
}

// An answer the box cannot give is reported, and the box takes its default button.
// What a box offers, for answers decided away from its window.
struct Offer {
  std::vector<int> buttons;
  int defaultAnswer = 0;
};

int CheckedAnswer(std::optional<int> answer, const std::string& given, const char* source,
                  const std::wstring& caption, const Offer& box) {
  if (answer && Offers(box.buttons, *answer)) return *answer;
  std::string why = answer ? "is not a button of" : "is not an answer for";
  OutputDebugString(std::string(source) + ": \"" + given + "\" " + why + " the message box \"" +
                    ToUtf8(caption) + "\"; its default button is taken");
  return box.defaultAnswer;
}

// Starts the answer on its way: a hook runs on a thread of its own, like a user looking at the
// box; the listed or default answer is clicked right away.
std::thread AnswerAutomatically(WindowHandle window, const std::wstring& text, const std::wstring& caption,
                                uint32_t style, const Offer& box) {
  testing::MessageBoxHook user;
  {
    std::lock_guard lock(Globals().mutex);
    user = Globals().hook;
  }
  if (user) {
    return std::thread([user, window, text, caption, style, box] {
      int given = user(text, caption, style);
      int answer = CheckedAnswer(given, std::to_string(given), "message box hook", caption, box);
      PostMessage(window, WM_COMMAND, static_cast<WParam>(answer), 0);
    });
  }
  int answer = box.defaultAnswer;
  if (std::optional<std::string> listed = NextListedAnswer())
    answer = CheckedAnswer(ParseAnswer(*listed), *listed, "QV_MSGBOX_ANSWERS", caption, box);
  PostMessage(window, WM_COMMAND, static_cast<WParam>(answer), 0);
  return {};
}

// Centred on the owner, or in the work area, and kept inside the work area.
Rect BoxPlacement(WindowHandle owner, Size size) {
  MonitorInfo monitor = GetMonitorInfoForWindow(owner);
  Rect reference = monitor.workArea;
  if (owner) GetWindowRect(owner, reference);
  Rect work = monitor.workArea;
  int32_t width = std::min(size.cx, work.Width()), height = std::min(size.cy, work.Height());
  int32_t x = std::clamp(reference.left + (reference.Width() - width) / 2, work.left, std::max(work.left, work.right - width));
  int32_t y = std::clamp(reference.top + (reference.Height() - height) / 2, work.top, std::max(work.top, work.bottom - height));
  return {x, y, x + width, y + height};
}

bool AnsweredAutomatically() {
  {
    std::lock_guard lock(Globals().mutex);
    if (Globals().answeredByUser) return false;
  }
  return ActiveBackend().AnswersMessageBoxes();
}

}  // namespace

std::vector<int> MessageBoxButtons(uint32_t style) {
  switch (style & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {};
  }
}

int MessageBoxDefaultAnswer(uint32_t style) {
  std::vector<int> buttons = MessageBoxButtons(style);
  if (buttons.empty()) return 0;
  size_t index = (style & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBox(WindowHandle owner, std::wstring_view text, std::wstring_view caption, uint32_t style) {
  BoxState box;
  box.buttons = MessageBoxButtons(style);
  if (box.buttons.empty()) {
    SetLastError(ERROR_INVALID_MSGBOX_STYLE);
    return 0;
  }
  box.defaultAnswer = MessageBoxDefaultAnswer(style);
  box.closeAnswer = CloseAnswer(box.buttons);
  box.icon = style & MB_ICONMASK;
  box.text = text;
  box.caption = caption;
  msgbox::LayOut(box);
  EnsureBoxClass();

  WindowHandle ownerTop = owner && IsWindow(owner) ? GetTopLevelWindow(owner) : nullptr;
  std::wstring textCopy(text), captionCopy(caption);
  Rect place = BoxPlacement(ownerTop, box.size);
  // Frameless: the box draws its own title bar, as the installer's windows do. A box without an
  // owner disables nothing, so a click on another window of the program would bury it, and with
  // it the reason why nothing happens: it stays above the other windows instead.
  bool above = (style & MB_TOPMOST) || !ownerTop;
  WindowHandle window = CreateWindowEx(above ? WS_EX_TOPMOST : 0, kBoxClass, captionCopy,
                                       WS_POPUP | WS_SYSMENU, place.left, place.top,
                                       place.Width(), place.Height(), ownerTop, &box);
  if (!window) return 0;
  // Only an owner of this thread is disabled: waiting on another thread's window could block on
  // a thread that waits for this one.
  bool ownerDisabled = false;
  if (ownerTop && GetWindowThreadId(ownerTop) == GetCurrentThreadId() && IsWindowEnabled(ownerTop)) {
    EnableWindow(ownerTop, false);
    ownerDisabled = true;
  }
  ShowWindow(window, SW_SHOW);

  uint64_t recordId = 0;
  std::thread user;
  if (AnsweredAutomatically()) {
    recordId = AddRecord({ownerTop, textCopy, captionCopy, style, 0});
    AppendToLog(textCopy, captionCopy, style);
    user = AnswerAutomatically(window, textCopy, captionCopy, style, Offer{box.buttons, box.defaultAnswer});
  }

  bool quit = false;
  int quitCode = 0;
  Message msg;
  while (IsWindow(window) && box.answer == 0) {
    int got = GetMessage(msg);
    if (got == 0) {
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
      break;
    }
    if (got < 0) break;
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
  // The owner is enabled before the box goes, so that it becomes the active window again.
  if (ownerDisabled && IsWindow(ownerTop)) EnableWindow(ownerTop, true);
  if (IsWindow(window)) DestroyWindow(window);
  if (user.joinable()) user.join();
  if (quit) PostQuitMessage(quitCode);
  int answer = quit ? 0 : box.answer;
  if (recordId) SetRecordAnswer(recordId, answer);
  return answer;
}

namespace testing {

MessageBoxHook SetMessageBoxHook(MessageBoxHook newHook) {
  std::lock_guard lock(Globals().mutex);
  return std::exchange(Globals().hook, std::move(newHook));
}

std::vector<MessageBoxRecord> MessageBoxRecords() {
  std::lock_guard lock(Globals().mutex);
  std::vector<MessageBoxRecord> out;
  for (const auto& [id, record] : Globals().records) out.push_back(record);
  return out;
}

void ClearMessageBoxRecords() {
  std::lock_guard lock(Globals().mutex);
  Globals().records.clear();
}

bool SetMessageBoxesAnsweredByUser(bool byUser) {
  std::lock_guard lock(Globals().mutex);
  return std::exchange(Globals().answeredByUser, byUser);
}

std::optional<Rect> MessageBoxButtonRect(WindowHandle box, size_t index) {
  if (GetWindowClassName(box) != kBoxClass) return std::nullopt;
  Rect rect;
  if (!SendMessage(box, msgbox::kQueryButtonRect, index, reinterpret_cast<LParam>(&rect))) return std::nullopt;
  return rect;
}

}  // namespace testing

}  // namespace platform
