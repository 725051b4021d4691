/*
 * Parses a label's attributes into its font index, text placement flags, colours and padding, and
 * draws its single line of text. SetAttribute handles the label's own names and redraws where they
 * change the look; the text-effect names are accepted and dropped; anything else goes on to
 * CControlUI. PaintText shrinks pos_ by the padding, picks the colour with LabelTextColor and
 * hands both to DrawLabelText. Drawing needs manager_, so a label paints no text until it is
 * attached.
 */
#include "skin/Label.h"

#include "skin/SkinHost.h"

namespace skin {
namespace {

// Text effects of the toolkit's GDI+ text path; the installer's windows use none of them.
bool IsTextEffectAttribute(std::wstring_view name) {
  // Names are compared exactly, so "RHAA" is not in the list and goes on to CControlUI.
  static const std::wstring_view kNames[] = {
      L"enabledeffect", L"rhaa", L"transshadow", L"transtext", L"transshadow1", L"transtext1",
      L"gradientangle", L"enabledstroke", L"enabledshadow", L"transstroke", L"gradientlength",
      L"shadowoffset", L"textcolor1", L"textshadowcolora", L"textshadowcolorb", L"strokecolor"};
  for (std::wstring_view known : kNames) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

// Matching is by substring and is case sensitive, and only the bits of an axis that a word names
// are changed. For example, "right bottom" applied to DT_LEFT|DT_VCENTER clears DT_LEFT and sets
// DT_RIGHT, then clears DT_VCENTER and sets DT_BOTTOM. Flags such as DT_SINGLELINE or
// DT_END_ELLIPSIS pass through unchanged.
unsigned ParseAlign(std::wstring_view value, unsigned style) {
  auto has = [value](std::wstring_view word) { return value.find(word) != std::wstring_view::npos; };
  if (has(L"left")) style = (style & ~(DT_CENTER | DT_RIGHT)) | DT_LEFT;
  if (has(L"center")) style = (style & ~(DT_LEFT | DT_RIGHT)) | DT_CENTER;
  if (has(L"right")) style = (style & ~(DT_LEFT | DT_CENTER)) | DT_RIGHT;
  if (has(L"top")) style = (style & ~(DT_BOTTOM | DT_VCENTER)) | DT_TOP;
  if (has(L"vcenter")) style = (style & ~(DT_TOP | DT_BOTTOM)) | DT_VCENTER;
  if (has(L"bottom")) style = (style & ~(DT_TOP | DT_VCENTER)) | DT_BOTTOM;
  return style;
}

CLabelUI::CLabelUI() : textStyle_(DT_LEFT | DT_VCENTER | DT_SINGLELINE) {}

void CLabelUI::SetFont(int index) {
  font_ = index;
  Invalidate();
}

void CLabelUI::SetTextColor(uint32_t color) {
  textColor_ = color;
  Invalidate();
}

void CLabelUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"font") {
    SetFont(ParseInteger(value));
  } else if (name == L"align") {
    textStyle_ = ParseAlign(value, textStyle_);
    Invalidate();
  } else if (name == L"textcolor") {
    SetTextColor(ParseColor(value));
  } else if (name == L"disabledtextcolor") {
    disabledTextColor_ = ParseColor(value);
    Invalidate();
  } else if (name == L"endellipsis") {
    // Only DT_END_ELLIPSIS is toggled, so alignment set earlier is kept.
    textStyle_ = ParseBool(value) ? textStyle_ | DT_END_ELLIPSIS : textStyle_ & ~DT_END_ELLIPSIS;
    Invalidate();
  } else if (name == L"textpadding") {
    textPadding_ = ParseRect(value);
    Invalidate();
  } else if (name == L"showhtml") {
    showHtml_ = ParseBool(value);
  } else if (IsTextEffectAttribute(name)) {
    // Known, no effect.
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

// A colour of 0 means "not set". Dereferences manager_ without a check, so callers must have one;
// PaintText tests it before calling.
uint32_t CLabelUI::LabelTextColor() const {
  if (enabled_) return textColor_ != 0 ? textColor_ : manager_->GetDefaultFontColor();
  return disabledTextColor_ != 0 ? disabledTextColor_ : manager_->GetDefaultDisabledColor();
}

void CLabelUI::DrawLabelText(Painter& painter, const Rect& rect, std::wstring_view text,
                             uint32_t color) {
  if (text.empty() || !manager_) return;
  // DT_SINGLELINE and DT_NOPREFIX are forced here even if textStyle_ lacks them, so no attribute
  // can give multi-line text or "&" prefixes.
  painter.DrawText(manager_->GetFont(font_), rect, text, color,
                   textStyle_ | DT_SINGLELINE | DT_NOPREFIX);
}

void CLabelUI::PaintText(Painter& painter) {
  if (text_.empty() || !manager_) return;
  // The manager_ check must come before LabelTextColor, which reads the host's default colours
  // through it.
  DrawLabelText(painter, Deflate(pos_, textPadding_), text_, LabelTextColor());
}

}  // namespace skin
