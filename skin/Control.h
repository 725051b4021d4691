// CControlUI: what every element of a layout becomes. It holds the fields every control has
// (name, text, tooltip, position, flags, background, border), takes the attributes of a layout
// through SetAttribute, and paints itself in a fixed order:
//
//   background fill, background image, state image, text, border
//
// all of it cut to the rounded rectangle when borderround is set. A disabled control fills with
// disabledbkcolor (0xFFF5F5F5 unless set) instead of its bkcolor. An image that cannot be
// drawn (missing or undecodable) is forgotten by the control and not tried again.
//
// Positions: a control has a fixed position (x, y) and fixed size (0 = not fixed) that its
// parent uses when laying it out; GetPos is the rectangle it got, in client coordinates.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "skin/Notify.h"
#include "skin/Painter.h"
#include "skin/SkinValues.h"

namespace skin {

class CSkinHostUI;
class CContainerUI;

// Input and timer events the host hands to a control.
enum class SkinEventType {
  MouseEnter,
  MouseLeave,
  MouseMove,
  ButtonDown,
  ButtonUp,
  SetFocus,
  KillFocus,
  KeyDown,
  Timer,
};

struct SkinEvent {
  SkinEventType type = SkinEventType::MouseMove;
  Point pt;
  uintptr_t wParam = 0;  // the key for KeyDown, the timer id for Timer
  bool consumed = false;  // a control that handles a timer itself sets it
};

enum class CursorKind { Arrow, Hand, IBeam };

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The class name the control reports ("ControlUI", "ButtonUI", ...).
  virtual std::wstring_view GetClass() const { return L"ControlUI"; }
  virtual CContainerUI* AsContainer() { return nullptr; }

  // Tree.
  CSkinHostUI* GetManager() const { return manager_; }
  CControlUI* GetParent() const { return parent_; }
  // Attaches the control (and its children) to a host; with init, DoInit runs once attached.
  virtual void SetManager(CSkinHostUI* manager, CControlUI* parent, bool init);
  // Calls visit for this control and every descendant, in document order.
  virtual void ForEach(const std::function<void(CControlUI*)>& visit);
  // The topmost visible control under the point: this control or one of its children.
  virtual CControlUI* FindControlAt(Point pt);

  // Identity and text.
  const std::wstring& GetName() const { return name_; }
  void SetName(std::wstring_view name);
  virtual const std::wstring& GetText() const { return text_; }
  virtual void SetText(std::wstring_view text);
  const std::wstring& GetToolTip() const { return tooltip_; }
  void SetToolTip(std::wstring_view text) { tooltip_ = text; }
  // The character of the "shortcut" attribute (0 when none): Alt with it activates the control.
  wchar_t GetShortcut() const { return shortcut_; }

  // Position. SetPos moves the control; a floating control also keeps the rectangle as its
  // fixed position and size relative to its parent, so the next layout keeps it there.
  const Rect& GetPos() const { return pos_; }
  void SetPos(const Rect& rect);
  // Where the parent's layout puts the control.
  virtual void Place(const Rect& rect);
  Point GetFixedXY() const { return fixedXY_; }
  void SetFixedXY(Point xy);
  int GetFixedWidth() const { return fixedWidth_; }
  void SetFixedWidth(int width);
  int GetFixedHeight() const { return fixedHeight_; }
  void SetFixedHeight(int height);
  int GetMinWidth() const { return minSize_.cx; }
  int GetMaxWidth() const { return maxSize_.cx; }
  int GetMinHeight() const { return minSize_.cy; }
  int GetMaxHeight() const { return maxSize_.cy; }
  const Rect& GetPadding() const { return padding_; }
  bool IsFloat() const { return float_; }
  void SetFloat(bool value);

  // State.
  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  bool IsFocused() const { return focused_; }
  virtual bool IsMouseEnabled() const { return mouseEnabled_; }
  virtual CursorKind GetCursor() const { return CursorKind::Arrow; }

  // Appearance.
  uint32_t GetBkColor() const { return bkColor_; }
  void SetBkColor(uint32_t color);
  uint32_t GetDisabledBkColor() const { return disabledBkColor_; }
  const std::wstring& GetBkImage() const { return bkImage_; }
  virtual void SetBkImage(std::wstring_view descriptor);
  uint32_t GetBorderColor() const { return borderColor_; }
  const Rect& GetBorderSize() const { return borderSize_; }
  Size GetBorderRound() const { return borderRound_; }

  // Applies one attribute exactly as the same attribute in a layout would; an attribute this
  // class does not know goes to its base class, and one that no class knows is ignored.
  virtual void SetAttribute(std::wstring_view name, std::wstring_view value);
  // Applies the pairs of an attribute list in order.
  void SetAttributeList(std::wstring_view list);

  // Painting.
  virtual void DoPaint(Painter& painter);
  virtual void PaintBkColor(Painter& painter);
  virtual void PaintBkImage(Painter& painter);
  virtual void PaintStatusImage(Painter& painter) {}
  virtual void PaintText(Painter& painter) {}
  virtual void PaintBorder(Painter& painter);

  // Input.
  virtual void DoEvent(SkinEvent& event);
  virtual void DoInit() {}

  // Notifications of this control, and the delegates bound to them.
  CEventSource notifyEvents;
  template <class Object>
  void BindDelegate(Object* object, bool (Object::*function)(SkinNotification&)) {
    notifyEvents.Add(CDelegate<Object>(object, function));
  }

  // Repaints the control; NeedUpdate re-lays it out, NeedParentUpdate its parent.
  void Invalidate();
  void NeedUpdate();
  void NeedParentUpdate();

 protected:
  // Draws an image descriptor into the control (with an optional second descriptor that
  // overrides it). When the image cannot be drawn the descriptor is cleared, so later paints do
  // not try again. Returns whether an image was drawn.
  bool DrawImage(Painter& painter, std::wstring& descriptor, std::wstring_view modify = {});
  void SetFocused(bool focused) { focused_ = focused; }
  // A minimum or maximum size; negative values are ignored.
  void SetLimit(int& limit, int value);

  CSkinHostUI* manager_ = nullptr;
  CControlUI* parent_ = nullptr;
  std::wstring name_;
  std::wstring text_;
  std::wstring tooltip_;
  std::wstring userData_;
  Rect pos_;
  Point fixedXY_;
  int fixedWidth_ = 0;
  int fixedHeight_ = 0;
  Size minSize_{0, 0};
  Size maxSize_{999999, 999999};
  Rect padding_;
  bool float_ = false;
  bool visible_ = true;
  bool enabled_ = true;
  bool focused_ = false;
  bool mouseEnabled_ = true;
  bool keyboardEnabled_ = true;
  uint32_t bkColor_ = 0;
  uint32_t bkColor2_ = 0;
  uint32_t bkColor3_ = 0;
  uint32_t disabledBkColor_ = 0xFFF5F5F5;
  std::wstring bkImage_;
  uint32_t borderColor_ = 0;
  uint32_t hotBorderColor_ = 0;
  uint32_t focusBorderColor_ = 0;
  Rect borderSize_;
  Size borderRound_;
  int borderStyle_ = 0;
  bool menu_ = false;
  wchar_t shortcut_ = 0;
  std::wstring virtualWnd_;
};

}  // namespace skin
