/*
 * Implements the button's input handling and state-dependent painting, and the option that adds
 * selection and groups on top of it. DoEvent turns focus, pointer and key events into the hot_,
 * pushed_, captured_ and focused_ flags and calls Activate on a completed click or on
 * Space/Return; COptionUI's Activate then changes the selection. Painting reads the same flags:
 * PaintStatusImage chooses images through PaintButtonImages, and PaintText chooses a colour
 * through ButtonTextColor. Option groups are kept by the host, so an option registers when
 * attached with init or when its group changes, and unregisters in its destructor.
 */
#include "skin/Button.h"

#include "skin/SkinHost.h"

namespace skin {

// Compared with SkinEvent::wParam on KeyDown.
constexpr uintptr_t kKeySpace = 0x20;
constexpr uintptr_t kKeyReturn = 0x0D;

// By default the caption is centred both ways on a single line.
CButtonUI::CButtonUI() { textStyle_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE; }

// Returning false tells COptionUI's override not to change the selection; without a host it still
// returns true but sends nothing.
bool CButtonUI::Activate() {
  if (!enabled_ || !visible_) return false;
  if (manager_) manager_->SendNotification(this, L"click");
  return true;
}

// DoEvent ignores all input while disabled, so flags left set here would keep a hot or pushed
// look, and a stale captured_ could complete a click after re-enabling.
void CButtonUI::SetEnabled(bool enabled) {
  if (!enabled) hot_ = pushed_ = captured_ = false;
  CLabelUI::SetEnabled(enabled);
}

// Matched names store the value and repaint; any other name goes to the label, and that early
// return skips the repaint below.
void CButtonUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"normalimage") normalImage_ = value;
  else if (name == L"hotimage") hotImage_ = value;
  else if (name == L"pushedimage") pushedImage_ = value;
  else if (name == L"focusedimage") focusedImage_ = value;
  else if (name == L"disabledimage") disabledImage_ = value;
  else if (name == L"foreimage") foreImage_ = value;
  else if (name == L"hotforeimage") hotForeImage_ = value;
  else if (name == L"pushedforeimage") pushedForeImage_ = value;
  else if (name == L"disabledforeimage") disabledForeImage_ = value;
  else if (name == L"hotbkcolor") hotBkColor_ = ParseColor(value);
  else if (name == L"pushedbkcolor") pushedBkColor_ = ParseColor(value);
  else if (name == L"Focusedbkcolor") focusedBkColor_ = ParseColor(value);
  else if (name == L"hottextcolor") hotTextColor_ = ParseColor(value);
  else if (name == L"pushedtextcolor") pushedTextColor_ = ParseColor(value);
  else if (name == L"focusedtextcolor") focusedTextColor_ = ParseColor(value);
  else if (name == L"pushfloat") pushFloat_ = ParseBool(value);
  else return CLabelUI::SetAttribute(name, value);
  Invalidate();
}

void CButtonUI::DoEvent(SkinEvent& event) {
  if (!enabled_) return;  // a disabled button ignores input
  // Only ButtonDown, MouseMove and ButtonUp read this.
  bool inside = pos_.Contains(event.pt);
  switch (event.type) {
    // Focus also makes the button hot, so a focused button paints with its hot images.
    case SkinEventType::SetFocus:
      focused_ = hot_ = true;
      break;
    case SkinEventType::KillFocus:
      focused_ = hot_ = false;
      break;
    case SkinEventType::MouseEnter:
      hot_ = true;
      break;
    case SkinEventType::MouseLeave:
      hot_ = false;
      break;
    case SkinEventType::ButtonDown:
      // A press outside is not captured, so its release is ignored as well.
      if (!inside) return;
      captured_ = pushed_ = true;
      break;
    case SkinEventType::MouseMove:
      // While captured, pushed_ follows the pointer: dragging off unpushes, dragging back pushes
      // again; a move that changes nothing skips the repaint.
      if (!captured_ || pushed_ == inside) return;
      pushed_ = inside;
      break;
    // Example: press inside, drag out, release outside leaves pushed_ false, so no click. The
    // flags are cleared before Activate, so the button is already released when it runs.
    case SkinEventType::ButtonUp: {
      if (!captured_) return;
      bool click = pushed_ && inside;
      captured_ = pushed_ = false;
      Invalidate();
      if (click) Activate();
      return;
    }
    case SkinEventType::KeyDown:
      if (event.wParam == kKeySpace || event.wParam == kKeyReturn) Activate();
      return;
    default:
      return;
  }
  // Reached only by the cases that break out of the switch.
  Invalidate();
}

// Like CControlUI::DrawImage it clears a descriptor the host cannot draw; floated shifts the
// target one pixel right and down.
bool CButtonUI::DrawForeImage(Painter& painter, std::wstring& image, bool floated) {
  if (image.empty() || !manager_) return false;
  Rect rect = floated ? Offset(pos_, 1, 1) : pos_;
  if (manager_->DrawImage(painter, rect, image)) return true;
  image.clear();
  return false;
}

// A plain button passes its real pushed state; COptionUI passes false.
void CButtonUI::PaintStatusImage(Painter& painter) { PaintButtonImages(painter, pushed_); }

void CButtonUI::PaintButtonImages(Painter& painter, bool pushed) {
  if (!enabled_) {
    // A disabled image that cannot be drawn is forgotten; the disabled fore image stands in for
    // it in the same paint, not only from the next one on.
    if (DrawImage(painter, disabledImage_) || DrawImage(painter, disabledForeImage_)) {
      DrawForeImage(painter, foreImage_, false);
      return;
    }
  } else if (pushed || hot_) {
    std::wstring& image = pushed ? pushedImage_ : hotImage_;
    std::wstring& fore = pushed ? pushedForeImage_ : hotForeImage_;
    uint32_t fill = pushed ? pushedBkColor_ : hotBkColor_;
    // Only the pushed state floats; hot images stay in place.
    bool floated = pushed && pushFloat_;
    if (DrawImage(painter, image)) {
      if (!DrawForeImage(painter, fore, floated)) DrawForeImage(painter, foreImage_, floated);
      return;
    }
    // A colour of 0 means no fill.
    if (fill != 0) {
      painter.FillColor(pos_, fill);
      DrawForeImage(painter, fore, floated);
      return;
    }
    // A drawable fore image alone is enough; otherwise the normal rendering below is used.
    if (DrawForeImage(painter, fore, floated)) return;
  } else if (focused_) {
    if (DrawImage(painter, focusedImage_)) {
      DrawForeImage(painter, foreImage_, false);
      return;
    }
    if (focusedBkColor_ != 0) {
      painter.FillColor(pos_, focusedBkColor_);
      return;
    }
  }
  DrawImage(painter, normalImage_);
  DrawForeImage(painter, foreImage_, false);
}

// Same priority as painting, skipping a state whose colour is 0: pushed with only hottextcolor set
// gives the hot colour.
uint32_t CButtonUI::ButtonTextColor() const {
  if (pushed_ && pushedTextColor_ != 0) return pushedTextColor_;
  if (hot_ && hotTextColor_ != 0) return hotTextColor_;
  if (focused_ && focusedTextColor_ != 0) return focusedTextColor_;
  return LabelTextColor();
}

void CButtonUI::PaintText(Painter& painter) {
  if (text_.empty() || !manager_) return;
  Rect rect = Deflate(pos_, textPadding_);
  // Shifted together with a floated fore image.
  if (pushed_ && pushFloat_) rect = Offset(rect, 1, 1);
  DrawLabelText(painter, rect, text_, ButtonTextColor());
}

COptionUI::~COptionUI() {
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
}

void COptionUI::SetManager(CSkinHostUI* manager, CControlUI* parent, bool init) {
  CButtonUI::SetManager(manager, parent, init);
  if (init && manager_ && !group_.empty()) manager_->AddOptionGroup(group_, this);
}

void COptionUI::SetGroup(std::wstring_view group) {
  if (group_ == group) return;
  if (manager_ && !group_.empty()) manager_->RemoveOptionGroup(group_, this);
  group_ = group;
  if (manager_ && !group_.empty()) manager_->AddOptionGroup(group_, this);
}

// Deselection recurses with notify false; those calls never walk the group because only selecting
// does, and unselected members return at once.
void COptionUI::SetSelected(bool selected, bool notify) {
  if (selected_ == selected) return;
  selected_ = selected;
  if (selected_ && manager_ && !group_.empty()) {
    if (const auto* group = manager_->GetOptionGroup(group_)) {
      for (COptionUI* other : *group) {
        if (other != this) other->SetSelected(false, false);
      }
    }
  }
  Invalidate();
  // Attribute parsing passes notify false, so a layout's selected attribute sends nothing.
  if (!notify || !manager_) return;
  // In a group only becoming selected is reported.
  if (group_.empty() || selected_) manager_->SendNotification(this, L"selectchanged");
}

bool COptionUI::Activate() {
  if (!CButtonUI::Activate()) return false;
  // An ungrouped option toggles; a grouped one can only become selected, so clicking an already
  // selected one changes and sends nothing more.
  SetSelected(group_.empty() ? !selected_ : true);
  return true;
}

void COptionUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"group") SetGroup(value);
  else if (name == L"selected") SetSelected(ParseBool(value), false);
  else if (name == L"selectedimage") selectedImage_ = value;
  else if (name == L"selectedhotimage") selectedHotImage_ = value;
  else if (name == L"normaldisabledimage") normalDisabledImage_ = value;
  else if (name == L"selecteddisabledimage") selectedDisabledImage_ = value;
  else if (name == L"selectedbkcolor") selectedBkColor_ = ParseColor(value);
  else if (name == L"selectedtextcolor") selectedTextColor_ = ParseColor(value);
  else return CButtonUI::SetAttribute(name, value);
  Invalidate();
}

void COptionUI::PaintStatusImage(Painter& painter) {
  // A disabled option tries its selected or normal disabled image, then the button's disabled
  // rendering.
  if (!enabled_) {
    std::wstring& image = selected_ ? selectedDisabledImage_ : normalDisabledImage_;
    if (DrawImage(painter, image)) return;
    PaintButtonImages(painter, false);
    return;
  }
  if (selected_) {
    // selectedhotimage while hot, else selectedimage, else a selectedbkcolor fill; with none of
    // them it paints as unselected.
    bool drawn = hot_ && DrawImage(painter, selectedHotImage_);
    if (!drawn) drawn = DrawImage(painter, selectedImage_);
    if (!drawn && selectedBkColor_ != 0) {
      painter.FillColor(pos_, selectedBkColor_);
      drawn = true;
    }
    if (drawn) {
      DrawForeImage(painter, foreImage_, false);
      return;
    }
  }
  PaintButtonImages(painter, false);  // an enabled option never shows the pushed state
}

void COptionUI::PaintText(Painter& painter) {
  if (text_.empty() || !manager_) return;
  // A set selected colour outranks the pushed, hot and focused ones; this text never floats.
  uint32_t color = selected_ && selectedTextColor_ != 0 ? selectedTextColor_ : ButtonTextColor();
  DrawLabelText(painter, Deflate(pos_, textPadding_), text_, color);
}

}  // namespace skin
