// CButtonUI and COptionUI: labels with state images.
//
// A button is hot while the pointer is over it or it has keyboard focus, and pushed while the
// left button, pressed on it, is held with the pointer over it. The first state that applies
// decides what is drawn:
//
//   disabled  disabledimage (else disabledforeimage), then foreimage
//   pushed    pushedimage, then pushedforeimage (else foreimage); without pushedimage a
//             pushedbkcolor fill and pushedforeimage; without both pushedforeimage alone
//   hot       the same with hotimage, hotbkcolor, hotforeimage
//   focused   focusedimage, then foreimage; without it a Focusedbkcolor fill
//   otherwise normalimage, then foreimage
//
// and a state with nothing drawable falls back to the normal rendering. The text colour is
// pushedtextcolor, hottextcolor or focusedtextcolor in that state when set, else the label's.
// With pushfloat the pushed fore image and the text move one pixel right and down.
//
// A click (press and release inside, or Space/Return with focus) sends "click". An option sends
// "click" before its selection changes and "selectchanged" after; in a group, selecting one
// deselects the others silently.
#pragma once
#include "skin/Label.h"

namespace skin {

class CButtonUI : public CLabelUI {
 public:
  CButtonUI();
  std::wstring_view GetClass() const override { return L"ButtonUI"; }
  CursorKind GetCursor() const override { return enabled_ ? CursorKind::Hand : CursorKind::Arrow; }

  bool IsHot() const { return hot_; }
  bool IsPushed() const { return pushed_; }
  // Sends "click" when enabled.
  virtual bool Activate();
  void SetEnabled(bool enabled) override;
  const std::wstring& GetNormalImage() const { return normalImage_; }

  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  void DoEvent(SkinEvent& event) override;
  void PaintStatusImage(Painter& painter) override;
  void PaintText(Painter& painter) override;

 protected:
  // The state images of a plain button; an enabled option paints these with pushed left out.
  void PaintButtonImages(Painter& painter, bool pushed);
  bool DrawForeImage(Painter& painter, std::wstring& image, bool floated);
  uint32_t ButtonTextColor() const;

  bool hot_ = false;
  bool pushed_ = false;
  bool captured_ = false;
  bool pushFloat_ = false;
  std::wstring normalImage_, hotImage_, pushedImage_, focusedImage_, disabledImage_;
  std::wstring foreImage_, hotForeImage_, pushedForeImage_, disabledForeImage_;
  uint32_t hotBkColor_ = 0, pushedBkColor_ = 0, focusedBkColor_ = 0;
  uint32_t hotTextColor_ = 0, pushedTextColor_ = 0, focusedTextColor_ = 0;
};

class COptionUI : public CButtonUI {
 public:
  ~COptionUI() override;
  std::wstring_view GetClass() const override { return L"OptionUI"; }

  bool IsSelected() const { return selected_; }
  void SetSelected(bool selected, bool notify = true);
  const std::wstring& GetGroup() const { return group_; }
  void SetGroup(std::wstring_view group);

  bool Activate() override;
  void SetManager(CSkinHostUI* manager, CControlUI* parent, bool init) override;
  void SetAttribute(std::wstring_view name, std::wstring_view value) override;
  void PaintStatusImage(Painter& painter) override;
  void PaintText(Painter& painter) override;

 private:
  bool selected_ = false;
  std::wstring group_;
  std::wstring selectedImage_, selectedHotImage_, normalDisabledImage_, selectedDisabledImage_;
  uint32_t selectedBkColor_ = 0;
  uint32_t selectedTextColor_ = 0;
};

}  // namespace skin
