// CSkinHostUI: the skin of one window. It owns the root control (and through it every control),
// the font table, the image cache, the default attribute lists, the window's default colours and
// the window attributes of its layout; it lays the controls out, paints them into a picture, and
// turns the window's mouse, key and timer input into control events and notifications.
//
// Fonts: the font table is addressed by position, counting from 0 in the order the layout's
// Font elements add them; an index that names no entry (-1 included) selects the default font,
// which is the system's default GUI font until a Font with default="true" replaces it. A font
// starts from the default GUI font's description with the height set to the size and, for bold,
// 700 added to the weight (1100 for the usual 400; anything from 600 on draws bold).
//
// Images: decoded once per host and name (the text exactly as written) and kept until the host
// goes away.
//
// Everything here belongs to the thread that owns the window.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawing/Font.h"
#include "skin/Control.h"
#include "skin/HostWindow.h"
#include "skin/Image.h"
#include "skin/Notify.h"

namespace skin {

class COptionUI;

struct FontInfo {
  std::wstring face;  // at most 31 characters
  int size = 12;
  bool bold = false;
  bool underline = false;
  bool italic = false;
  std::unique_ptr<platform::Font> font;
};

struct ShadowSettings {
  bool show = true;
  std::wstring image;
  Rect corner{23, 13, 23, 33};
  int size = 0;
  int sharpness = 5;
  int darkness = 150;
  Size position{0, 0};
  uint32_t color = 0xFF000000;
};

class CSkinHostUI {
 public:
  CSkinHostUI();
  ~CSkinHostUI();
  CSkinHostUI(const CSkinHostUI&) = delete;
  CSkinHostUI& operator=(const CSkinHostUI&) = delete;

  // The window the skin lives in; window attributes of a layout apply only once it is set.
  void Init(HostWindow* window);
  HostWindow* GetWindow() const { return window_; }

  // Takes ownership of the root control, attaches the tree (DoInit of every control), names the
  // controls and makes "windowinit" due at the next paint.
  bool AttachDialog(CControlUI* root);
  CControlUI* GetRoot() const { return root_.get(); }

  // Window attributes of the layout's Window element. A size beyond the largest picture the
  // toolkit paints (kMaxPictureSide, kMaxPicturePixels) is refused: the window keeps its size.
  void SetWindowAttribute(std::wstring_view name, std::wstring_view value);
  Size GetInitSize() const { return initSize_; }
  Size GetClientSize() const;
  const Rect& GetCaptionRect() const { return caption_; }
  const Rect& GetSizeBox() const { return sizeBox_; }
  Size GetRoundCorner() const { return roundCorner_; }
  Size GetMinInfo() const { return minInfo_; }
  Size GetMaxInfo() const { return maxInfo_; }
  const ShadowSettings& GetShadow() const { return shadow_; }
  int GetAlpha() const { return alpha_; }

  // Font table.
  int AddFont(std::wstring_view face, int size, bool bold, bool underline, bool italic);
  void SetDefaultFont(std::wstring_view face, int size, bool bold, bool underline, bool italic);
  int GetFontCount() const { return static_cast<int>(fonts_.size()); }
  const FontInfo* GetFontInfo(int index) const;  // nullptr: the index names the default font
  const FontInfo& GetDefaultFontInfo() const { return defaultFont_; }
  const platform::Font* GetFont(int index) const;

  // Image cache.
  const Image* GetImage(std::wstring_view name);
  const Image* GetImageEx(std::wstring_view name, std::wstring_view resType, uint32_t mask);
  const Image* AddImage(std::wstring_view name, std::wstring_view resType, uint32_t mask);
  // Draws an image descriptor into a control's rectangle; false when an image it names could
  // not be found or decoded.
  bool DrawImage(Painter& painter, const Rect& control, std::wstring_view descriptor,
                 std::wstring_view modify = {});

  // Default attribute lists by control tag.
  void AddDefaultAttributeList(std::wstring_view tag, std::wstring_view list);
  const std::wstring* GetDefaultAttributeList(std::wstring_view tag) const;

  // The window's default colours (used where a control's colour is 0).
  uint32_t GetDefaultFontColor() const { return defaultFontColor_; }
  uint32_t GetDefaultDisabledColor() const { return disabledFontColor_; }
  uint32_t GetDefaultLinkFontColor() const { return linkFontColor_; }
  uint32_t GetDefaultLinkHoverFontColor() const { return linkHoverFontColor_; }
  uint32_t GetDefaultSelectedBkColor() const { return selectedColor_; }

  // Controls by name (the first in document order wins) and by point.
  CControlUI* FindControlByName(std::wstring_view name) const;
  CControlUI* FindControlAt(Point pt) const;
  void NameControl(CControlUI* control);
  // Forgets a control that is going away (names, focus, hover, capture, timers).
  void ReapControl(CControlUI* control);

  // Layout and painting.
  void Invalidate(const Rect& rect);
  void NeedUpdate() { needUpdate_ = true; }
  // Lays the controls out when something changed, then repaints the area: it is cleared to
  // transparent and every visible control that meets it paints itself. The picture must have
  // the client size.
  void Paint(Picture& picture, const Rect& area);
  // Lays the controls out now if anything changed.
  void Layout();

  // Notifications.
  void AddNotifier(INotifyUI* listener);
  void RemoveNotifier(INotifyUI* listener);
  void SendNotification(CControlUI* sender, std::wstring_view type, uintptr_t wParam = 0,
                        intptr_t lParam = 0);
  void SendNotification(SkinNotification& notification);

  // Input from the window (client coordinates).
  void OnMouseMove(Point pt);
  void OnMouseLeave();
  void OnLButtonDown(Point pt);
  void OnLButtonUp(Point pt);
  void OnKeyDown(uintptr_t key);
  CControlUI* GetFocus() const { return focus_; }
  void SetFocusControl(CControlUI* control);
  CursorKind GetCursorAt(Point pt) const;
  Point GetMousePos() const { return mousePos_; }

  // Native child controls (an edit's box) report to the skin window with WM_COMMAND (wParam:
  // the code in the high word; lParam: the child); the window hands those here. The handler
  // registered for the child gets the code; an empty handler unregisters. OnNativeCommand is
  // false for a WM_COMMAND from no registered child.
  using NativeCommandHandler = std::function<void(uint32_t code)>;
  void SetNativeChildHandler(platform::WindowHandle child, NativeCommandHandler handler);
  bool OnNativeCommand(uintptr_t wParam, intptr_t lParam);

  // Tooltips. Moving onto a control with a tooltip asks the native window for WM_MOUSEHOVER
  // (TrackMouseEvent); the window hands that here, and the control's text shows in a tooltip
  // popup (platform/window/WindowTooltip.h) below the pointer. It goes when the pointer moves to
  // another control, leaves the window or presses a button, and when the control goes away.
  void OnMouseHover(Point pt);
  platform::WindowHandle GetTooltipWindow() const { return tooltip_; }

  // Timers of controls, carried by window timers.
  bool SetTimer(CControlUI* control, uint32_t id, uint32_t milliseconds);
  void KillTimer(CControlUI* control, uint32_t id);
  void KillTimers(CControlUI* control);
  // A window timer fired; false when it belongs to no control.
  bool OnTimer(uint32_t windowTimerId);

  // Option groups: selecting an option deselects the others of its group.
  void AddOptionGroup(std::wstring_view group, COptionUI* option);
  void RemoveOptionGroup(std::wstring_view group, COptionUI* option);
  const std::vector<COptionUI*>* GetOptionGroup(std::wstring_view group) const;

 private:
  struct Timer {
    CControlUI* control;
    uint32_t id;
    uint32_t windowId;
  };
  void DispatchEvent(CControlUI* control, SkinEventType type, Point pt, uintptr_t wParam = 0);
  std::unique_ptr<platform::Font> MakeFont(const FontInfo& info) const;

  HostWindow* window_ = nullptr;
  std::unique_ptr<CControlUI> root_;
  bool needUpdate_ = false;
  bool windowInitDue_ = false;
  Size lastLayoutSize_;

  Size initSize_;
  Rect caption_;
  Rect sizeBox_;
  Size roundCorner_;
  Size minInfo_;
  Size maxInfo_;
  ShadowSettings shadow_;
  int alpha_ = 255;
  bool bkTrans_ = false;
  bool showDirty_ = false;

  std::vector<FontInfo> fonts_;
  FontInfo defaultFont_;
  std::map<std::wstring, std::unique_ptr<Image>, std::less<>> images_;
  std::map<std::wstring, std::wstring, std::less<>> defaultAttributes_;
  std::map<std::wstring, CControlUI*, std::less<>> names_;
  std::map<std::wstring, std::vector<COptionUI*>, std::less<>> optionGroups_;

  uint32_t defaultFontColor_ = 0xFF000000;
  uint32_t disabledFontColor_ = 0xFFA7A6AA;
  uint32_t linkFontColor_ = 0xFF0000FF;
  uint32_t linkHoverFontColor_ = 0xFFD3215F;
  uint32_t selectedColor_ = 0xFFBAE4FF;

  std::vector<INotifyUI*> notifiers_;
  CControlUI* focus_ = nullptr;
  CControlUI* hover_ = nullptr;
  CControlUI* capture_ = nullptr;
  Point mousePos_;
  std::vector<Timer> timers_;
  uint32_t nextTimerId_ = 0x1000;
  std::map<platform::WindowHandle, NativeCommandHandler> nativeChildren_;
  platform::WindowHandle tooltip_ = nullptr;
  CControlUI* tooltipControl_ = nullptr;  // whose tooltip shows
  void HideToolTip();
};

}  // namespace skin
