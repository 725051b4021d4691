// CEditUI: a label that shows a single-line text field. It paints its text like a label, with
// an ellipsis when endellipsis is set; while the text is empty (or equals tipvalue) it shows
// tipvalue in tipvaluecolor instead, and with password one passwordchar per character.
//
// Typing happens in a native edit box that the skin window creates while the edit has keyboard
// focus; the settings it needs (native colours, maxchar, readonly, numberonly, password,
// passwordchar) are kept here for it. An edit's background defaults to 0xFFFFFFFF and its text
// padding to 4,3,4,3.
#pragma once
#include "skin/Label.h"

namespace skin {

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  std::wstring_view GetClass() const override { return L"EditUI"; }
  CursorKind GetCursor() const override { return enabled_ ? CursorKind::IBeam : CursorKind::Arrow; }

  uint32_t GetNativeBkColor() const { return nativeBkColor_; }
  uint32_t GetNativeTextColor() const { return nativeTextColor_; }
  int GetMaxChar() const { return maxChar_; }
  bool IsReadOnly() const { return readOnly_; }
  bool IsNumberOnly() const { return numberOnly_; }
  bool IsPassword() const { return password_; }
  wchar_t GetPasswordChar() const { return passwordChar_; }
  const std::wstring& GetTipValue() const { return tipValue_; }
  uint32_t GetTipValueColor() const { return tipValueColor_; }
  bool IsHot() const { return hot_; }

  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  void DoEvent(SkinEvent& event) override;
  void PaintStatusImage(Painter& painter) override;
  void PaintText(Painter& painter) override;

 private:
  uint32_t nativeBkColor_ = 0xFFFFFFFF;
  uint32_t nativeTextColor_ = 0;
  int maxChar_ = 255;
  bool readOnly_ = false;
  bool numberOnly_ = false;
  bool password_ = false;
  wchar_t passwordChar_ = L'*';
  std::wstring normalImage_, hotImage_, focusedImage_, disabledImage_;
  std::wstring tipValue_;
  uint32_t tipValueColor_ = 0xFFBAC0C5;
  bool hot_ = false;
};

}  // namespace skin
