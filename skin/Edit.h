// CEditUI: a label that shows a single-line text field. It paints its text like a label, with
// an ellipsis when endellipsis is set; while the text is empty (or equals tipvalue) it shows
// tipvalue in tipvaluecolor instead, and with password one passwordchar per character.
//
// Typing happens in a native edit box (platform/window/WindowEdit.h) that exists only while the edit
// has keyboard focus, and only in a skin window that has a native window:
//   opened   when the enabled edit gains focus, or is pressed while it has focus and no box: a
//            child of the skin window over the edit's rectangle less textpadding (as high as the
//            font and centred when the font is lower), with the edit's font, maxchar, password
//            (its passwordchar, '*' when that is empty, so a password never shows), numberonly,
//            readonly and enabled state, the text with the modified flag cleared, no margins,
//            nativetextcolor (else the label's colour) and nativebkcolor unless 0xFFFFFFFF; shown
//            without activation and focused. A mouse press selects the whole text.
//   open     each change of its text is copied to the edit and sends "textchanged" (not the
//            text the edit gives it while opening); Return sends "return"; SetText goes on to
//            the box; a move of the edit moves the box.
//   closed   when the box loses focus, the edit loses focus, is hidden, disabled or deleted:
//            the text is copied back and the box destroyed (the keyboard focus goes back to the
//            skin window when the box had it). The edit paints its text again.
// The box reports to the skin window with WM_COMMAND, which the window hands to the skin host
// (CSkinHostUI::OnNativeCommand); the edit registers itself there for its box. An edit's
// background defaults to 0xFFFFFFFF and its text padding to 4,3,4,3.
#pragma once
#include "platform/window/Window.h"
#include "skin/Label.h"

namespace skin {

class CEditUI : public CLabelUI {
 public:
  CEditUI();
  ~CEditUI() override;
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
  // The native box while it is open, else nullptr.
  platform::WindowHandle GetNativeBox() const { return box_; }

  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  void DoEvent(SkinEvent& event) override;
  void PaintStatusImage(Painter& painter) override;
  void PaintText(Painter& painter) override;
  void SetText(std::wstring_view text) override;
  void SetVisible(bool visible) override;
  void SetEnabled(bool enabled) override;
  void Place(const Rect& rect) override;

 private:
  void OpenBox();
  void CloseBox();
  void FillBox();
  Rect BoxRect() const;
  void OnBoxCommand(uint32_t code);

  platform::WindowHandle box_ = nullptr;
  bool boxFilling_ = false;  // the box's changes are the edit's own, not the user's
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
