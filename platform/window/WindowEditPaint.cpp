// The edit box's text arithmetic and its drawing: background, text, selection and caret.
#include <algorithm>

#include "platform/drawing/ControlCanvas.h"
#include "platform/window/WindowEditState.h"

namespace platform::edit {

namespace {

// Keeps an edit box's pixel arithmetic in step with its text and paints the box from that state.
// TextEdited rebuilds prefixWidths after each change of text, password character or font. IndexAt,
// ScrollToCaret and TextX all read those cumulative widths, so they are only right after it has
// run. PaintEdit draws into a ControlCanvas and presents it in one step: first the background,
// then the text, then the selection band over it, then the caret.
constexpr uint32_t kWindowColor = 0xFFFFFFFF;
constexpr uint32_t kReadOnlyColor = 0xFFF0F0F0;
constexpr uint32_t kDisabledTextColor = 0xFF6D6D6D;
constexpr uint32_t kHighlightColor = 0xFF0078D7;
constexpr uint32_t kHighlightTextColor = 0xFFFFFFFF;

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == 0x3000; }

}  // namespace

size_t EditState::Room() const {
  // Counts the characters that stay once the selection is replaced. With limit 10, a text of 8 and
  // 3 selected, kept is 5 and room is 5. When the text already exceeds the limit, the result is 0
  // rather than a wrapped unsigned value.
  size_t kept = text.size() - (SelectionEnd() - SelectionStart());
  return limit > kept ? limit - kept : 0;
}

void EditState::SelectAll() {
  anchor = 0;
  caret = text.size();
}

void EditState::ReplaceSelection(std::wstring_view with) {
  size_t start = SelectionStart();
  text.replace(start, SelectionEnd() - start, with);
  // Caret and anchor both land just after the inserted text, so the selection ends empty.
  // prefixWidths is not touched here, so TextEdited has to follow before any width is read.
  caret = anchor = start + with.size();
}

std::wstring EditState::Displayed() const { return IsPassword() ? std::wstring(text.size(), passwordChar) : text; }

void EditState::TextEdited() {
  // Clamped first because the text may have shrunk, and prefixWidths is about to be sized to the
  // new length that TextX indexes with them.
  caret = std::min(caret, text.size());
  anchor = std::min(anchor, text.size());
  std::wstring shown = Displayed();
  // One entry per boundary: for "ab" with advances 7 and 5 the widths are 0, 7, 12. Each character
  // is measured alone and the advances are summed. Without a font every width stays 0.
  prefixWidths.assign(shown.size() + 1, 0);
  for (size_t i = 0; i < shown.size(); ++i) {
    int32_t advance = font ? font->MeasureText(std::wstring_view(&shown[i], 1)) : 0;
    prefixWidths[i + 1] = prefixWidths[i] + advance;
  }
}

void EditState::SetFont(const FontDescription& description) {
  fontDescription = description;
  // The font is built from the stored copy, then the widths are measured again with it.
  font = Font::Create(description);
  TextEdited();
}

size_t EditState::IndexAt(int32_t clientX) const {
  // Converts to text coordinates: with leftMargin 2 and scroll 10, client x 5 is text x 13. An x
  // left of the text makes lower_bound find index 0.
  int32_t x = clientX - leftMargin + scroll;
  // prefixWidths rises with the index: the nearest boundary is next to the first one at or past x.
  auto it = std::lower_bound(prefixWidths.begin(), prefixWidths.end(), x);
  // Past the last width, the end of the text is the nearest boundary.
  if (it == prefixWidths.end()) return text.size();
  size_t index = static_cast<size_t>(it - prefixWidths.begin());
  // Steps back only when the previous boundary is strictly closer. With widths 0, 7, 12 and x 9,
  // lower_bound gives index 2; since 9-7=2 is less than 12-9=3, the result is 1. A tie keeps the
  // later boundary.
  if (index > 0 && x - prefixWidths[index - 1] < *it - x) --index;
  return index;
}

void EditState::ScrollToCaret(int32_t clientWidth) {
  // At least 1, so the last-pixel bound below stays usable when the margins cover the whole box.
  int32_t visible = std::max(1, clientWidth - leftMargin - rightMargin);
  int32_t caretX = prefixWidths[caret];
  // Text that fits in the visible width is never scrolled.
  if (prefixWidths.back() < visible) scroll = 0;
  if (caretX < scroll) scroll = caretX;
  // The caret bar is one pixel wide, so its furthest allowed offset is visible-1. With visible 100
  // and caretX 250, scroll becomes 151 and the caret sits 99 pixels past the margin.
  if (caretX - scroll > visible - 1) scroll = caretX - visible + 1;
  scroll = std::max(0, scroll);
}

size_t EditState::WordStart(size_t at) const {
  while (at > 0 && !IsSpace(text[at - 1])) --at;
  return at;
}

size_t EditState::WordEnd(size_t at) const {
  while (at < text.size() && !IsSpace(text[at])) ++at;
  return at;
}

// Skips the spaces before from, then the word. In "ab  cd", from 4 goes back over the two spaces
// to 2, then over "ab" to 0.
size_t EditState::PreviousWord(size_t from) const {
  while (from > 0 && IsSpace(text[from - 1])) --from;
  return WordStart(from);
}

// Goes to the end of the current word, then past the spaces after it. In "ab  cd", from 0 reaches
// 2, then 4.
size_t EditState::NextWord(size_t from) const {
  from = WordEnd(from);
  while (from < text.size() && IsSpace(text[from])) ++from;
  return from;
}

int32_t ClientWidth(WindowHandle window) {
  Rect client;
  // A window whose client rectangle can't be read counts as zero wide.
  return GetClientRect(window, client) ? client.Width() : 0;
}

namespace {

uint32_t BackgroundOf(WindowHandle window, const EditState& state) {
  // A colour set on the state wins over both the read-only look and the disabled look.
  if (state.background) return *state.background;
  return state.readOnly || !IsWindowEnabled(window) ? kReadOnlyColor : kWindowColor;
}

void DrawSelection(ControlCanvas& canvas, const EditState& state, const std::wstring& shown, int32_t top,
                   const Rect& textArea) {
  // Only a focused box shows its selection.
  if (!state.focused || state.SelectionEmpty()) return;
  int32_t height = state.font->Height();
  Rect band{state.TextX(state.SelectionStart()), top, state.TextX(state.SelectionEnd()), top + height};
  // The band is clipped to the text area, so a selection scrolled partly out of view never paints
  // over the margins.
  Rect clip{std::max(band.left, textArea.left), band.top, std::min(band.right, textArea.right), band.bottom};
  canvas.Fill(clip, kHighlightColor);
  // The whole line is drawn again in the highlight text colour, clipped to the band. Only the
  // selected characters change colour, and they line up exactly with the text beneath.
  canvas.Text(*state.font, state.TextX(0), top, shown, kHighlightTextColor, clip);
}

}  // namespace

void PaintEdit(WindowHandle window, EditState& state) {
  PaintInfo paint;
  BeginPaint(window, paint);
  Rect client;
  GetClientRect(window, client);
  ControlCanvas canvas(client.Width(), client.Height(), BackgroundOf(window, state));
  if (state.font) {
    bool enabled = IsWindowEnabled(window);
    std::wstring shown = state.Displayed();
    // Centred vertically; a font taller than the box starts at the top.
    int32_t top = std::max(0, (client.Height() - state.font->Height()) / 2);
    Rect textArea{state.leftMargin, 0, client.Width() - state.rightMargin, client.Height()};
    canvas.Text(*state.font, state.TextX(0), top, shown, enabled ? state.textColor : kDisabledTextColor, textArea);
    DrawSelection(canvas, state, shown, top, textArea);
    if (state.focused && state.caretOn && enabled) {
      // Clamped so that a caret at the right end of long text stays on the canvas.
      int32_t x = std::min(state.TextX(state.caret), client.Width() - 1);
      canvas.Fill({x, top, x + 1, top + state.font->Height()}, state.textColor);
    }
  }
  // Presented even without a font, so the background still shows.
  canvas.Present(window);
  EndPaint(window, paint);
}

}  // namespace platform::edit
