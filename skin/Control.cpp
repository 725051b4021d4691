/*
 * Implements the base control: its link to host and parent, attribute parsing, repaint and
 * relayout requests, and the fixed paint sequence. Setters that change only appearance call
 * Invalidate, which repaints pos_ through the host; setters that change geometry call
 * NeedParentUpdate, asking the host for a new layout and repainting parent and control. DoPaint
 * runs the paint steps in order under a clip and an optional rounded clip, each a virtual that
 * subclasses replace. Every host call first checks manager_, so a control not yet attached only
 * records its state.
 */
#include "skin/Control.h"

#include "skin/SkinHost.h"

namespace skin {

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
  // Tells the host this control is going away.
  if (manager_) manager_->ReapControl(this);
}

void CControlUI::SetManager(CSkinHostUI* manager, CControlUI* parent, bool init) {
  manager_ = manager;
  parent_ = parent;
  // DoInit runs on each call with init and a host.
  if (init && manager_) DoInit();
}

void CControlUI::ForEach(const std::function<void(CControlUI*)>& visit) { visit(this); }

CControlUI* CControlUI::FindControlAt(Point pt) {
  // A control without mouse handling lets the point pass to earlier siblings or the parent.
  if (!visible_ || !mouseEnabled_ || !pos_.Contains(pt)) return nullptr;
  return this;
}

void CControlUI::SetName(std::wstring_view name) {
  if (name_ == name) return;
  name_ = name;
  // Renaming registers the new name with the host; an unchanged name returns before that.
  if (manager_) manager_->NameControl(this);
}

void CControlUI::SetText(std::wstring_view text) {
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

// For a floating control the rectangle becomes an offset from the parent's top-left plus a size,
// so PlaceFloat reproduces it. Example: parent at (100,50), rect (130,60)-(180,90) stores x 30, y
// 10, width 50, height 30; without a parent the offsets are absolute.
void CControlUI::SetPos(const Rect& rect) {
  if (float_) {
    Rect parent = parent_ ? parent_->GetPos() : Rect{};
    fixedXY_ = {rect.left - parent.left, rect.top - parent.top};
    fixedWidth_ = rect.Width();
    fixedHeight_ = rect.Height();
  }
  Place(rect);
  NeedParentUpdate();
}

void CControlUI::Place(const Rect& rect) {
  if (rect == pos_) return;
  // Both the old and the new rectangle are repainted so the vacated area is cleared.
  Invalidate();
  pos_ = rect;
  Invalidate();
}

void CControlUI::SetFixedXY(Point xy) {
  fixedXY_ = xy;
  NeedParentUpdate();
}

void CControlUI::SetFixedWidth(int width) {
  // 0 means not fixed, which makes the control flexible in a vertical layout.
  if (width < 0) return;
  fixedWidth_ = width;
  NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int height) {
  if (height < 0) return;
  fixedHeight_ = height;
  NeedParentUpdate();
}

void CControlUI::SetFloat(bool value) {
  if (float_ == value) return;
  float_ = value;
  NeedParentUpdate();
}

void CControlUI::SetVisible(bool visible) {
  if (visible_ == visible) return;
  // Repainted before the change so the covered area is redrawn; the relayout lets siblings take or
  // give up the space.
  Invalidate();
  visible_ = visible;
  NeedParentUpdate();
}

void CControlUI::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
}

void CControlUI::SetBkColor(uint32_t color) {
  if (bkColor_ == color) return;
  bkColor_ = color;
  Invalidate();
}

void CControlUI::SetBkImage(std::wstring_view descriptor) {
  if (bkImage_ == descriptor) return;
  bkImage_ = descriptor;
  Invalidate();
}

void CControlUI::Invalidate() {
  // An empty rectangle, as before the first layout, sends nothing.
  if (manager_ && !pos_.IsEmpty()) manager_->Invalidate(pos_);
}

// Both this and NeedParentUpdate ask for a full layout; they differ only in also repainting the
// parent.
void CControlUI::NeedUpdate() {
  if (!manager_) return;
  manager_->NeedUpdate();
  Invalidate();
}

void CControlUI::NeedParentUpdate() {
  if (!manager_) return;
  manager_->NeedUpdate();
  if (parent_) parent_->Invalidate();
  Invalidate();
}

// One setter serves all four limits through the reference.
void CControlUI::SetLimit(int& limit, int value) {
  if (value < 0) return;
  limit = value;
  NeedParentUpdate();
}

void CControlUI::SetAttributeList(std::wstring_view list) {
  // Pairs apply in list order, so a later duplicate overrides an earlier one.
  for (const auto& [name, value] : ParseAttributeList(list)) SetAttribute(name, value);
}

// Names matching no branch are ignored.
void CControlUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"name") {
    SetName(value);
  } else if (name == L"text") {
    SetText(value);
  } else if (name == L"tooltip") {
    SetToolTip(value);
  } else if (name == L"pos") {
    // A negative coordinate counts from the far edge; a negative extent keeps the size, so
    // "290,267,0,0" only places the control.
    Rect r = ParseRect(value);
    // With a negative left the x comes from the right field, and likewise y from bottom.
    fixedXY_ = {r.left >= 0 ? r.left : r.right, r.top >= 0 ? r.top : r.bottom};
    if (r.right - r.left >= 0) fixedWidth_ = r.right - r.left;
    if (r.bottom - r.top >= 0) fixedHeight_ = r.bottom - r.top;
    NeedParentUpdate();
  } else if (name == L"float") {
    SetFloat(ParseBool(value));
  } else if (name == L"width") {
    SetFixedWidth(ParseInteger(value));
  } else if (name == L"height") {
    SetFixedHeight(ParseInteger(value));
  } else if (name == L"minwidth") {
    SetLimit(minSize_.cx, ParseInteger(value));
  } else if (name == L"minheight") {
    SetLimit(minSize_.cy, ParseInteger(value));
  } else if (name == L"maxwidth") {
    SetLimit(maxSize_.cx, ParseInteger(value));
  } else if (name == L"maxheight") {
    SetLimit(maxSize_.cy, ParseInteger(value));
  } else if (name == L"padding") {
    padding_ = ParseRect(value);
    NeedParentUpdate();
  } else if (name == L"bkcolor" || name == L"bkcolor1") {
    SetBkColor(ParseColor(value, true));
  } else if (name == L"bkcolor2") {
    bkColor2_ = ParseColor(value, true);
  } else if (name == L"bkcolor3") {
    bkColor3_ = ParseColor(value, true);
  } else if (name == L"disabledbkcolor") {
    disabledBkColor_ = ParseColor(value);
    Invalidate();
  } else if (name == L"bkimage") {
    SetBkImage(value);
  } else if (name == L"bordersize") {
    // A single number sets all four sides; a comma-separated value is read as a rectangle.
    if (value.find(L',') == std::wstring_view::npos) {
      int width = ParseInteger(value);
      borderSize_ = {width, width, width, width};
    } else {
      borderSize_ = ParseRect(value);
    }
    Invalidate();
  } else if (name == L"leftbordersize") {
    borderSize_.left = ParseInteger(value);
    Invalidate();
  } else if (name == L"topbordersize") {
    borderSize_.top = ParseInteger(value);
    Invalidate();
  } else if (name == L"rightbordersize") {
    borderSize_.right = ParseInteger(value);
    Invalidate();
  } else if (name == L"bottombordersize") {
    borderSize_.bottom = ParseInteger(value);
    Invalidate();
  } else if (name == L"bordercolor") {
    borderColor_ = ParseColor(value);
    Invalidate();
  } else if (name == L"hotbordercolor") {
    hotBorderColor_ = ParseColor(value);
  } else if (name == L"focusbordercolor") {
    focusBorderColor_ = ParseColor(value);
    Invalidate();
  } else if (name == L"borderround") {
    borderRound_ = ParseSize(value);
    Invalidate();
  } else if (name == L"borderstyle") {
    borderStyle_ = ParseInteger(value);
  } else if (name == L"enabled") {
    SetEnabled(ParseBool(value));
  } else if (name == L"visible") {
    SetVisible(ParseBool(value));
  } else if (name == L"mouse") {
    mouseEnabled_ = ParseBool(value);
  } else if (name == L"keyboard") {
    keyboardEnabled_ = ParseBool(value);
  } else if (name == L"userdata") {
    userData_ = value;
  } else if (name == L"shortcut") {
    // Only the first character is kept; an empty value clears the shortcut.
    shortcut_ = value.empty() ? 0 : value[0];
  } else if (name == L"menu") {
    menu_ = ParseBool(value);
  } else if (name == L"virtualwnd") {
    virtualWnd_ = value;
  }
  // relativepos, colorhsl, borderpadding and drag are known and have no effect on these windows.
}

bool CControlUI::DrawImage(Painter& painter, std::wstring& descriptor, std::wstring_view modify) {
  // Without a descriptor or host nothing is cleared; only a failed draw clears it.
  if (descriptor.empty() || !manager_) return false;
  if (manager_->DrawImage(painter, pos_, descriptor, modify)) return true;
  descriptor.clear();
  return false;
}

void CControlUI::DoPaint(Painter& painter) {
  Painter::ClipScope clip(painter, pos_);
  if (clip.IsEmpty()) return;
  // Both scopes end when DoPaint returns, so the border is also cut to the rounded shape.
  Painter::RoundClipScope round(painter, pos_, borderRound_);
  PaintBkColor(painter);
  PaintBkImage(painter);
  PaintStatusImage(painter);
  PaintText(painter);
  PaintBorder(painter);
}

void CControlUI::PaintBkColor(Painter& painter) {
  // disabledbkcolor has a non-zero default, so a disabled control is filled even without the
  // attribute.
  painter.FillColor(pos_, enabled_ ? bkColor_ : disabledBkColor_);
}

void CControlUI::PaintBkImage(Painter& painter) { DrawImage(painter, bkImage_); }

void CControlUI::PaintBorder(Painter& painter) {
  // The focus colour wins while focused; with no colour no border is drawn.
  uint32_t color = focused_ && focusBorderColor_ != 0 ? focusBorderColor_ : borderColor_;
  if (color == 0) return;
  const Rect& w = borderSize_;
  bool uniform = w.left == w.top && w.left == w.right && w.left == w.bottom;
  // Rounded only with four equal widths and both radii positive: bordersize "1,2,1,2" with
  // borderround "4,4" gets square corners.
  if (uniform && borderRound_.cx > 0 && borderRound_.cy > 0) {
    painter.DrawRoundBorder(pos_, w.left, borderRound_, color);
    return;
  }
  painter.DrawBorder(pos_, w, color);
}

void CControlUI::DoEvent(SkinEvent& event) {
  // The base control tracks focus only for its border colour; other events are ignored.
  switch (event.type) {
    case SkinEventType::SetFocus:
      focused_ = true;
      Invalidate();
      break;
    case SkinEventType::KillFocus:
      focused_ = false;
      Invalidate();
      break;
    default:
      break;
  }
}

}  // namespace skin
