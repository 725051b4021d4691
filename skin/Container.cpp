/*
 * Implements child ownership, hit testing, painting and layout for containers. Children are held
 * as unique_ptr in items_ in document order; Add attaches a new child to this container's host,
 * and SetManager passes the host down the tree. Place stores the container's rectangle and then
 * calls the virtual PlaceChildren, which CVerticalLayoutUI overrides to stack its children, while
 * both place floating children through PlaceFloat. Structural changes call NeedUpdate so the host
 * lays the tree out again.
 */
#include "skin/Container.h"

#include <algorithm>

#include "skin/SkinHost.h"

namespace skin {

// The child is stored before it is attached with init, so its DoInit runs now; in a container not
// yet attached it waits for the container's own SetManager.
bool CContainerUI::Add(std::unique_ptr<CControlUI> owned) {
  if (!owned) return false;
  CControlUI* control = owned.get();
  items_.push_back(std::move(owned));
  if (manager_) control->SetManager(manager_, this, true);
  if (manager_) manager_->NameControl(control);
  NeedUpdate();
  return true;
}

// Only direct children are searched. The area is invalidated while the child still exists; erase
// then destroys it, running its destructor's ReapControl.
bool CContainerUI::Remove(CControlUI* control) {
  auto it = std::find_if(items_.begin(), items_.end(),
                         [control](const auto& item) { return item.get() == control; });
  if (it == items_.end()) return false;
  Invalidate();
  items_.erase(it);
  NeedUpdate();
  return true;
}

CControlUI* CContainerUI::GetItemAt(int index) const {
  // Negative or too large indexes give nullptr.
  if (index < 0 || index >= GetCount()) return nullptr;
  return items_[static_cast<size_t>(index)].get();
}

void CContainerUI::SetManager(CSkinHostUI* manager, CControlUI* parent, bool init) {
  // Children are attached first, so their DoInit runs before the container's.
  for (auto& item : items_) item->SetManager(manager, this, init);
  CControlUI::SetManager(manager, parent, init);
}

void CContainerUI::ForEach(const std::function<void(CControlUI*)>& visit) {
  visit(this);
  for (auto& item : items_) item->ForEach(visit);
}

CControlUI* CContainerUI::FindControlAt(Point pt) {
  if (!visible_ || !pos_.Contains(pt)) return nullptr;
  if (mouseChildEnabled_) {
    // Last to first, because later children paint on top.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      if (CControlUI* found = (*it)->FindControlAt(pt)) return found;
    }
  }
  // With mousechild false, or no child under the point, the container answers itself only if its
  // own mouse flag is set.
  return mouseEnabled_ ? this : nullptr;
}

void CContainerUI::Place(const Rect& rect) {
  CControlUI::Place(rect);
  // Runs even when the base Place found the rectangle unchanged, since children's sizes or flags
  // may have changed.
  PlaceChildren();
}

void CContainerUI::PlaceFloat(CControlUI* child) {
  int width = child->GetFixedWidth();
  int height = child->GetFixedHeight();
  Point xy = child->GetFixedXY();
  // Measured from the whole rectangle, not the inset area. Example: parent 0 to 100 wide, child 20
  // wide, x = -10 gives left 100 - 10 - 20 = 70, right edge 10 inside the parent.
  int left = xy.x >= 0 ? pos_.left + xy.x : pos_.right + xy.x - width;
  int top = xy.y >= 0 ? pos_.top + xy.y : pos_.bottom + xy.y - height;
  child->Place({left, top, left + width, top + height});
}

// Hidden children keep their last rectangle; visible non-floating ones all get the same area and
// overlap.
void CContainerUI::PlaceChildren() {
  Rect area = ChildArea();
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      PlaceFloat(item.get());
      continue;
    }
    item->Place(area);
  }
}

void CContainerUI::DoPaint(Painter& painter) {
  Painter::ClipScope clip(painter, pos_);
  if (clip.IsEmpty()) return;
  CControlUI::DoPaint(painter);
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    // Children wholly outside the current clip are not asked to paint.
    if (Intersect(item->GetPos(), painter.Clip()).IsEmpty()) continue;
    item->DoPaint(painter);
  }
}

void CContainerUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"inset") {
    inset_ = ParseRect(value);
    NeedUpdate();
  } else if (name == L"childpadding") {
    childPadding_ = ParseInteger(value);
    NeedUpdate();
  } else if (name == L"mousechild") {
    mouseChildEnabled_ = ParseBool(value);
  } else if (name == L"enabledall") {
    // Only the container and its direct children, not deeper descendants.
    bool enabled = ParseBool(value);
    SetEnabled(enabled);
    for (auto& item : items_) item->SetEnabled(enabled);
  } else if (name == L"mouseenabledall") {
    bool enabled = ParseBool(value);
    // Sets the container's own flags only; the children's mouse flags are left as they are.
    mouseEnabled_ = enabled;
    mouseChildEnabled_ = enabled;
  } else if (name == L"vscrollbar" || name == L"hscrollbar" || name == L"vscrollbarstyle" ||
             name == L"hscrollbarstyle") {
    // Known; no installer window scrolls.
  } else {
    CControlUI::SetAttribute(name, value);
  }
}

void CVerticalLayoutUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"sepheight") {
    sepHeight_ = ParseInteger(value);
  } else if (name == L"sepimm") {
    sepImmediate_ = ParseBool(value);
  } else {
    CContainerUI::SetAttribute(name, value);
  }
}

// The first pass adds up fixed heights, paddings and gaps and counts flexible children; the second
// places every child top to bottom.
void CVerticalLayoutUI::PlaceChildren() {
  Rect area = ChildArea();
  std::vector<CControlUI*> stacked;
  int fixedTotal = 0;
  int flexible = 0;
  for (auto& item : items_) {
    if (!item->IsVisible()) continue;
    if (item->IsFloat()) {
      PlaceFloat(item.get());
      continue;
    }
    stacked.push_back(item.get());
    const Rect& pad = item->GetPadding();
    fixedTotal += pad.top + pad.bottom;
    if (item->GetFixedHeight() > 0) {
      // A maximum below the minimum is raised to it, since std::clamp needs low <= high.
      fixedTotal += std::clamp(item->GetFixedHeight(), item->GetMinHeight(),
                               std::max(item->GetMinHeight(), item->GetMaxHeight()));
    } else {
      ++flexible;
    }
  }
  // n children need n - 1 gaps.
  if (!stacked.empty()) fixedTotal += childPadding_ * static_cast<int>(stacked.size() - 1);
  // Example: a 300 high area, one fixed child of 100, one gap of 10 and two flexible children give
  // (300 - 110) / 2 = 95 each; integer division leaves any remainder empty at the bottom.
  int share = flexible > 0 ? std::max(0, (area.Height() - fixedTotal) / flexible) : 0;

  int y = area.top;
  for (CControlUI* child : stacked) {
    const Rect& pad = child->GetPadding();
    int maxHeight = std::max(child->GetMinHeight(), child->GetMaxHeight());
    int maxWidth = std::max(child->GetMinWidth(), child->GetMaxWidth());
    int height = child->GetFixedHeight() > 0 ? child->GetFixedHeight() : share;
    // Limits still apply, so the stack may end short of or beyond the area's bottom.
    height = std::clamp(height, child->GetMinHeight(), maxHeight);
    int width = child->GetFixedWidth() > 0 ? child->GetFixedWidth()
                                           : area.Width() - pad.left - pad.right;
    width = std::clamp(width, child->GetMinWidth(), maxWidth);
    y += pad.top;
    int left = area.left + pad.left;
    child->Place({left, y, left + width, y + height});
    // The gap after the last child is never used.
    y += height + pad.bottom + childPadding_;
  }
}

}  // namespace skin
