// The native edit box, driven the way a user drives it (keys, characters, the mouse, the
// clipboard) through the headless backend: the text, caret and selection it ends with, what it
// refuses, what it tells its parent and what its picture shows.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/headless/Headless.h"
#include "platform/window/WindowBackend.h"
#include "platform/window/WindowEdit.h"
#include "window_test_support.h"

namespace {

using namespace platform;
using qvtest::CreateProbeWindow;
using qvtest::Probe;
using qvtest::PumpPending;

// One thing the user does: a key press (with modifiers held) or a typed character.
struct Press {
  // Do holds Shift, then Control, before this key and releases them in reverse order afterwards.
  uint32_t key;
  bool shift = false;
  bool control = false;
};
using Step = std::variant<Press, wchar_t, const wchar_t*>;

// Each test gets the edit class registered and a probe window as parent that records the messages
// sent to it. TearDown destroys the parent and delivers what is left.
class EditBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterEditClass());
    parent_ = CreateProbeWindow(probe_, {100, 100, 500, 300});
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    PumpPending();
  }

  // Every box is a visible, horizontally scrolling child that is given the focus. The probe is
  // then cleared, so creation and focus messages never show up in Notifications.
  WindowHandle MakeEdit(uint32_t style = 0, Rect rect = {10, 10, 210, 34}) {
    WindowHandle edit = CreateWindowEx(0, kEditClassName, L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL | style,
                                       rect.left, rect.top, rect.Width(), rect.Height(), parent_, nullptr);
    EXPECT_NE(edit, nullptr);
    SetFocus(edit);
    PumpPending();
    probe_.Clear();
    return edit;
  }

  // A Press, a single character or a string is turned into injected input. Pending messages are
  // delivered after each step, so the next step sees its effects.
  void Do(WindowHandle edit, const Step& step) {
    if (const auto* press = std::get_if<Press>(&step)) {
      if (press->shift) headless::InjectKeyDown(edit, VK_SHIFT);
      if (press->control) headless::InjectKeyDown(edit, VK_CONTROL);
      headless::InjectKeyPress(edit, press->key);
      if (press->control) headless::InjectKeyUp(edit, VK_CONTROL);
      if (press->shift) headless::InjectKeyUp(edit, VK_SHIFT);
    } else if (const auto* ch = std::get_if<wchar_t>(&step)) {
      headless::InjectChar(edit, static_cast<char32_t>(*ch));
    } else {
      for (const wchar_t* p = std::get<const wchar_t*>(step); *p; ++p) headless::InjectChar(edit, static_cast<char32_t>(*p));
    }
    PumpPending();
  }
  void Do(WindowHandle edit, std::initializer_list<Step> steps) {
    for (const Step& step : steps) Do(edit, step);
  }

  // EM_GETSEL fills the two values through pointers. The tests expect start <= end even after a
  // backward selection.
  static std::pair<uint32_t, uint32_t> Selection(WindowHandle edit) {
    uint32_t start = 0, end = 0;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WParam>(&start), reinterpret_cast<LParam>(&end));
    return {start, end};
  }

  // The codes of the notifications the parent got from the box, in order.
  std::vector<uint32_t> Notifications(WindowHandle edit) const {
    // Only WM_COMMAND messages whose lParam is this box are kept. Their high word of wParam is the
    // notification code.
    std::vector<uint32_t> codes;
    for (const qvtest::Received& r : probe_.Only({WM_COMMAND}))
      if (r.lParam == reinterpret_cast<LParam>(edit)) codes.push_back(HighWord(r.wParam));
    return codes;
  }

  Probe probe_;
  WindowHandle parent_ = nullptr;
};

TEST_F(EditBoxTest, EditingKeysGiveTheTextCaretAndSelectionAUserExpects) {
  struct Case {
    const wchar_t* name;
    const wchar_t* initial;
    std::vector<Step> steps;
    const wchar_t* text;
    std::pair<uint32_t, uint32_t> selection;
  };
  const Press home{VK_HOME}, end{VK_END}, left{VK_LEFT}, right{VK_RIGHT}, del{VK_DELETE}, back{VK_BACK};
  // Take "Shift+End then typing replaces the rest": Home and Right put the caret at 1, Shift+End
  // selects 1 to 4, and Z replaces it, giving "aZ" with the caret at 2. Each Chinese character
  // counts as one position, so "你好世界" ends at 4.
  const std::vector<Case> cases = {
      {L"typing appends at the caret", L"", {L"abc"}, L"abc", {3, 3}},
      {L"Home then typing inserts in front", L"abc", {end, home, L"x"}, L"xabc", {1, 1}},
      {L"Backspace deletes before the caret", L"abcd", {end, back, back}, L"ab", {2, 2}},
      {L"Delete deletes after the caret", L"abcd", {home, del}, L"bcd", {0, 0}},
      {L"Backspace at the start does nothing", L"ab", {home, back}, L"ab", {0, 0}},
      {L"Delete at the end does nothing", L"ab", {end, del}, L"ab", {2, 2}},
      {L"Shift+End then typing replaces the rest", L"abcd", {home, right, Press{VK_END, true}, L"Z"}, L"aZ", {2, 2}},
      {L"Shift+Left selects backwards", L"hello world", {end, Press{VK_LEFT, true}, Press{VK_LEFT, true}}, L"hello world", {9, 11}},
      {L"Left collapses a selection to its start", L"abc", {end, Press{VK_HOME, true}, left}, L"abc", {0, 0}},
      {L"Right collapses a selection to its end", L"abc", {Press{'A', false, true}, right}, L"abc", {3, 3}},
      {L"Ctrl+A then Backspace empties", L"hello world", {Press{'A', false, true}, back}, L"", {0, 0}},
      {L"Ctrl+Right jumps a word", L"ab cd", {home, Press{VK_RIGHT, false, true}}, L"ab cd", {3, 3}},
      {L"Ctrl+Shift+Left selects a word", L"ab cd", {end, Press{VK_LEFT, true, true}}, L"ab cd", {3, 5}},
      {L"typed Chinese from an input method", L"你好", {end, L'世', L'界'}, L"你好世界", {4, 4}},
      {L"control characters are not text", L"a", {end, L'\x02', L'\r', L'\t', L'\x1b'}, L"a", {1, 1}},
      {L"Return types nothing", L"a", {end, Press{VK_RETURN}}, L"a", {1, 1}},
  };
  // A fresh box per case keeps the text, selection and modifiers of one case out of the next.
  for (const Case& c : cases) {
    WindowHandle edit = MakeEdit();
    SetWindowText(edit, c.initial);
    for (const Step& step : c.steps) Do(edit, step);
    EXPECT_EQ(GetEditText(edit), c.text) << c.name;
    EXPECT_EQ(Selection(edit), c.selection) << c.name;
    DestroyWindow(edit);
  }
}

// Two typed characters give two EN_CHANGE and Left gives none. Backspace deleting "a" gives a
// third, and Return gives EN_RETURN. The user's edits set the modified flag.
TEST_F(EditBoxTest, ChangesAreNotifiedToTheParentOncePerChange) {
  WindowHandle edit = MakeEdit();
  Do(edit, {L"ab", Press{VK_LEFT}, Press{VK_BACK}, Press{VK_RETURN}});
  EXPECT_EQ(Notifications(edit), (std::vector<uint32_t>{EN_CHANGE, EN_CHANGE, EN_CHANGE, EN_RETURN}));
  EXPECT_EQ(GetEditText(edit), L"b");
  EXPECT_EQ(SendMessage(edit, EM_GETMODIFY, 0, 0), 1);

  // A program's WM_SETTEXT is a change too, but not the user's: the modified flag clears.
  probe_.Clear();
  SetWindowText(edit, L"C:\\Program Files\\ViviVadaZeduz");
  EXPECT_EQ(Notifications(edit), (std::vector<uint32_t>{EN_CHANGE}));
  EXPECT_EQ(SendMessage(edit, EM_GETMODIFY, 0, 0), 0);
  EXPECT_EQ(GetWindowText(edit), L"C:\\Program Files\\ViviVadaZeduz");

  // Keys that change nothing tell nothing; losing the focus does.
  probe_.Clear();
  // Home, then Backspace at the start, change nothing, so only the focus loss is reported.
  Do(edit, {Press{VK_HOME}, Press{VK_BACK}});
  SetFocus(parent_);
  EXPECT_EQ(Notifications(edit), (std::vector<uint32_t>{EN_KILLFOCUS}));
}

// The handler destroys the box on its first EN_CHANGE. The second typed character must then
// produce nothing further and must not touch the destroyed box.
TEST_F(EditBoxTest, TheParentMayDestroyTheBoxWhileItIsBeingNotified) {
  WindowHandle edit = MakeEdit();
  probe_.handler = [&](WindowHandle, uint32_t message, WParam wParam, LParam) -> std::optional<LResult> {
    if (message == WM_COMMAND && HighWord(wParam) == EN_CHANGE) DestroyWindow(edit);
    return std::nullopt;
  };
  Do(edit, {L"xy"});
  EXPECT_FALSE(IsWindow(edit));
  // The recorded lParam still equals the dead handle, so Notifications can still pick out the one
  // change.
  EXPECT_EQ(Notifications(edit), (std::vector<uint32_t>{EN_CHANGE}));
}

// With a limit of 3, the fourth character is refused and reported once as EN_MAXTEXT after three
// changes.
TEST_F(EditBoxTest, TheLimitRefusesWhatWouldPassItAndSaysSo) {
  WindowHandle edit = MakeEdit();
  SendMessage(edit, EM_LIMITTEXT, 3, 0);
  Do(edit, {L"abcd"});
  EXPECT_EQ(GetEditText(edit), L"abc");
  EXPECT_EQ(Notifications(edit), (std::vector<uint32_t>{EN_CHANGE, EN_CHANGE, EN_CHANGE, EN_MAXTEXT}));

  // Typing over a selection fits; a paste is cut to what fits.
  Do(edit, {Press{VK_LEFT, true}, L"Z"});
  EXPECT_EQ(GetEditText(edit), L"abZ");
  ActiveBackend().SetClipboardText(L"12345");
  Do(edit, {Press{VK_HOME}, Press{VK_RIGHT}, Press{VK_END, true}, Press{'V', false, true}});
  EXPECT_EQ(GetEditText(edit), L"a12");
  EXPECT_EQ(Notifications(edit).back(), EN_MAXTEXT);
  EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 3);
}

// Letters, the minus sign and a full-width digit are refused one by one. A paste holding any
// non-digit is refused whole rather than filtered.
TEST_F(EditBoxTest, DigitsOnlyRefusesEverythingElseTypedOrPasted) {
  WindowHandle edit = MakeEdit(ES_NUMBER);
  Do(edit, {L"1a2", L'-', L'３', L"3"});
  EXPECT_EQ(GetEditText(edit), L"123");
  ActiveBackend().SetClipboardText(L"45x");
  Do(edit, Press{'V', false, true});
  EXPECT_EQ(GetEditText(edit), L"123");
  ActiveBackend().SetClipboardText(L"45");
  Do(edit, Press{VK_INSERT, true});
  EXPECT_EQ(GetEditText(edit), L"12345");
  // Only what the user gives is checked: the program may set any text.
  SetWindowText(edit, L"D:\\");
  EXPECT_EQ(GetEditText(edit), L"D:\\");
}

TEST_F(EditBoxTest, ClipboardCopyCutAndPasteWithTheKeysOfBothConventions) {
  WindowHandle edit = MakeEdit();
  SetWindowText(edit, L"D:\\My Games");
  // End, then Ctrl+Shift+Left, selects the last word "Games". Ctrl+C copies it without changing
  // the text.
  Do(edit, {Press{VK_END}, Press{VK_LEFT, true, true}, Press{'C', false, true}});
  EXPECT_EQ(ActiveBackend().GetClipboardText(), L"Games");
  Do(edit, Press{'X', false, true});
  EXPECT_EQ(GetEditText(edit), L"D:\\My ");
  EXPECT_EQ(ActiveBackend().GetClipboardText(), L"Games");
  Do(edit, {Press{'V', false, true}, Press{'V', false, true}});
  EXPECT_EQ(GetEditText(edit), L"D:\\My GamesGames");
  // From the end, Shift+Home selects the whole text, which Shift+Delete cuts onto the clipboard.
  Do(edit, {Press{VK_HOME, true}, Press{VK_DELETE, true}});  // Shift+Delete cuts
  EXPECT_EQ(GetEditText(edit), L"");
  EXPECT_EQ(ActiveBackend().GetClipboardText(), L"D:\\My GamesGames");
  Do(edit, Press{VK_INSERT, true});  // Shift+Insert pastes
  EXPECT_EQ(GetEditText(edit), L"D:\\My GamesGames");

  // A single-line box pastes only the first line.
  ActiveBackend().SetClipboardText(L"第一行\r\n第二行");
  // Ctrl+A then Ctrl+V replaces everything with the text before the line break.
  Do(edit, {Press{'A', false, true}, Press{'V', false, true}});
  EXPECT_EQ(GetEditText(edit), L"第一行");
}

TEST_F(EditBoxTest, ReadOnlyKeepsItsTextButStillSelectsAndCopies) {
  WindowHandle edit = MakeEdit(ES_READONLY);
  SetWindowText(edit, L"固定");
  ActiveBackend().SetClipboardText(L"other");
  // Typing, Backspace, Delete, paste and cut are all refused, while select-all and copy below
  // still work.
  Do(edit, {Press{VK_END}, L"x", Press{VK_BACK}, Press{VK_HOME}, Press{VK_DELETE}, Press{'V', false, true},
            Press{'X', false, true}});
  EXPECT_EQ(GetEditText(edit), L"固定");
  Do(edit, {Press{'A', false, true}, Press{'C', false, true}});
  EXPECT_EQ(ActiveBackend().GetClipboardText(), L"固定");
  // Clearing the read-only flag makes the same box editable again.
  SendMessage(edit, EM_SETREADONLY, 0, 0);
  Do(edit, {Press{VK_END}, L"x"});
  EXPECT_EQ(GetEditText(edit), L"固定x");
}

TEST_F(EditBoxTest, APasswordIsMaskedInThePictureAndNeverLeavesTheBox) {
  // The three boxes have the same size, so their pictures can be compared pixel for pixel. The
  // masked "abc" must draw exactly like a plain "***".
  WindowHandle password = MakeEdit(ES_PASSWORD, {10, 10, 210, 34});
  WindowHandle shown = MakeEdit(0, {10, 40, 210, 64});
  WindowHandle plain = MakeEdit(0, {10, 70, 210, 94});
  SetWindowText(password, L"abc");
  SetWindowText(shown, L"***");
  SetWindowText(plain, L"abc");
  // Moving the focus away removes the caret, which would otherwise make the focused picture
  // differ.
  SetFocus(parent_);  // no caret in any of them
  PumpPending();
  auto password_picture = headless::LastPicture(password);
  ASSERT_TRUE(password_picture);
  EXPECT_EQ(password_picture->pixels, headless::LastPicture(shown)->pixels);
  EXPECT_NE(password_picture->pixels, headless::LastPicture(plain)->pixels);

  EXPECT_EQ(GetEditText(password), L"abc");
  // The real text stays reachable through GetEditText, but the window text and the backend's title
  // are empty for a password box.
  EXPECT_EQ(GetWindowText(password), L"");  // the title a backend may publish
  EXPECT_EQ(headless::WindowState(password)->title, L"");
  ActiveBackend().SetClipboardText(L"before");
  SetFocus(password);
  // Copy and cut do nothing in a password box: the clipboard keeps its earlier text and the box
  // keeps its own.
  Do(password, {Press{'A', false, true}, Press{'C', false, true}, Press{'X', false, true}});
  EXPECT_EQ(ActiveBackend().GetClipboardText(), L"before");
  EXPECT_EQ(GetEditText(password), L"abc");

  // Another password character; 0 shows the text again.
  SendMessage(password, EM_SETPASSWORDCHAR, L'●', 0);
  EXPECT_EQ(SendMessage(password, EM_GETPASSWORDCHAR, 0, 0), L'●');
  // A password character of 0 turns masking off, and the picture matches the plain "abc" again.
  SendMessage(password, EM_SETPASSWORDCHAR, 0, 0);
  SetFocus(parent_);
  PumpPending();
  EXPECT_EQ(headless::LastPicture(password)->pixels, headless::LastPicture(plain)->pixels);
}

TEST_F(EditBoxTest, TheCaretAndTheSelectionShowOnlyWhileTheBoxHasTheFocus) {
  WindowHandle edit = MakeEdit();  // 24 pixels high, the text centred in it
  SendMessage(edit, EM_SETTEXTCOLOR, 0, 0xFFFFFFFF);
  SendMessage(edit, EM_SETBKCOLOR, 0, 0xFF2A272E);
  PumpPending();
  // top is the first text row when the font is centred in the box's 24-pixel height.
  int32_t top = (24 - Font::Create(DefaultGuiFontDescription())->Height()) / 2;
  // Empty and focused: the caret is the only thing drawn, at the left edge.
  EXPECT_EQ(headless::PixelAt(edit, {0, 12}), 0xFFFFFFFFu);
  EXPECT_EQ(headless::PixelAt(edit, {5, 12}), 0xFF2A272Eu);
  SetWindowText(edit, L"abc");
  Do(edit, Press{'A', false, true});
  // The selection highlight colour fills the row just below the text top at x = 2.
  EXPECT_EQ(headless::PixelAt(edit, {2, top + 1}), 0xFF0078D7u);  // the highlight above "a"
  SetFocus(parent_);
  PumpPending();
  EXPECT_EQ(headless::PixelAt(edit, {2, top + 1}), 0xFF2A272Eu);
  EXPECT_EQ(headless::PixelAt(edit, {0, 12}), 0xFF2A272Eu);  // no caret either
}

TEST_F(EditBoxTest, TheMouseSetsTheCaretSelectsByDraggingAndByDoubleClick) {
  WindowHandle edit = MakeEdit();
  SetWindowText(edit, L"ab cd");
  SetFocus(parent_);
  PumpPending();
  // A press at the left edge takes the focus and puts the caret at the start; dragging past the
  // text selects all of it.
  headless::InjectButtonDown(edit, {0, 12});
  // x = 190 is past the end of the text in the 200-pixel box, so the drag covers all five
  // characters.
  headless::InjectMouseMove(edit, {190, 12});
  headless::InjectButtonUp(edit, {190, 12});
  PumpPending();
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(Selection(edit), (std::pair<uint32_t, uint32_t>{0, 5}));
  // Shift+click extends from the caret.
  headless::InjectClick(edit, {0, 12});
  headless::InjectKeyDown(edit, VK_SHIFT);
  headless::InjectClick(edit, {190, 12});
  headless::InjectKeyUp(edit, VK_SHIFT);
  PumpPending();
  EXPECT_EQ(Selection(edit), (std::pair<uint32_t, uint32_t>{0, 5}));
  // A double click on the second word selects it (the click before, far away, starts no pair).
  headless::InjectClick(edit, {0, 12});
  headless::InjectClick(edit, {190, 12});
  headless::InjectClick(edit, {190, 12});
  PumpPending();
  EXPECT_EQ(Selection(edit), (std::pair<uint32_t, uint32_t>{3, 5}));
}

TEST_F(EditBoxTest, TabGoesToTheParentAndSelectionMessagesClampToTheText) {
  WindowHandle edit = MakeEdit();
  SetWindowText(edit, L"abc");
  // Tab is not kept by the box: the parent gets exactly one WM_KEYDOWN for it and the text is
  // unchanged.
  Do(edit, Press{VK_TAB});
  auto keys = probe_.Only({WM_KEYDOWN});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].wParam, VK_TAB);
  EXPECT_EQ(GetEditText(edit), L"abc");

  struct Case {
    intptr_t anchor, caret;
    std::pair<uint32_t, uint32_t> expected;
  };
  // A caret of -1 means the end, and 99 is cut to the length of 3. An anchor after the caret is
  // ordered, giving (0, 2). An anchor of -1 leaves an empty selection at 0.
  for (const Case& c : {Case{0, -1, {0, 3}}, Case{1, 99, {1, 3}}, Case{2, 0, {0, 2}}, Case{-1, 0, {0, 0}}}) {
    SendMessage(edit, EM_SETSEL, static_cast<WParam>(c.anchor), c.caret);
    EXPECT_EQ(Selection(edit), c.expected) << c.anchor << "," << c.caret;
  }
  SendMessage(edit, EM_SETSEL, 1, 2);
  // The selection (1, 2) covers "b", which EM_REPLACESEL swaps for "XY".
  SendMessage(edit, EM_REPLACESEL, 0, reinterpret_cast<LParam>(L"XY"));
  EXPECT_EQ(GetEditText(edit), L"aXYc");
}

}  // namespace
