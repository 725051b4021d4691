// CLabelUI: a control with one line of text, and the base of buttons, options, edits and
// progress bars.
//
// The text is drawn inside the control less textpadding, in the label's font (an index into the
// window's font table; -1 or any index that names no font is the default font), single line,
// without "&" prefixes. Colour: textcolor while enabled and disabledtextcolor while disabled,
// each falling back to the window's default colours when 0; only red, green and blue count.
//
// align is searched for "left", "center", "right", "top", "vcenter", "bottom" in this order;
// each one found sets its axis, so "vcenter" (which also contains "center") centres on both.
// A label starts left-aligned and vertically centred.
#pragma once
#include "skin/Control.h"

namespace skin {

class CLabelUI : public CControlUI {
 public:
  CLabelUI();
  std::wstring_view GetClass() const override { return L"LabelUI"; }

  int GetFont() const { return font_; }
  void SetFont(int index);
  unsigned GetTextStyle() const { return textStyle_; }
  uint32_t GetTextColor() const { return textColor_; }
  void SetTextColor(uint32_t color);
  uint32_t GetDisabledTextColor() const { return disabledTextColor_; }
  const Rect& GetTextPadding() const { return textPadding_; }

  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  void PaintText(Painter& painter) override;

 protected:
  // The colour the label's own rules give (enabled or disabled, defaults applied).
  uint32_t LabelTextColor() const;
  void DrawLabelText(Painter& painter, const Rect& rect, std::wstring_view text, uint32_t color);

  int font_ = -1;
  unsigned textStyle_;
  uint32_t textColor_ = 0;
  uint32_t disabledTextColor_ = 0;
  Rect textPadding_;
  bool showHtml_ = false;
};

// Reads an align value into text placement flags, starting from the current ones.
unsigned ParseAlign(std::wstring_view value, unsigned style);

}  // namespace skin
