// WindowImplBase: the skin window - creation from a layout, message handlers, the skin host's share
// of the window procedure, painting, default keys and the modal loop's pre-translation.
#include "skin/WindowImplBase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "platform/system/Machine.h"
#include "platform/system/Resource.h"
#include "platform/window/WindowBackend.h"
#include "skin/Button.h"
#include "skin/Edit.h"
#include "skin/MsgBoxWnd.h"
#include "skin/SkinResources.h"
#include "skin/WindowShadow.h"

namespace skin {
namespace {

using namespace platform;

// Compares character by character through towlower. Strings of different lengths never match.
bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
         });
}

Point PointFromLParam(LParam lParam) { return {LowWordSigned(lParam), HighWordSigned(lParam)}; }

// The skin windows of this thread, for the modal loop's pre-translation.
std::vector<WindowImplBase*>& SkinWindows() {
  // Each thread keeps its own list, so pre-translation on a thread sees only the skin windows
  // created on that thread. OnCreate adds to the list; WM_NCDESTROY and the destructor remove from
  // it.
  thread_local std::vector<WindowImplBase*> windows;
  return windows;
}

// How a window whose skin cannot be built ends the process.
struct FailureExit {
  // The mutex guards only handler; the two flags are atomics and are read without it.
  std::mutex mutex;
  std::function<void(int)> handler;
  std::atomic<bool> boxOpen{false};   // the load-failure box is being shown
  std::atomic<bool> ended{false};     // the end was requested (only seen with a test handler)
};
FailureExit& Failure() {
  static FailureExit failure;
  return failure;
}

// The handler is copied under the lock and called after the lock is released. A handler that
// itself calls SetSkinFailureExitHandler therefore does not try to lock the same non-recursive
// mutex twice.
void EndProcess(int exitCode) {
  FailureExit& failure = Failure();
  std::function<void(int)> handler;
  {
    std::lock_guard<std::mutex> lock(failure.mutex);
    handler = failure.handler;
  }
  // ended is set on both paths, so ShowLoadFailureAndExit can see that an end was already
  // requested while its box ran; with no handler installed, control never comes back anyway.
  failure.ended = true;
  if (handler) {
    handler(exitCode);
    return;
  }
  // With no handler, stdio buffers are flushed and exit runs static destructors; this call does
  // not return.
  std::fflush(nullptr);
  std::exit(exitCode);
}

// The control and every control above it are visible, and the control is enabled.
bool IsShownAndEnabled(CControlUI* control) {
  // Walks from the control up through every parent, so a visible control inside a hidden container
  // counts as hidden. Only the control's own enabled flag is checked, not the flags of its
  // parents.
  for (CControlUI* c = control; c; c = c->GetParent()) {
    if (!c->IsVisible()) return false;
  }
  return control->IsEnabled();
}

// Controls that take the focus with Tab: enabled, visible buttons, options and edits.
bool IsTabStop(CControlUI* control) {
  // The dynamic_cast admits CButtonUI, CEditUI and any class derived from them.
  if (!dynamic_cast<CButtonUI*>(control) && !dynamic_cast<CEditUI*>(control)) return false;
  return IsShownAndEnabled(control);
}

bool SameKey(wchar_t a, wchar_t b) {
  return std::towlower(static_cast<wint_t>(a)) == std::towlower(static_cast<wint_t>(b));
}

// Classes over which a press in the caption area stays a click.
bool IsCaptionExempt(std::wstring_view className) {
  // Class names are compared without regard to case.
  for (std::wstring_view exempt : {L"ButtonUI", L"OptionUI", L"TextUI", L"RichEditUI", L"EditUI"}) {
    if (EqualsNoCase(className, exempt)) return true;
  }
  return false;
}

}  // namespace

// What the skin host needs of its window, over the native window.
class WindowImplBase::NativeHostWindow : public HostWindow {
 public:
  // Owned by its WindowImplBase through native_. Most calls check that a native window exists,
  // because the host may call before creation or after destruction.
  explicit NativeHostWindow(WindowImplBase& owner) : owner_(owner) {}
  Size GetClientSize() const override {
    Rect client;
    if (!owner_.GetHWND() || !GetClientRect(owner_.GetHWND(), client)) return {};
    return {client.Width(), client.Height()};
  }
  void ResizeClient(int cx, int cy) override { owner_.ResizeClient(cx, cy); }
  void InvalidateRect(const Rect& rect) override {
    if (owner_.GetHWND()) platform::InvalidateRect(owner_.GetHWND(), &rect);
  }
  bool SetTimer(uint32_t id, uint32_t milliseconds) override {
    return owner_.GetHWND() && platform::SetTimer(owner_.GetHWND(), id, milliseconds) != 0;
  }
  void KillTimer(uint32_t id) override {
    if (owner_.GetHWND()) platform::KillTimer(owner_.GetHWND(), id);
  }
  WindowHandle GetNativeWindow() const override { return owner_.GetHWND(); }

 private:
  WindowImplBase& owner_;
};

// --- CNotifyPump ------------------------------------------------------------------------------

bool CNotifyPump::AddVirtualWnd(std::wstring_view name, CNotifyPump* pump) {
  // A null pump is refused, and so is a name already registered in any letter case, so each name
  // selects at most one pump.
  if (!pump) return false;
  for (const auto& entry : virtualWnds_) {
    if (EqualsNoCase(entry.first, name)) return false;
  }
  virtualWnds_.emplace_back(std::wstring(name), pump);
  return true;
}

bool CNotifyPump::RemoveVirtualWnd(std::wstring_view name) {
  // Removes every entry whose name matches in any case; returns true when at least one was
  // removed.
  return std::erase_if(virtualWnds_, [name](const auto& entry) { return EqualsNoCase(entry.first, name); }) > 0;
}

void CNotifyPump::NotifyPump(SkinNotification& notification) {
  // A notification that names a virtual window goes first to the pump registered under that name.
  // When that pump has no handler for it, the window's own map still gets it. An empty virtualWnd
  // bypasses the registered pumps.
  if (!notification.virtualWnd.empty()) {
    for (const auto& [name, pump] : virtualWnds_) {
      if (EqualsNoCase(name, notification.virtualWnd) && pump->LoopDispatch(notification)) return;
    }
  }
  LoopDispatch(notification);
}

bool CNotifyPump::LoopDispatch(SkinNotification& notification) {
  // A notification without a sender has an empty sender name, so it can match only entries
  // registered for any sender.
  std::wstring_view sender = notification.sender ? std::wstring_view(notification.sender->GetName())
                                                 : std::wstring_view();
  // Walks from the most derived map through its bases. Within one map, an entry naming the sender
  // beats one for any sender, and the last matching any-sender entry is kept. The first map with a
  // match handles the notification, so a derived catch-all "click" entry hides the base's OnClick.
  for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
    const MessageMapEntry* named = nullptr;
    const MessageMapEntry* anySender = nullptr;
    for (const MessageMapEntry& entry : map->entries) {
      if (entry.type != notification.type) continue;
      if (entry.sender.empty()) {
        anySender = &entry;
      } else if (entry.sender == sender) {
        named = &entry;
        break;
      }
    }
    const MessageMapEntry* match = named ? named : anySender;
    // An entry with an empty handler does not count; the search goes on to the base map.
    if (match && match->handler) {
      match->handler(*this, notification);
      return true;
    }
  }
  return false;
}

// --- WindowImplBase: construction, what the base does -----------------------------------------

WindowImplBase::WindowImplBase() : native_(std::make_unique<NativeHostWindow>(*this)) {}

WindowImplBase::~WindowImplBase() {
  // Unregisters here as well, in case the object goes before its native window's WM_NCDESTROY.
  // Erasing a pointer that is not in the list does nothing.
  std::erase(SkinWindows(), this);
  host_.RemoveNotifier(this);
  host_.Init(nullptr);
}

// With CS_DBLCLKS, double clicks arrive as WM_LBUTTONDBLCLK, which DispatchToSkin treats as
// another press.
uint32_t WindowImplBase::ClassStyle() const { return CS_DBLCLKS; }

WindowHandle WindowImplBase::GetShadowWindow() const { return shadow_ ? shadow_->GetHWND() : nullptr; }

const CNotifyPump::MessageMap* WindowImplBase::GetMessageMap() const {
  // The base map has a single entry, sending clicks from any sender to OnClick. Its null base
  // pointer ends the chain walked by LoopDispatch.
  static const MessageMap map{nullptr, {NotifyEntry(L"click", L"", &WindowImplBase::OnClick)}};
  return &map;
}

void WindowImplBase::Notify(SkinNotification& notification) { NotifyPump(notification); }

void WindowImplBase::OnClick(SkinNotification& notification) {
  if (!notification.sender) return;
  const std::wstring& name = notification.sender->GetName();
  // Sender names are matched exactly, including case. The system commands go through OnSysCommand,
  // which also switches the visibility of maxbtn and restorebtn.
  if (name == L"closebtn") {
    Close(kResultDone);
  } else if (name == L"minbtn") {
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
  } else if (name == L"maxbtn") {
    SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  } else if (name == L"restorebtn") {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
  }
}

bool WindowImplBase::OnDefaultKey(WParam key) {
  // Return also reaches this point from MessageFilter, but it returns false here, so PreTranslate
  // lets the message be dispatched normally.
  if (key != VK_ESCAPE) return false;
  Close(kResultAccepted);
  return true;
}

LResult WindowImplBase::MessageFilter(uint32_t message, WParam wParam, LParam, bool& handled) {
  // Only presses of Return and Escape are offered. The result is always 0; only handled carries
  // the decision.
  if (message != WM_KEYDOWN || (wParam != VK_RETURN && wParam != VK_ESCAPE)) return 0;
  if (OnDefaultKey(wParam)) handled = true;
  return 0;
}

// Strips WS_CAPTION from the current style; OnCreate uses this to make the window captionless.
uint32_t WindowImplBase::GetStyle() const { return GetWindowStyle(window_) & ~WS_CAPTION; }

void WindowImplBase::OnFinalMessage(WindowHandle) {
  // The window stops being a notifier first, so no notification reaches it while the host reaps
  // each control of the tree.
  host_.RemoveNotifier(this);
  if (CControlUI* root = host_.GetRoot()) {
    root->ForEach([this](CControlUI* control) { host_.ReapControl(control); });
  }
}

// --- Message handlers -------------------------------------------------------------------------

LResult WindowImplBase::HandleMessage(uint32_t message, WParam wParam, LParam lParam) {
  // The window is removed before dispatch, so PreTranslateMessage cannot find it while it handles
  // its final messages.
  if (message == WM_NCDESTROY) std::erase(SkinWindows(), this);
  bool handled = true;
  LResult result = 0;
  switch (message) {
    case WM_CREATE: result = OnCreate(message, wParam, lParam, handled); break;
    case WM_DESTROY: result = OnDestroy(message, wParam, lParam, handled); break;
    case WM_SIZE: result = OnSize(message, wParam, lParam, handled); break;
    case WM_SETFOCUS: result = OnSetFocus(message, wParam, lParam, handled); break;
    case WM_KILLFOCUS: result = OnKillFocus(message, wParam, lParam, handled); break;
    case WM_CLOSE: result = OnClose(message, wParam, lParam, handled); break;
    case WM_GETMINMAXINFO: result = OnGetMinMaxInfo(message, wParam, lParam, handled); break;
    case WM_NCDESTROY: result = OnNcDestroy(message, wParam, lParam, handled); break;
    case WM_NCCALCSIZE: result = OnNcCalcSize(message, wParam, lParam, handled); break;
    case WM_NCHITTEST: result = OnNcHitTest(message, wParam, lParam, handled); break;
    case WM_NCPAINT: result = OnNcPaint(message, wParam, lParam, handled); break;
    case WM_NCACTIVATE: result = OnNcActivate(message, wParam, lParam, handled); break;
    case WM_KEYDOWN: result = OnKeyDown(message, wParam, lParam, handled); break;
    case WM_CHAR: result = OnChar(message, wParam, lParam, handled); break;
    case WM_SYSCOMMAND: result = OnSysCommand(message, wParam, lParam, handled); break;
    case WM_MOUSEMOVE: result = OnMouseMove(message, wParam, lParam, handled); break;
    case WM_LBUTTONDOWN: result = OnLButtonDown(message, wParam, lParam, handled); break;
    case WM_LBUTTONUP: result = OnLButtonUp(message, wParam, lParam, handled); break;
    case WM_MOUSEWHEEL: result = OnMouseWheel(message, wParam, lParam, handled); break;
    case WM_MOUSEHOVER: result = OnMouseHover(message, wParam, lParam, handled); break;
    case kSkinUserMessage: result = OnUserMessage(message, wParam, lParam, handled); break;
    // OnTimer runs, and then the timer still passes on to HandleCustomMessage and the skin host.
    case WM_TIMER: OnTimer(wParam); handled = false; break;
    default: handled = false; break;
  }
  // Three stages follow: HandleCustomMessage, which starts with handled true and must clear it to
  // pass the message on; then the skin host; and last the previous window procedure.
  if (handled) return result;
  handled = true;
  result = HandleCustomMessage(message, wParam, lParam, handled);
  if (handled) return result;
  handled = false;
  result = DispatchToSkin(message, wParam, lParam, handled);
  if (handled) return result;
  return CallPreviousProc(message, wParam, lParam);
}

// Each default clears handled, so in the base these messages go on to the later stages. A derived
// window overrides one of them to take that message.
#define QV_NOT_HANDLED(Handler)                                               \
  LResult WindowImplBase::Handler(uint32_t, WParam, LParam, bool& handled) { \
    handled = false;                                                          \
    return 0;                                                                 \
  }
QV_NOT_HANDLED(OnClose)
QV_NOT_HANDLED(OnDestroy)
QV_NOT_HANDLED(OnNcDestroy)
QV_NOT_HANDLED(OnMouseWheel)
QV_NOT_HANDLED(OnMouseHover)
QV_NOT_HANDLED(OnChar)
QV_NOT_HANDLED(OnKeyDown)
QV_NOT_HANDLED(OnKillFocus)
QV_NOT_HANDLED(OnSetFocus)
QV_NOT_HANDLED(OnLButtonDown)
QV_NOT_HANDLED(OnLButtonUp)
QV_NOT_HANDLED(OnMouseMove)
QV_NOT_HANDLED(HandleCustomMessage)
#undef QV_NOT_HANDLED

LResult WindowImplBase::OnUserMessage(uint32_t, WParam, LParam, bool& handled) {
  // kSkinUserMessage is swallowed by the base, so it never reaches the skin host or the previous
  // procedure.
  handled = true;
  return 0;
}

LResult WindowImplBase::OnNcActivate(uint32_t, WParam wParam, LParam, bool& handled) {
  // A minimised window gets the default handling. Otherwise the message is answered here without
  // the system's frame painting: 1 on deactivation (wParam 0) lets the change go ahead.
  if (IsIconic(window_)) {
    handled = false;
    return 0;
  }
  return wParam == 0 ? 1 : 0;
}

LResult WindowImplBase::OnNcCalcSize(uint32_t, WParam, LParam lParam, bool&) {
  // The whole window is client area: the rectangle proposed stays as it is.
  if (!lParam || !IsZoomed(window_)) return 0;
  // When maximised, the client area becomes the monitor's work area, so the frameless window does
  // not cover the whole monitor. The WVR flags ask for a full redraw.
  auto* params = reinterpret_cast<NcCalcSizeParams*>(lParam);
  params->rects[0] = GetMonitorInfoForWindow(window_).workArea;
  return WVR_HREDRAW | WVR_VREDRAW;
}

LResult WindowImplBase::OnNcPaint(uint32_t, WParam, LParam, bool&) { return 0; }

LResult WindowImplBase::OnNcHitTest(uint32_t, WParam, LParam lParam, bool&) {
  // The hit point arrives in screen coordinates and is converted to client coordinates before the
  // size-box and caption tests.
  Point pt = PointFromLParam(lParam);
  ScreenToClient(window_, pt);
  Rect client;
  GetClientRect(window_, client);
  // Edges can be resized only when the window is not maximised; corners take precedence. Example:
  // with a size box of 4 on every side, the client point (2,2) gives HTTOPLEFT.
  if (!IsZoomed(window_)) {
    const Rect& box = host_.GetSizeBox();
    bool top = pt.y < client.top + box.top;
    bool bottom = pt.y >= client.bottom - box.bottom;
    bool left = pt.x < client.left + box.left;
    bool right = pt.x >= client.right - box.right;
    if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (left) return HTLEFT;
    if (right) return HTRIGHT;
  }
  // The caption's left and right are insets from the client's sides, while its top and bottom are
  // client y values. Example: with caption {0,0,0,30}, rows 0 to 29 count across the whole width.
  const Rect& caption = host_.GetCaptionRect();
  if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
      pt.y >= caption.top && pt.y < caption.bottom) {
    // Layout runs first so FindControlAt sees current positions. A point over no control, or over
    // an exempt class, stays HTCLIENT, so buttons and edits in the caption still take clicks.
    host_.Layout();
    CControlUI* control = host_.FindControlAt(pt);
    if (control && !IsCaptionExempt(control->GetClass())) return HTCAPTION;
  }
  return HTCLIENT;
}

LResult WindowImplBase::OnGetMinMaxInfo(uint32_t, WParam, LParam lParam, bool& handled) {
  handled = false;  // default handling continues
  if (!lParam) return 0;
  auto* info = reinterpret_cast<MinMaxInfo*>(lParam);
  MonitorInfo monitor = GetMonitorInfoForWindow(window_);
  const Rect& work = monitor.workArea;
  // The work area's offset within its monitor, e.g. y = 40 when a 40-pixel bar occupies the top.
  // The maximum tracking size is the work area's size; the minimum comes from the skin.
  info->maxPosition = {work.left - monitor.monitor.left, work.top - monitor.monitor.top};
  info->maxTrackSize = {work.Width(), work.Height()};
  Size minimum = host_.GetMinInfo();
  info->minTrackSize = {minimum.cx, minimum.cy};
  return 0;
}

LResult WindowImplBase::OnSize(uint32_t, WParam wParam, LParam, bool& handled) {
  handled = false;  // default handling continues
  Size corner = host_.GetRoundCorner();
  // Only a skin with rounded corners gets a region, and minimising leaves the region unchanged.
  // Example: a 400x300 window with corner 6,6 gets a rounded region {0,0,401,301}.
  if (wParam == SIZE_MINIMIZED || (corner.cx == 0 && corner.cy == 0)) return 0;
  Rect window;
  if (!GetWindowRect(window_, window)) return 0;
  SetWindowRegion(window_, WindowRegion{{0, 0, window.Width() + 1, window.Height() + 1}, corner.cx, corner.cy});
  return 0;
}

LResult WindowImplBase::OnSysCommand(uint32_t message, WParam wParam, LParam lParam, bool&) {
  // The low four bits of wParam are masked off before the SC_CLOSE test. Going through WM_CLOSE
  // means OnClose overrides and EndInputOnClose run.
  if ((wParam & 0xFFF0) == SC_CLOSE) {
    SendMessage(WM_CLOSE, 0, 0);
    return 0;
  }
  // The handle is held in a local because the default handling may destroy the window; IsWindow
  // guards the update. Once the maximised state has changed, maxbtn is shown only while the window
  // is not maximised, and restorebtn only while it is.
  WindowHandle self = window_;
  bool wasZoomed = IsZoomed(self);
  LResult result = CallPreviousProc(message, wParam, lParam);
  if (!IsWindow(self) || wasZoomed == IsZoomed(self)) return result;
  bool zoomed = IsZoomed(self);
  if (CControlUI* maxButton = FindControlByName(L"maxbtn")) maxButton->SetVisible(!zoomed);
  if (CControlUI* restoreButton = FindControlByName(L"restorebtn")) restoreButton->SetVisible(zoomed);
  return result;
}

// --- Creation ---------------------------------------------------------------------------------

bool WindowImplBase::LoadSkinPackage() {
  // The result of SetResourceZipFile is not checked, so the ZipFile kind always goes on to build
  // the layout.
  switch (ResourceKind()) {
    case SkinResourceKind::ZipFile:
      SkinResources::SetResourceZipFile(ZipFileName());
      return true;
    case SkinResourceKind::ZipResource: {
      // The archive is process-wide, so later windows reuse the first one's. Only a missing or
      // empty ZIPRES resource makes OnCreate leave the window empty.
      if (SkinResources::GetResourceZip()) return true;  // installed by an earlier window
      const ResourceEntry* entry = FindResource("ZIPRES", ResourceId());
      const void* bytes = LoadResource(entry);
      uint32_t size = SizeofResource(entry);
      if (!bytes || size == 0) return false;
      SkinResources::SetResourceZip(bytes, size);
      return true;
    }
    default:
      return true;
  }
}

LResult WindowImplBase::OnCreate(uint32_t, WParam, LParam, bool&) {
  // No system frame: the window is all client area, drawn by its skin.
  SetWindowStyle(window_, GetStyle() | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
  Rect client;
  GetClientRect(window_, client);
  // SWP_FRAMECHANGED makes the system recompute the frame for the new style, which OnNcCalcSize
  // answers by keeping the whole window as client area.
  SetWindowPos(window_, nullptr, client.left, client.top, client.Width(), client.Height(), SWP_FRAMECHANGED);

  host_.Init(native_.get());
  SkinWindows().push_back(this);
  // Only an unset path is filled in: the executable's folder (text up to and including the last
  // slash or backslash) followed by SkinFolder(). Example: "C:\App\app.exe" with the folder "skin"
  // gives "C:\App\skin\".
  if (SkinResources::GetResourcePath().empty()) {
    std::wstring module = GetModuleFileName();
    SkinResources::SetResourcePath(module.substr(0, module.find_last_of(L"\\/") + 1) + SkinFolder());
  }
  if (!LoadSkinPackage()) return 0;  // no skin package: the window stays empty

  CLayoutBuilder builder;
  // For XmlResource, SkinFile is a decimal resource id read with wcstol (non-numeric text gives
  // 0), and the layout comes from a resource of type "xml".
  CControlUI* root = ResourceKind() == SkinResourceKind::XmlResource
                         ? builder.Create(std::wcstol(SkinFile().c_str(), nullptr, 10), "xml", this, &host_)
                         : builder.Create(SkinFile(), {}, this, &host_);
  // Returning -1 from WM_CREATE makes window creation fail.
  if (!root) {
    ShowLoadFailureAndExit();
    return -1;  // reached only when a test keeps the process alive
  }
  // The root is attached before the shadow is created from the host and before the window becomes
  // a notifier, so InitWindow runs last with everything in place. A control named BtnOk takes the
  // initial focus.
  host_.AttachDialog(root);
  auto shadow = std::make_unique<CShadowWnd>();
  // When the shadow fails to create, it is dropped and the window runs without one.
  if (shadow->Create(window_, host_)) shadow_ = std::move(shadow);
  host_.AddNotifier(this);
  if (CControlUI* ok = FindControlByName(L"BtnOk")) host_.SetFocusControl(ok);
  InitWindow();
  return 0;
}

void WindowImplBase::ShowLoadFailureAndExit() {
  FailureExit& failure = Failure();
  // The load-failure box could not build its own layout: end now, never a second box.
  if (failure.boxOpen.exchange(true)) {
    EndProcess(1);
    return;
  }
  // ended is cleared so only an end requested while the box runs counts. The box is destroyed at
  // the end of its block, before boxOpen is cleared.
  failure.ended = false;
  {
    CMsgBoxWnd box;
    if (box.Create(window_, L"MsgBoxWnd", WS_POPUP, 0)) box.RunModal();
  }
  failure.boxOpen = false;
  if (!failure.ended) EndProcess(1);
}

// --- The skin host's share of the window procedure --------------------------------------------

LResult WindowImplBase::DispatchToSkin(uint32_t message, WParam wParam, LParam lParam, bool& handled) {
  // Messages fully served here return with handled true. The cases that break out (close,
  // position, size, show) only observe, so the previous procedure still runs.
  handled = true;
  switch (message) {
    case WM_PAINT:
      PaintWindow();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the skin paints every pixel; never erase
    case WM_TIMER:
      // The host reports whether the timer was its own; other timers go on to the previous
      // procedure.
      handled = host_.OnTimer(static_cast<uint32_t>(wParam));
      return 0;
    case WM_MOUSEMOVE:
      // Leaving is asked for here; hovering (for tooltips) is the host's own request.
      if (!trackingMouse_) trackingMouse_ = TrackMouseEvent(window_, TME_LEAVE);
      host_.Layout();
      host_.OnMouseMove(PointFromLParam(lParam));
      return 0;
    case WM_MOUSELEAVE:
      trackingMouse_ = false;
      host_.OnMouseLeave();
      return 0;
    case WM_MOUSEHOVER:
      host_.OnMouseHover(PointFromLParam(lParam));
      return 0;
    case WM_COMMAND:
      handled = host_.OnNativeCommand(wParam, lParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Capture keeps mouse messages coming to this window while the button is held, so a
      // button-up after a drag off the window still reaches the host.
      SetCapture(window_);
      host_.Layout();
      host_.OnLButtonDown(PointFromLParam(lParam));
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == window_) ReleaseCapture();
      host_.OnLButtonUp(PointFromLParam(lParam));
      return 0;
    case WM_KEYDOWN:
      host_.OnKeyDown(wParam);
      return 0;
    case WM_CLOSE:
      EndInputOnClose();
      break;
    case WM_WINDOWPOSCHANGED:
    case WM_SIZE:  // a change of state (minimised, maximised) comes with WM_SIZE
      if (shadow_) shadow_->Follow();
      break;
    case WM_SHOWWINDOW:
      if (shadow_) shadow_->Follow(wParam != 0);
      break;
    default:
      break;
  }
  handled = false;
  return 0;
}

// Releases the capture only if this window holds it, ends hover and skin focus, and gives the
// keyboard focus to the owner window when there is one.
void WindowImplBase::EndInputOnClose() {
  if (GetCapture() == window_) ReleaseCapture();
  host_.OnMouseLeave();
  host_.SetFocusControl(nullptr);
  if (WindowHandle owner = GetOwner(window_)) SetFocus(owner);
}

void WindowImplBase::PaintWindow() {
  PaintInfo info;
  if (!BeginPaint(window_, info)) return;
  Rect client;
  GetClientRect(window_, client);
  Rect area = info.paintRect;
  // The back picture follows the client size. After a resize, the whole client is painted, not
  // just the invalid part.
  if (picture_.width != client.Width() || picture_.height != client.Height()) {
    picture_.Resize(client.Width(), client.Height());
    area = {0, 0, client.Width(), client.Height()};
  }
  // A zero-sized client paints nothing, but EndPaint still runs so the paint cycle is closed.
  if (!area.IsEmpty() && picture_.width > 0 && picture_.height > 0) {
    host_.Paint(picture_, area);
    // Only the repainted part goes to the screen; the rest is as presented before.
    PresentPictureArea(window_, picture_.pixels.data(), picture_.width, picture_.height, picture_.width,
                       Intersect(area, Rect{0, 0, picture_.width, picture_.height}));
  }
  EndPaint(window_, info);
}

// --- Pre-translation in the modal loop --------------------------------------------------------

bool WindowImplBase::PreTranslateMessage(const Message& message) {
  // A copy is iterated because a handler may close a window. A message for a skin window is
  // answered by that window alone, handled or not. Otherwise each skin window that contains the
  // target gets it as coming from a child, until one handles it.
  std::vector<WindowImplBase*> windows = SkinWindows();  // a handler may close a window
  for (WindowImplBase* window : windows) {
    if (window->GetHWND() == message.window) return window->PreTranslate(message, false);
  }
  for (WindowImplBase* window : windows) {
    if (window->GetHWND() && IsChild(window->GetHWND(), message.window) &&
        window->PreTranslate(message, true)) {
      return true;
    }
  }
  return false;
}

bool WindowImplBase::PreTranslate(const Message& message, bool fromChild) {
  // From the window itself: Return and Escape go to MessageFilter, Alt+key (WM_SYSCHAR) goes to
  // the shortcuts, and Tab moves the focus, backwards while Shift is held.
  bool isTab = message.message == WM_KEYDOWN && message.wParam == VK_TAB;
  // A child window (a native edit box) leaves only Tab to the skin: it moves to the next control.
  if (fromChild && !isTab) return false;
  if (!fromChild) {
    bool handled = false;
    MessageFilter(message.message, message.wParam, message.lParam, handled);
    if (handled) return true;
    if (message.message == WM_SYSCHAR) return ActivateShortcut(static_cast<wchar_t>(message.wParam));
  }
  if (!isTab) return false;
  MoveFocusByTab(!IsKeyDown(VK_SHIFT));
  return true;
}

void WindowImplBase::MoveFocusByTab(bool forward) {
  CControlUI* root = host_.GetRoot();
  if (!root) return;
  std::vector<CControlUI*> stops;
  root->ForEach([&stops](CControlUI* control) {
    if (IsTabStop(control)) stops.push_back(control);
  });
  if (stops.empty()) return;
  // Stops follow ForEach order and wrap around. Example: with 3 stops, forward from index 2 gives
  // 0 and backward from 0 gives 2. With the focus on no stop, forward starts at the first stop and
  // backward at the last.
  auto current = std::find(stops.begin(), stops.end(), host_.GetFocus());
  size_t index = 0;
  if (current != stops.end()) {
    size_t at = static_cast<size_t>(current - stops.begin());
    index = forward ? (at + 1) % stops.size() : (at + stops.size() - 1) % stops.size();
  } else if (!forward) {
    index = stops.size() - 1;
  }
  host_.SetFocusControl(stops[index]);
}

bool WindowImplBase::ActivateShortcut(wchar_t key) {
  CControlUI* root = host_.GetRoot();
  // Controls with shortcut 0 have none. The first match in ForEach order wins, ignoring case; it
  // takes the focus and is activated if it is a button.
  if (!root || key == 0) return false;
  CControlUI* match = nullptr;
  root->ForEach([&match, key](CControlUI* control) {
    if (!match && control->GetShortcut() != 0 && SameKey(control->GetShortcut(), key) &&
        IsShownAndEnabled(control))
      match = control;
  });
  if (!match) return false;
  host_.SetFocusControl(match);
  if (auto* button = dynamic_cast<CButtonUI*>(match)) button->Activate();
  return true;
}

namespace testing {
// Installing a handler also resets both flags, so each test starts with no box open and no end
// requested. An empty handler brings back the real exit.
void SetSkinFailureExitHandler(std::function<void(int exitCode)> handler) {
  FailureExit& failure = Failure();
  std::lock_guard<std::mutex> lock(failure.mutex);
  failure.handler = std::move(handler);
  failure.boxOpen = false;
  failure.ended = false;
}
}  // namespace testing

}  // namespace skin
