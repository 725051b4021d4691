// Containers own their children and place them inside their own rectangle:
//
//   - a floating child at the parent's left plus its x (for a negative x: the parent's right
//     plus x minus the width) and the parent's top plus its y (likewise from the bottom), with
//     its fixed width and height;
//   - CContainerUI gives every other visible child its whole rectangle (less the inset);
//   - CVerticalLayoutUI stacks the other visible children from the top in document order at the
//     left edge: a child with a fixed height gets it, the rest share what remains equally
//     (never below 0); a child's width is its fixed width or the full width; both are kept
//     within the child's minimum and maximum.
//
// Children paint in document order (a later one covers an earlier one) and the topmost visible
// child under the pointer gets the mouse.
#pragma once
#include <memory>
#include <vector>

#include "skin/Control.h"

namespace skin {

class CContainerUI : public CControlUI {
 public:
  std::wstring_view GetClass() const override { return L"ContainerUI"; }
  CContainerUI* AsContainer() override { return this; }

  // Takes the control as the last child. False when it cannot be added (no control); a control
  // that is refused is destroyed with the argument.
  virtual bool Add(std::unique_ptr<CControlUI> control);
  // Removes and destroys the child.
  bool Remove(CControlUI* control);
  int GetCount() const { return static_cast<int>(items_.size()); }
  CControlUI* GetItemAt(int index) const;

  void SetManager(CSkinHostUI* manager, CControlUI* parent, bool init) override;
  void ForEach(const std::function<void(CControlUI*)>& visit) override;
  CControlUI* FindControlAt(Point pt) override;
  void Place(const Rect& rect) override;
  void DoPaint(Painter& painter) override;
  void SetAttribute(std::wstring_view name, std::wstring_view value) override;

 protected:
  // Puts a floating child at its fixed position inside this container.
  void PlaceFloat(CControlUI* child);
  virtual void PlaceChildren();
  Rect ChildArea() const { return Deflate(pos_, inset_); }

  std::vector<std::unique_ptr<CControlUI>> items_;
  Rect inset_;
  int childPadding_ = 0;
  bool mouseChildEnabled_ = true;
};

class CVerticalLayoutUI : public CContainerUI {
 public:
  std::wstring_view GetClass() const override { return L"VerticalLayoutUI"; }
  void SetAttribute(std::wstring_view name, std::wstring_view value) override;

 protected:
  void PlaceChildren() override;

 private:
  int sepHeight_ = 0;
  bool sepImmediate_ = false;
};

}  // namespace skin
