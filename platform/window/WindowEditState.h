// Private to WindowEdit*.cpp: what one edit box holds, and the text arithmetic on it.
//
// Positions are indices into text, from 0 to text.size(); the selection runs between anchor and
// caret (either may be the larger); the caret is where typing goes. prefixWidths[i] is the width
// of the first i displayed characters (one password character each in password style).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawing/Font.h"
#include "platform/window/Window.h"

namespace platform::edit {

constexpr size_t kDefaultLimit = 32767;
constexpr size_t kLargestLimit = 0x7FFFFFFE;

struct EditState {
  std::wstring text;
  size_t caret = 0;
  size_t anchor = 0;
  size_t limit = kDefaultLimit;
  wchar_t passwordChar = 0;  // 0: the text is shown
  bool number = false;
  bool readOnly = false;
  bool modified = false;

  FontDescription fontDescription;
  std::unique_ptr<Font> font;
  std::optional<uint32_t> background;  // nullopt: the system's
  uint32_t textColor = 0xFF000000;
  int32_t leftMargin = 0;
  int32_t rightMargin = 0;

  bool focused = false;
  bool caretOn = false;
  bool dragging = false;
  int32_t scroll = 0;  // pixels of the text scrolled out on the left
  std::vector<int32_t> prefixWidths{0};

  bool IsPassword() const { return passwordChar != 0; }
  size_t SelectionStart() const { return anchor < caret ? anchor : caret; }
  size_t SelectionEnd() const { return anchor < caret ? caret : anchor; }
  bool SelectionEmpty() const { return anchor == caret; }
  std::wstring SelectedText() const { return text.substr(SelectionStart(), SelectionEnd() - SelectionStart()); }
  // How many characters may still be typed in place of the selection.
  size_t Room() const;

  void SelectAll();
  void ReplaceSelection(std::wstring_view with);
  // What is drawn: the text, or one password character per character.
  std::wstring Displayed() const;
  // After any change of text, password character or font: the widths are measured again and
  // caret and anchor kept inside the text.
  void TextEdited();
  void SetFont(const FontDescription& description);

  // The character boundary nearest to a client x.
  size_t IndexAt(int32_t clientX) const;
  // Scrolls so that the caret is inside the visible width.
  void ScrollToCaret(int32_t clientWidth);
  int32_t TextX(size_t index) const { return leftMargin - scroll + prefixWidths[index]; }

  // Words are runs of non-spaces.
  size_t WordStart(size_t at) const;
  size_t WordEnd(size_t at) const;
  size_t PreviousWord(size_t from) const;
  size_t NextWord(size_t from) const;
};

int32_t ClientWidth(WindowHandle window);
// Draws the box and presents the picture (WM_PAINT).
void PaintEdit(WindowHandle window, EditState& state);

}  // namespace platform::edit
