// WindowImplBase: the skin window. Over a native window (CWindowWnd, WindowWnd.h) it builds the
// layout while the window is created, removes the system frame, lets the user drag the window by
// its caption area, cuts the corners round, feeds mouse and keys to the controls, and delivers
// the controls' notifications to the window.
//
// Every installer window derives from WindowImplBase and overrides a few of the operations
// below; what the base does in each:
//
//   operation             base behaviour
//   WindowClassName       required (the registered class name)
//   SuperClassName        none: the window registers its own class (superclassing is not offered)
//   ClassStyle            CS_DBLCLKS
//   HandleMessage         the dispatch below
//   OnFinalMessage        stop listening to the host, forget the root's controls in the host's
//                         focus/hover/capture/name indexes, kill the window's timers
//   InitWindow            nothing (windows wire their controls here, with BindClick)
//   OnClick               standard buttons: "closebtn" Close(kResultDone), "minbtn" SC_MINIMIZE,
//                         "maxbtn" SC_MAXIMIZE, "restorebtn" SC_RESTORE; other names nothing
//   SkinFolder, SkinFile  required
//   OnDefaultKey          Escape: Close(kResultAccepted), handled; Return and every other key:
//                         not handled
//   ResourceKind          SkinResourceKind::Files
//   ZipFileName           empty
//   ResourceId            0 (none)
//   OnClose ... OnMouseMove, HandleCustomMessage   not handled, except:
//     OnNcActivate        not handled while minimised; else handled, true exactly when wParam is 0
//     OnNcCalcSize        handled: the whole window is client area (maximised: the work area)
//     OnNcPaint           handled, nothing painted
//     OnNcHitTest         size box, then caption (HTCAPTION) unless over a button, option,
//                         text, rich edit or edit; else HTCLIENT
//     OnGetMinMaxInfo     work area as maximised position and maximum track size, the layout's
//                         mininfo as minimum; then default handling continues
//     OnSize              the round-corner region on every size; then default handling continues
//     OnSysCommand        SC_CLOSE becomes a sent WM_CLOSE(0); else the previous procedure, then
//                         "maxbtn"/"restorebtn" follow the maximised state
//     OnCreate            the creation sequence below
//   GetStyle              the window's style without WS_CAPTION
//   OnTimer               nothing (WM_TIMER then still goes to the skin host)
//   OnUserMessage         message 0x047B: handled, 0
//
// "Not handled" means the operation leaves `handled` false and the message goes on down the
// chain; a handled message returns the operation's result. `handled` arrives true; a window that
// overrides an OnXxx handler sets it to false to let the message go on.
//
// Window procedure, for every message in this order:
//   1. the task message 0x0432 runs its task (UserUIMessage.h), then goes on like any other;
//   2. HandleMessage: the handler of the message (WM_CREATE OnCreate, WM_CLOSE OnClose, ...);
//      WM_TIMER calls OnTimer and is never handled there;
//   3. HandleCustomMessage;
//   4. the skin host: painting, mouse, keys, timers, focus;
//   5. the previous window procedure (DefWindowProc for the installer's windows).
//
// Creation (OnCreate): WS_CAPTION off and WS_CLIPSIBLINGS|WS_CLIPCHILDREN on, frame recomputed;
// the host attached to the window with the window as its first message filter; the resource
// folder set to the executable's folder + SkinFolder when still empty; by ResourceKind: ZipFile
// installs ZipFileName, ZipResource installs the "ZIPRES" module resource ResourceId (missing or
// empty: the window stays empty, WM_CREATE returns 0); the layout SkinFile is built (XmlResource:
// the "xml" resource whose id is the number in SkinFile). No root: the message box (CMsgBoxWnd)
// is shown modally, owned by this window, and the process ends with exit code 1 - a message box
// whose own layout cannot be built ends the process at once and never opens another box. Then
// the root is attached (it fills the client area; "windowinit" is due at the first paint), the
// window listens to the host's notifications, a control named "BtnOk" gets the focus, and
// InitWindow runs. A window created with CW_USEDEFAULT sizes ends up the layout's size. With a
// shadow in the layout, a click-through shadow window (WindowShadow.h) follows the window.
// The frame change moves the window to the screen's origin: the caller then moves or centres it.
//
// Painting: WM_PAINT paints the dirty area into the window's picture and presents only that
// area; the system background is never erased. The picture is kept whole between paints.
//
// Keys in the modal loop: Return and Escape go to OnDefaultKey first (the message filter); Tab
// and Shift+Tab move the focus over the enabled, visible buttons, options and edits, also from
// inside an edit's native box; a system character (Alt with a letter or digit) that matches the
// `shortcut` attribute of an enabled, visible control, compared without regard to case, focuses
// that control and activates it (a button or option is clicked) and is consumed. A window that
// runs a loop of its own calls PreTranslateMessage for the same behaviour.
//
// Modal results (RunModal): kResultDone "closebtn", 0 closed by the system (Alt+F4, system
// menu), the result given to Close otherwise (kResultAccepted, also Escape in a window that keeps
// the base key handling). Return never closes a window by itself.
//
// Notifications: the host calls the sender's delegates (BindClick, BindNotification, or
// BindDelegate on the control) in the order they were added, stopping at the first that returns
// false, then Notify of every listener - for this window, Notify passes the notification to its
// message map (CNotifyPump), whose base table sends "click" to OnClick. Everything runs on the
// thread that created the window.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/Window.h"
#include "skin/Control.h"
#include "skin/HostWindow.h"
#include "skin/LayoutBuilder.h"
#include "skin/Notify.h"
#include "skin/SkinHost.h"
#include "skin/WindowWnd.h"

namespace skin {

using platform::LParam;
using platform::LResult;
using platform::WindowHandle;
using platform::WParam;

// A message the base answers with 0 (OnUserMessage); nothing in the installer sends it.
constexpr uint32_t kSkinUserMessage = 0x047B;

// Where a window's skin comes from. The installer's windows use ZipResource and windowview uses
// Files; ZipFile and XmlResource are used by no window in the tree.
enum class SkinResourceKind : int {
  Files = 1,        // plain files in the resource folder (or the installed archive)
  ZipFile = 2,      // the ZIP file ZipFileName in the resource folder
  XmlResource = 3,  // the layout is the module resource "xml" numbered by SkinFile
  ZipResource = 4,  // the "ZIPRES" module resource ResourceId, kept in memory for the process
};

// Notification dispatch by message map. A table maps (type, sender name) to a handler; an entry
// with an empty sender name takes any sender. For a notification: a pump registered under the
// notification's virtual-window name (without regard to case) gets it first; when none handles
// it, the window's tables are searched from its own class down to the base: in a table, among
// the entries of the notification's type the first whose sender name equals the sender's name
// wins, else the last with an empty sender name.
//
// The base's own table sends "click" to OnClick; the installer's windows bind their handlers
// with BindClick instead, and other message maps and virtual windows are used only by the skin
// tests (tests/skin/window_base_test.cpp). A window declares its table by overriding
// GetMessageMap, naming its base class's table:
//
//   const CNotifyPump::MessageMap* CExampleWnd::GetMessageMap() const {
//     static const MessageMap map{WindowImplBase::GetMessageMap(), {
//         NotifyEntry(L"click", L"start", &CExampleWnd::OnStart),
//         NotifyEntry(L"selectchanged", L"option", &CExampleWnd::OnOption)}};
//     return &map;
//   }
//
// Handlers are member functions taking the notification, or taking its wParam and lParam.
class CNotifyPump {
 public:
  using Handler = std::function<void(CNotifyPump& pump, SkinNotification& notification)>;
  struct MessageMapEntry {
    std::wstring type;
    std::wstring sender;  // empty: any sender
    Handler handler;
  };
  struct MessageMap {
    const MessageMap* base = nullptr;  // searched when this table has no match
    std::vector<MessageMapEntry> entries;
  };

  virtual ~CNotifyPump() = default;
  // The class's table; CNotifyPump itself has none (nullptr).
  virtual const MessageMap* GetMessageMap() const { return nullptr; }

  // A pump that receives notifications carrying this virtual-window name first. False when the
  // name is taken already.
  bool AddVirtualWnd(std::wstring_view name, CNotifyPump* pump);
  bool RemoveVirtualWnd(std::wstring_view name);
  // Delivers a notification as described above.
  void NotifyPump(SkinNotification& notification);
  // Searches this pump's own tables only; true when a handler was called.
  bool LoopDispatch(SkinNotification& notification);

  template <class T>
  static MessageMapEntry NotifyEntry(std::wstring_view type, std::wstring_view sender,
                                     void (T::*handler)(SkinNotification&)) {
    return {std::wstring(type), std::wstring(sender),
            [handler](CNotifyPump& pump, SkinNotification& n) { (static_cast<T&>(pump).*handler)(n); }};
  }
  template <class T>
  static MessageMapEntry NotifyEntry(std::wstring_view type, std::wstring_view sender,
                                     void (T::*handler)(WParam, LParam)) {
    return {std::wstring(type), std::wstring(sender), [handler](CNotifyPump& pump, SkinNotification& n) {
              (static_cast<T&>(pump).*handler)(n.wParam, static_cast<LParam>(n.lParam));
            }};
  }

 private:
  std::vector<std::pair<std::wstring, CNotifyPump*>> virtualWnds_;
};

class CShadowWnd;

// Sees the messages of the modal loop before the skin host does (the default-key rule).
class IMessageFilterUI {
 public:
  virtual ~IMessageFilterUI() = default;
  virtual LResult MessageFilter(uint32_t message, WParam wParam, LParam lParam, bool& handled) = 0;
};

// A skin window. The object must outlive its native window; OnFinalMessage is the last call the
// window makes on it.
class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback {
 public:
  WindowImplBase();
  ~WindowImplBase() override;  // the controls go with the skin host

  // The skin of this window and its controls.
  CSkinHostUI& GetSkinHost() { return host_; }
  // The drop-shadow window (nullptr when the window shows no shadow).
  WindowHandle GetShadowWindow() const;
  CControlUI* FindControlByName(std::wstring_view name) const { return host_.FindControlByName(name); }
  // The named control as T, or nullptr when it is missing or of another class.
  template <class T>
  T* FindControl(std::wstring_view name) const {
    return dynamic_cast<T*>(FindControlByName(name));
  }

  // Binds a handler of this window to the named control's "click": the one way the installer's
  // windows handle a click. Handlers run in the order they were bound, before Notify. Returns
  // the control, or nullptr (nothing bound) when the layout has none of that name.
  template <class Window>
  CControlUI* BindClick(std::wstring_view name, void (Window::*handler)()) {
    return BindNotification(name, L"click", handler);
  }
  // The same for another type of notification ("selectchanged").
  template <class Window>
  CControlUI* BindNotification(std::wstring_view name, std::wstring_view type,
                               void (Window::*handler)()) {
    CControlUI* control = FindControlByName(name);
    if (control)
      control->notifyEvents.Add(CNotificationHandler<Window>(static_cast<Window*>(this), type, handler));
    return control;
  }

  // The operations a window may override (see the table at the top of this file).
  uint32_t ClassStyle() const override;
  LResult HandleMessage(uint32_t message, WParam wParam, LParam lParam) override;
  void OnFinalMessage(WindowHandle window) override;
  virtual void InitWindow() {}
  virtual void OnClick(SkinNotification& notification);
  virtual std::wstring SkinFolder() const = 0;
  virtual std::wstring SkinFile() const = 0;
  // Return (13) and Escape (27) reach it before any control; true consumes the key.
  virtual bool OnDefaultKey(WParam key);
  virtual SkinResourceKind ResourceKind() const { return SkinResourceKind::Files; }
  virtual std::wstring ZipFileName() const { return {}; }
  virtual int ResourceId() const { return 0; }

  virtual LResult OnClose(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnDestroy(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnNcDestroy(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnNcActivate(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnNcCalcSize(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnNcPaint(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnNcHitTest(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnGetMinMaxInfo(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnMouseWheel(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnMouseHover(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnSize(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnChar(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnSysCommand(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnCreate(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnKeyDown(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnKillFocus(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnSetFocus(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnLButtonDown(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnLButtonUp(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult OnMouseMove(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual LResult HandleCustomMessage(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  virtual uint32_t GetStyle() const;
  virtual void OnTimer(uintptr_t timerId) {}
  virtual LResult OnUserMessage(uint32_t message, WParam wParam, LParam lParam, bool& handled);

  // INotifyUI: passes the notification to the message map.
  void Notify(SkinNotification& notification) override;
  // IMessageFilterUI: the default keys.
  LResult MessageFilter(uint32_t message, WParam wParam, LParam lParam, bool& handled) override;
  // IDialogBuilderCallback: tags the toolkit does not know; the base creates none.
  CControlUI* CreateControl(std::wstring_view tag) override { return nullptr; }

  // The base's message map: "click" from any sender to OnClick.
  const MessageMap* GetMessageMap() const override;

  // The modal loop's pre-translation: offers a message to the skin window it is meant for (and,
  // for a child window such as a native edit box, to the skin windows above it). True when it
  // was consumed (a message filter took it, Tab moved the focus, a shortcut key activated a
  // control).
  static bool PreTranslateMessage(const platform::Message& message);

 protected:
  CSkinHostUI host_;

 private:
  class NativeHostWindow;
  // Paints the dirty area of the window into its picture and presents it.
  void PaintWindow();
  LResult DispatchToSkin(uint32_t message, WParam wParam, LParam lParam, bool& handled);
  bool LoadSkinPackage();
  // Shows the load-failure message box owned by this window, then ends the process (1).
  void ShowLoadFailureAndExit();
  // WM_CLOSE: mouse capture and hover end, no control keeps the focus, the owner gets it.
  void EndInputOnClose();
  bool PreTranslate(const platform::Message& message, bool fromChild);
  void MoveFocusByTab(bool forward);
  // The enabled, visible control whose shortcut is `key` (without regard to case) is focused
  // and activated; false when there is none.
  bool ActivateShortcut(wchar_t key);

  std::unique_ptr<NativeHostWindow> native_;
  std::unique_ptr<CShadowWnd> shadow_;
  Picture picture_;
  bool trackingMouse_ = false;
};

namespace testing {
// Replaces the end of the process when a window's skin cannot be built: the handler receives
// the exit code, and the window's creation then fails (Create returns nullptr) instead of the
// process ending. nullptr restores the real exit.
void SetSkinFailureExitHandler(std::function<void(int exitCode)> handler);
}  // namespace testing

}  // namespace skin
