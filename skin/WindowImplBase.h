// The skin window base: how a native window becomes an installer window drawn by a skin.
//
// CWindowWnd wraps one native window: it registers the window class, binds the C++ object to
// the handle, runs the window procedure, the modal loop, closing, centring, icons and the tasks
// that worker threads hand to the window. WindowImplBase adds the skin: it builds the layout
// while the window is created, removes the system frame, lets the user drag the window by its
// caption area, cuts the corners round, feeds mouse and keys to the controls, and delivers the
// controls' notifications to the window.
//
// Every installer window derives from WindowImplBase and overrides a few of the operations
// below (the "slots"); the table says what the base does in each:
//
//   slot                  base behaviour
//   WindowClassName       required (the registered class name)
//   SuperClassName        none: the window registers its own class (superclassing is not offered)
//   ClassStyle            CS_DBLCLKS
//   HandleMessage         the dispatch below
//   OnFinalMessage        stop listening to the host, forget the root's controls in the host's
//                         focus/hover/capture/name indexes, kill the window's timers
//   InitWindow            nothing (windows wire their controls here)
//   OnClick               standard buttons: "closebtn" Close(8), "minbtn" SC_MINIMIZE,
//                         "maxbtn" SC_MAXIMIZE, "restorebtn" SC_RESTORE; other names nothing
//   SkinFolder, SkinFile  required
//   OnDefaultKey          Escape: Close(1), handled; Return and every other key: not handled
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
// overrides an OnXxx slot sets it to false to let the message go on.
//
// Window procedure, for every message in this order:
//   1. the task message 0x0432 runs its task (below), then goes on like any other message;
//   2. HandleMessage: the slot of the message (WM_CREATE OnCreate, WM_CLOSE OnClose, ...);
//      WM_TIMER calls OnTimer and is never handled there;
//   3. HandleCustomMessage;
//   4. the skin host: painting, mouse, keys, timers, focus;
//   5. the previous window procedure (DefWindowProc for the installer's windows).
// On WM_NCDESTROY the message is passed on, the object is unbound from the handle, its handle
// cleared, and then OnFinalMessage runs (the object may delete itself there).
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
// inside an edit's native box. A window that runs a loop of its own calls PreTranslateMessage
// for the same behaviour.
//
// Modal results (RunModal): 8 "closebtn", 0 closed by the system (Alt+F4, system menu), the
// result given to Close otherwise (1 accepted, also Escape in a window that keeps the base key
// handling). Return never closes a window by itself.
//
// Notifications: the host calls the sender's delegates (BindDelegate) in the order they were
// added, stopping at the first that returns false, then Notify of every listener - for this
// window, Notify passes the notification to its message map (CNotifyPump). Everything runs on
// the thread that created the window.
//
// Tasks (PostUITask): the only way another thread changes a window. The task runs on the
// window's thread with the window; its result is ignored. After Close, PostUITask refuses tasks
// (false, the task is freed unrun), and a task that arrives at a closing window is freed without
// running; a task still queued when the window is destroyed is freed too. Tasks posted from one
// thread run in the order they were posted.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawing/Icon.h"
#include "platform/window/Window.h"
#include "skin/Control.h"
#include "skin/HostWindow.h"
#include "skin/LayoutBuilder.h"
#include "skin/Notify.h"
#include "skin/SkinHost.h"

namespace skin {

using platform::LParam;
using platform::LResult;
using platform::WindowHandle;
using platform::WParam;

// The task message (WM_USER + 50): wParam the task object, lParam its name (const char*).
constexpr uint32_t kUITaskMessage = 0x0432;
// A message the base answers with 0 (OnUserMessage); nothing in the installer sends it.
constexpr uint32_t kSkinUserMessage = 0x047B;

// Where a window's skin comes from.
enum class SkinResourceKind : int {
  Files = 1,        // plain files in the resource folder (or the installed archive)
  ZipFile = 2,      // the ZIP file ZipFileName in the resource folder
  XmlResource = 3,  // the layout is the module resource "xml" numbered by SkinFile
  ZipResource = 4,  // the "ZIPRES" module resource ResourceId, kept in memory for the process
};

class CWindowWnd;

// A task handed to a window by another thread: called on the window's thread with the window;
// the boolean it returns is not used.
using UITask = std::function<bool(CWindowWnd* window)>;

// The task part of a window: posts tasks as message 0x0432 and runs or frees them on arrival.
// With keepFinished on (never in the installer), finished tasks are filed into a list under a
// mutex instead of being freed.
template <class Window>
class CUserUIMessageT {
 public:
  struct TaskItem {
    std::function<bool(Window*)> task;
    std::string name;
  };

  void SetKeepFinished(bool keep) { keepFinished_ = keep; }
  // Finished tasks kept so far (keepFinished on); the caller takes them.
  std::vector<std::unique_ptr<TaskItem>> TakeFinished() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(finished_);
  }

 protected:
  // Posts the task to `window`; false (and the task freed) when the post fails.
  static bool PostTask(WindowHandle window, std::function<bool(Window*)> task, std::string_view name) {
    auto item = std::make_unique<TaskItem>(TaskItem{std::move(task), std::string(name)});
    const char* text = item->name.c_str();
    if (!platform::PostMessage(window, kUITaskMessage, reinterpret_cast<WParam>(item.get()),
                               reinterpret_cast<LParam>(text))) {
      return false;
    }
    item.release();  // the window's thread owns it now
    return true;
  }
  // Takes the task of an arrived message; runs it unless `run` is false, then frees or keeps it.
  void FinishTask(WParam wParam, Window* self, bool run) {
    std::unique_ptr<TaskItem> item(reinterpret_cast<TaskItem*>(wParam));
    if (!item) return;
    if (run && item->task) item->task(self);
    if (!keepFinished_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(std::move(item));
  }
  // Frees the task of a message that was dropped unretrieved.
  static void FreeTask(WParam wParam) { delete reinterpret_cast<TaskItem*>(wParam); }

  std::atomic<WindowHandle> taskWindow_{nullptr};  // the window handle again, read by posters
  bool keepFinished_ = false;
  std::mutex mutex_;
  std::vector<std::unique_ptr<TaskItem>> finished_;
};

// A native window with its object.
class CWindowWnd : public CUserUIMessageT<CWindowWnd> {
 public:
  CWindowWnd();
  virtual ~CWindowWnd();
  CWindowWnd(const CWindowWnd&) = delete;
  CWindowWnd& operator=(const CWindowWnd&) = delete;

  WindowHandle GetHWND() const { return window_; }

  // Registers the class on first use (ClassStyle, the arrow cursor, no icon, brush or menu; a
  // class that exists already counts as registered) and creates the native window with this
  // object bound to it. OnCreate and InitWindow have run when it returns. nullptr when the
  // class cannot be registered or the window cannot be created.
  WindowHandle Create(WindowHandle parent, std::wstring_view title, uint32_t style,
                      uint32_t exStyle, int32_t x = platform::CW_USEDEFAULT,
                      int32_t y = platform::CW_USEDEFAULT, int32_t width = platform::CW_USEDEFAULT,
                      int32_t height = platform::CW_USEDEFAULT);
  // Binds this object to an existing window, whose procedure becomes the previous procedure.
  WindowHandle Subclass(WindowHandle window);
  void Unsubclass();

  // Shows the window (SW_SHOWNORMAL), disables its owner and runs messages until the window is
  // destroyed. Returns the wParam of the last WM_CLOSE posted to it (0 when none was posted:
  // a WM_CLOSE sent by the system menu or Alt+F4 leaves 0). A WM_QUIT ends the loop and is
  // posted again.
  int RunModal();
  // Marks the window as closing (no task is posted or run from then on) and, when the native
  // window still exists, posts WM_CLOSE(result). Safe from any thread.
  void Close(int result = 1);
  bool IsClosing() const { return closing_.load(); }
  bool IsModal() const { return modal_; }

  // Centres the window on its owner's rectangle (no owner: the nearest monitor's work area),
  // kept inside the work area; no resize, activation or z-order change.
  void CenterOnOwner();
  // The big and the small window icon from icon resource 101.
  void SetWindowIcons();
  // Hands a task to the window's thread; false when the window is closing or gone (the task is
  // then freed without running). Safe from any thread. `name` is a short ASCII text.
  bool PostUITask(UITask task, std::string_view name);

  void ShowWindow(bool show = true, bool takeFocus = true);
  // Resizes the window so that its client area is cx x cy (no move, activation or z-order).
  void ResizeClient(int32_t cx, int32_t cy);
  LResult SendMessage(uint32_t message, WParam wParam = 0, LParam lParam = 0);
  bool PostMessage(uint32_t message, WParam wParam = 0, LParam lParam = 0);

  // Slots 0 to 4.
  virtual std::wstring_view WindowClassName() const = 0;
  virtual std::wstring_view SuperClassName() const { return {}; }
  virtual uint32_t ClassStyle() const { return 0; }
  // Passes the message to the previous window procedure.
  virtual LResult HandleMessage(uint32_t message, WParam wParam, LParam lParam);
  // After the native window is gone (its handle already cleared).
  virtual void OnFinalMessage(WindowHandle window) {}

 protected:
  // The previous window procedure (DefWindowProc for a window created here).
  LResult CallPreviousProc(uint32_t message, WParam wParam, LParam lParam);
  // The task message arrived: run the task (or free it when closing).
  void RunArrivedTask(WParam wParam);

  WindowHandle window_ = nullptr;
  platform::WindowProc previousProc_ = nullptr;
  bool subclassed_ = false;
  bool modal_ = false;
  std::atomic<bool> closing_{false};

 private:
  std::optional<platform::Icon> bigIcon_;
  std::optional<platform::Icon> smallIcon_;

  static LResult WindowProcedure(WindowHandle window, uint32_t message, WParam wParam,
                                    LParam lParam);
  bool RegisterClass();
  void Bind(WindowHandle window);
  void Unbind();
};

// Notification dispatch by message map. A table maps (type, sender name) to a handler; an entry
// with an empty sender name takes any sender. For a notification: a pump registered under the
// notification's virtual-window name (without regard to case) gets it first; when none handles
// it, the window's tables are searched from its own class down to the base: in a table, among
// the entries of the notification's type the first whose sender name equals the sender's name
// wins, else the last with an empty sender name.
//
// A window declares its table by overriding GetMessageMap, naming its base class's table:
//
//   const CNotifyPump::MessageMap* CInstallWnd::GetMessageMap() const {
//     static const MessageMap map{WindowImplBase::GetMessageMap(), {
//         NotifyEntry(L"click", L"install", &CInstallWnd::OnInstall),
//         NotifyEntry(L"selectchanged", L"option", &CInstallWnd::OnAgreement)}};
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
  ~WindowImplBase() override;  // slot 5: the controls go with the skin host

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

  // Slots (see the table at the top of this file).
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
