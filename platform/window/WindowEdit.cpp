// The native single-line edit box: its text, caret and selection, the editing keys, the mouse,
// the clipboard and the notifications to its parent. Drawing is in WindowEditPaint.cpp.
#include "platform/window/WindowEdit.h"

#include <algorithm>
#include <mutex>

#include "platform/window/WindowBackend.h"
#include "platform/window/WindowEditState.h"

namespace platform {

using edit::EditState;

namespace {

// Null before OnCreate has run and after WM_NCDESTROY has cleared the user data.
EditState* StateOf(WindowHandle window) { return reinterpret_cast<EditState*>(GetWindowUserData(window)); }

// Sends a notification to the parent. False when the box did not survive it.
bool Notify(WindowHandle window, uint32_t code) {
  WindowHandle parent = GetParent(window);
  if (parent) SendMessage(parent, WM_COMMAND, MakeWParam(0, code), reinterpret_cast<LParam>(window));
  // The parent's WM_COMMAND handler may destroy the box, so every caller must stop touching the
  // state once this returns false.
  return IsWindow(window) && !IsWindowBeingDestroyed(window);
}

// The text changed: the title follows (never for a password), the box repaints, the parent hears.
bool TextChanged(WindowHandle window, EditState& state) {
  state.TextEdited();
  // The title is kept in step through DefWindowProc's WM_SETTEXT, which only stores the title;
  // sending WM_SETTEXT to the box would reach OnSetText and reset the text.
  if (!state.IsPassword()) DefWindowProc(window, WM_SETTEXT, 0, reinterpret_cast<LParam>(state.text.c_str()));
  InvalidateRect(window, nullptr);
  return Notify(window, EN_CHANGE);
}

void Repaint(WindowHandle window, EditState& state) {
  state.ScrollToCaret(edit::ClientWidth(window));
  InvalidateRect(window, nullptr);
}

// Replaces the selection with text the user gave, within the limit. False when the box is gone.
bool UserReplace(WindowHandle window, EditState& state, std::wstring_view text) {
  // Text beyond Room() is cut off. With a room of 3, "abcde" becomes "abc", replaces the
  // selection, and the parent hears EN_CHANGE and then EN_MAXTEXT.
  size_t room = state.Room();
  bool cut = text.size() > room;
  if (cut) text = text.substr(0, room);
  // Nothing is edited when nothing is left to insert and either the text was cut (the box is full)
  // or there is no selection to delete. A full box still sends EN_MAXTEXT.
  if (text.empty() && (cut || state.SelectionEmpty())) return !cut || Notify(window, EN_MAXTEXT);
  state.ReplaceSelection(text);
  state.modified = true;
  if (!TextChanged(window, state)) return false;
  return !cut || Notify(window, EN_MAXTEXT);
}

void Copy(EditState& state) {
  // A password box never puts its text on the clipboard.
  if (state.IsPassword() || state.SelectionEmpty()) return;
  ActiveBackend().SetClipboardText(state.SelectedText());
}

bool Cut(WindowHandle window, EditState& state) {
  // True means the box still exists; a cut that has nothing to do counts as success.
  if (state.IsPassword() || state.readOnly || state.SelectionEmpty()) return true;
  Copy(state);
  return UserReplace(window, state, L"");
}

bool Paste(WindowHandle window, EditState& state) {
  if (state.readOnly) return true;
  std::optional<std::wstring> clip = ActiveBackend().GetClipboardText();
  if (!clip) return true;
  // Only the first line is pasted. With no line break, find_first_of gives npos and substr takes
  // the whole text.
  std::wstring line = clip->substr(0, clip->find_first_of(L"\r\n"));
  // A number box refuses the whole paste if any character is not a digit; an empty line passes.
  if (state.number && !std::all_of(line.begin(), line.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
    return true;
  return UserReplace(window, state, line);
}

bool Erase(WindowHandle window, EditState& state, bool forward) {
  if (state.readOnly) return true;
  if (state.SelectionEmpty()) {
    // Without a selection, the one character beside the caret is selected and then replaced by
    // nothing. For Backspace with the caret at 2, the anchor becomes 1 and the character at index
    // 1 goes.
    if (forward ? state.caret >= state.text.size() : state.caret == 0) return true;
    state.anchor = forward ? state.caret + 1 : state.caret - 1;
  }
  return UserReplace(window, state, L"");
}

LResult OnChar(WindowHandle window, EditState& state, WParam ch) {
  switch (ch) {
    // Ctrl+A is the only control character that falls through to Repaint; the others return at
    // once.
    case 0x01: state.SelectAll(); break;
    case 0x03: Copy(state); return 0;
    case 0x08: Erase(window, state, false); return 0;
    case 0x16: Paste(window, state); return 0;
    case 0x18: Cut(window, state); return 0;
    default:
      // Other control characters, DEL, values above the Unicode range and any typing into a
      // read-only box are ignored.
      if (ch < 0x20 || ch == 0x7F || ch > 0x10FFFF || state.readOnly) return 0;
      if (state.number && (ch < L'0' || ch > L'9')) return 0;
      {
        wchar_t typed = static_cast<wchar_t>(ch);
        UserReplace(window, state, std::wstring_view(&typed, 1));
      }
      return 0;
  }
  // SelectAll cannot destroy the box, but the check keeps Repaint off a window that is gone.
  if (IsWindow(window)) Repaint(window, state);
  return 0;
}

void MoveCaret(EditState& state, size_t to, bool extend) {
  // The caret is clamped to the text's end. Unless the selection is being extended, the anchor
  // follows the caret, which collapses the selection.
  state.caret = std::min(to, state.text.size());
  if (!extend) state.anchor = state.caret;
}

// Left/Right: one character or (with Ctrl) one word; without Shift a selection collapses.
void Step(EditState& state, bool right, bool extend, bool word) {
  // Without Shift, a plain arrow collapses an existing selection to its start or end on the side
  // of the movement. A Ctrl word step instead moves from the caret.
  if (!extend && !state.SelectionEmpty() && !word) {
    MoveCaret(state, right ? state.SelectionEnd() : state.SelectionStart(), false);
    return;
  }
  size_t to = word ? (right ? state.NextWord(state.caret) : state.PreviousWord(state.caret))
                   : (right ? state.caret + 1 : (state.caret ? state.caret - 1 : 0));
  MoveCaret(state, to, extend);
}

LResult OnKeyDown(WindowHandle window, EditState& state, WParam key, LParam lParam) {
  bool shift = IsKeyDown(VK_SHIFT), control = IsKeyDown(VK_CONTROL);
  switch (key) {
    case VK_LEFT: Step(state, false, shift, control); break;
    case VK_RIGHT: Step(state, true, shift, control); break;
    case VK_HOME: MoveCaret(state, 0, shift); break;
    case VK_END: MoveCaret(state, state.text.size(), shift); break;
    // Shift+Delete cuts and plain Delete erases forward. These return without the caret reset
    // because editing repaints through TextChanged.
    case VK_DELETE:
      if (shift) Cut(window, state);
      else Erase(window, state, true);
      return 0;
    // Ctrl+Insert copies and Shift+Insert pastes.
    case VK_INSERT:
      if (control) Copy(state);
      else if (shift) Paste(window, state);
      return 0;
    case VK_RETURN: Notify(window, EN_RETURN); return 0;
    case VK_TAB:
      // Tab is not edited but handed to the parent as the same WM_KEYDOWN.
      if (WindowHandle parent = GetParent(window)) SendMessage(parent, WM_KEYDOWN, key, lParam);
      return 0;
    default: return 0;
  }
  // After a caret movement the caret is drawn solid and the view scrolls to it.
  state.caretOn = true;
  Repaint(window, state);
  return 0;
}

// --- Mouse ------------------------------------------------------------------------------------

Point PointOf(LParam lParam) { return {LowWordSigned(static_cast<uintptr_t>(lParam)), HighWordSigned(static_cast<uintptr_t>(lParam))}; }

void OnButtonDown(WindowHandle window, EditState& state, WParam keys, LParam lParam) {
  if (GetFocus() != window) SetFocus(window);
  // Taking focus runs focus handlers and EN_SETFOCUS, which may destroy the box.
  if (!IsWindow(window)) return;
  // Shift+click extends the selection from the existing anchor.
  MoveCaret(state, state.IndexAt(PointOf(lParam).x), (keys & MK_SHIFT) != 0);
  state.dragging = true;
  state.caretOn = true;
  // Capture keeps mouse moves coming while the pointer is dragged outside the box.
  SetCapture(window);
  Repaint(window, state);
}

void OnMouseMove(WindowHandle window, EditState& state, WParam keys, LParam lParam) {
  // Only a drag that started in the box and still has the left button held moves the caret.
  if (!state.dragging || !(keys & MK_LBUTTON)) return;
  MoveCaret(state, state.IndexAt(PointOf(lParam).x), true);
  Repaint(window, state);
}

void OnDoubleClick(WindowHandle window, EditState& state, LParam lParam) {
  size_t at = state.IndexAt(PointOf(lParam).x);
  // A double-click selects the word under the pointer, with the caret at the word's end.
  state.anchor = state.WordStart(at);
  state.caret = state.WordEnd(at);
  Repaint(window, state);
}

// --- Focus and the caret ----------------------------------------------------------------------

void OnSetFocus(WindowHandle window, EditState& state) {
  state.focused = true;
  state.caretOn = true;
  // The blink timer toggles caretOn in WM_TIMER until focus is lost.
  SetTimer(window, kCaretTimerId, kCaretBlinkMs);
  Repaint(window, state);
  Notify(window, EN_SETFOCUS);
}

void OnKillFocus(WindowHandle window, EditState& state) {
  state.focused = false;
  state.dragging = false;
  KillTimer(window, kCaretTimerId);
  if (GetCapture() == window) ReleaseCapture();
  InvalidateRect(window, nullptr);
  Notify(window, EN_KILLFOCUS);
}

// --- Messages of the program ------------------------------------------------------------------

LResult OnGetText(const EditState& state, WParam capacity, LParam buffer) {
  // The same bounded copy as the default WM_GETTEXT, but of the box's own text, which for a
  // password is not in the title.
  if (!buffer || capacity == 0) return 0;
  size_t count = std::min<size_t>(state.text.size(), capacity - 1);
  auto* out = reinterpret_cast<wchar_t*>(buffer);
  std::copy_n(state.text.begin(), count, out);
  out[count] = L'\0';
  return static_cast<LResult>(count);
}

LResult OnSetText(WindowHandle window, EditState& state, LParam lParam) {
  // Text set by the program replaces everything, puts the caret at 0, clears the modified flag,
  // and is not held to the limit.
  state.text = lParam ? reinterpret_cast<const wchar_t*>(lParam) : L"";
  state.caret = state.anchor = 0;
  state.scroll = 0;
  state.modified = false;
  TextChanged(window, state);
  return 1;
}

LResult OnGetSel(const EditState& state, WParam start, LParam end) {
  // The indices are reported as 32-bit values, both through the optional pointers and packed in
  // the result.
  auto first = static_cast<uint32_t>(state.SelectionStart()), last = static_cast<uint32_t>(state.SelectionEnd());
  if (start) *reinterpret_cast<uint32_t*>(start) = first;
  if (end) *reinterpret_cast<uint32_t*>(end) = last;
  return static_cast<LResult>(MakeLParam(static_cast<int32_t>(first), static_cast<int32_t>(last)) & 0xFFFFFFFF);
}

void OnSetSel(WindowHandle window, EditState& state, WParam anchor, LParam caret) {
  // A negative index means the end of the text and larger ones are clamped, so EM_SETSEL(0, -1)
  // selects everything.
  auto index = [&](intptr_t value) {
    return value < 0 ? state.text.size() : std::min<size_t>(static_cast<size_t>(value), state.text.size());
  };
  if (static_cast<intptr_t>(anchor) == -1) {
    state.anchor = state.caret;  // deselect, the caret stays
  } else {
    state.anchor = index(static_cast<intptr_t>(anchor));
    state.caret = index(caret);
  }
  Repaint(window, state);
}

void OnSetPasswordChar(WindowHandle window, EditState& state, WParam ch) {
  state.passwordChar = static_cast<wchar_t>(ch);
  uint32_t style = GetWindowStyle(window);
  // The style bit mirrors the password character, and 0 turns password mode off.
  SetWindowStyle(window, ch ? style | ES_PASSWORD : style & ~ES_PASSWORD);
  // The title holds the text only while it is not a password.
  DefWindowProc(window, WM_SETTEXT, 0, reinterpret_cast<LParam>(ch ? L"" : state.text.c_str()));
  state.TextEdited();
  Repaint(window, state);
}

void OnSetReadOnly(WindowHandle window, EditState& state, WParam flag) {
  state.readOnly = flag != 0;
  uint32_t style = GetWindowStyle(window);
  SetWindowStyle(window, flag ? style | ES_READONLY : style & ~ES_READONLY);
  InvalidateRect(window, nullptr);
}

void OnSetFont(WindowHandle window, EditState& state, WParam description, LParam redraw) {
  // A null description sets the default GUI font.
  state.SetFont(description ? *reinterpret_cast<const FontDescription*>(description) : DefaultGuiFontDescription());
  state.ScrollToCaret(edit::ClientWidth(window));
  if (redraw) InvalidateRect(window, nullptr);
}

void OnSetMargins(WindowHandle window, EditState& state, WParam which, LParam margins) {
  if (which & EC_LEFTMARGIN) state.leftMargin = std::max(0u, LowWord(static_cast<uintptr_t>(margins)));
  if (which & EC_RIGHTMARGIN) state.rightMargin = std::max(0u, HighWord(static_cast<uintptr_t>(margins)));
  Repaint(window, state);
}

// The state is allocated here and freed only on WM_NCDESTROY. ES_NUMBER, ES_READONLY and
// ES_PASSWORD from the creation style set its flags.
LResult OnCreate(WindowHandle window, LParam lParam) {
  auto* params = reinterpret_cast<CreateParams*>(lParam);
  auto* state = new EditState;
  state->text = params->title ? params->title : L"";
  state->number = params->style & ES_NUMBER;
  state->readOnly = params->style & ES_READONLY;
  state->passwordChar = (params->style & ES_PASSWORD) ? kDefaultPasswordChar : L'\0';
  state->SetFont(DefaultGuiFontDescription());
  state->TextEdited();
  SetWindowUserData(window, reinterpret_cast<intptr_t>(state));
  if (state->IsPassword()) DefWindowProc(window, WM_SETTEXT, 0, reinterpret_cast<LParam>(L""));
  // The default WM_NCCREATE answer (1) lets creation go on.
  return DefWindowProc(window, WM_NCCREATE, 0, lParam);
}

// Editing and input messages; nullopt for what the program asks.
std::optional<LResult> InputMessage(WindowHandle window, EditState& state, uint32_t message, WParam wParam,
                                    LParam lParam) {
  switch (message) {
    case WM_CHAR: return OnChar(window, state, wParam);
    case WM_KEYDOWN: return OnKeyDown(window, state, wParam, lParam);
    case WM_LBUTTONDOWN: OnButtonDown(window, state, wParam, lParam); return 0;
    case WM_LBUTTONDBLCLK: OnDoubleClick(window, state, lParam); return 0;
    case WM_MOUSEMOVE: OnMouseMove(window, state, wParam, lParam); return 0;
    case WM_LBUTTONUP:
      state.dragging = false;
      if (GetCapture() == window) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED: state.dragging = false; return 0;
    case WM_SETFOCUS: OnSetFocus(window, state); return 0;
    case WM_KILLFOCUS: OnKillFocus(window, state); return 0;
    case WM_TIMER:
      // Other timers of the box are ignored.
      if (wParam != kCaretTimerId) return 0;
      state.caretOn = !state.caretOn;
      InvalidateRect(window, nullptr);
      return 0;
    case WM_PAINT: edit::PaintEdit(window, state); return 0;
    case WM_SIZE:
    // A new size or enabled state rescrolls to the caret and repaints.
    case WM_ENABLE: Repaint(window, state); return 0;
    default: return std::nullopt;
  }
}

LResult ProgramMessage(WindowHandle window, EditState& state, uint32_t message, WParam wParam, LParam lParam) {
  switch (message) {
    case WM_SETTEXT: return OnSetText(window, state, lParam);
    case WM_GETTEXT: return OnGetText(state, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LResult>(state.text.size());
    case WM_SETFONT: OnSetFont(window, state, wParam, lParam); return 0;
    // A pointer into the state, valid only as long as the box exists.
    case WM_GETFONT: return reinterpret_cast<LResult>(&state.fontDescription);
    case WM_COPY: Copy(state); return 0;
    case WM_CUT: Cut(window, state); return 0;
    case WM_PASTE: Paste(window, state); return 0;
    case WM_CLEAR: Erase(window, state, true); return 0;
    case EM_GETSEL: return OnGetSel(state, wParam, lParam);
    case EM_SETSEL: OnSetSel(window, state, wParam, lParam); return 0;
    case EM_GETMODIFY: return state.modified ? 1 : 0;
    case EM_SETMODIFY: state.modified = wParam != 0; return 0;
    case EM_REPLACESEL: UserReplace(window, state, lParam ? reinterpret_cast<const wchar_t*>(lParam) : L""); return 0;
    // A limit of 0 means kLargestLimit.
    case EM_LIMITTEXT: state.limit = wParam ? static_cast<size_t>(wParam) : edit::kLargestLimit; return 0;
    case EM_GETLIMITTEXT: return static_cast<LResult>(state.limit);
    case EM_SETPASSWORDCHAR: OnSetPasswordChar(window, state, wParam); return 0;
    case EM_GETPASSWORDCHAR: return state.passwordChar;
    case EM_SETREADONLY: OnSetReadOnly(window, state, wParam); return 1;
    case EM_SETMARGINS: OnSetMargins(window, state, wParam, lParam); return 0;
    case EM_GETMARGINS: return MakeLParam(state.leftMargin, state.rightMargin);
    case EM_SETTEXTCOLOR: state.textColor = static_cast<uint32_t>(lParam); InvalidateRect(window, nullptr); return 0;
    case EM_SETBKCOLOR:
      // A nonzero wParam removes the background colour; otherwise lParam becomes it.
      state.background = wParam ? std::nullopt : std::optional<uint32_t>(static_cast<uint32_t>(lParam));
      InvalidateRect(window, nullptr);
      return 0;
    default: return DefWindowProc(window, message, wParam, lParam);
  }
}

LResult EditProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  // WM_NCCREATE comes before any state exists, so it is handled first.
  if (message == WM_NCCREATE) return OnCreate(window, lParam);
  EditState* state = StateOf(window);
  // Messages before creation or after WM_NCDESTROY get the default behaviour.
  if (!state) return DefWindowProc(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // The user data is cleared before the delete, so a later message finds no state.
    SetWindowUserData(window, 0);
    delete state;
    return 0;
  }
  if (std::optional<LResult> handled = InputMessage(window, *state, message, wParam, lParam)) return *handled;
  return ProgramMessage(window, *state, message, wParam, lParam);
}

}  // namespace

bool RegisterEditClass() {
  // The lambda runs once per process. If the class already exists, registration fails but still
  // counts as done.
  static const bool registered = [] {
    return RegisterWindowClass({kEditClassName, CS_DBLCLKS, EditProc}) || IsWindowClassRegistered(kEditClassName);
  }();
  return registered;
}

std::wstring GetEditText(WindowHandle edit) {
  // The buffer has room for the terminator, and the string is resized to what WM_GETTEXT reports
  // as copied, 0 when it reports a negative count.
  LResult length = SendMessage(edit, WM_GETTEXTLENGTH, 0, 0);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  LResult copied = SendMessage(edit, WM_GETTEXT, text.size(), reinterpret_cast<LParam>(text.data()));
  text.resize(static_cast<size_t>(std::max<LResult>(copied, 0)));
  return text;
}

}  // namespace platform
