/*
 * Implements the skin host that owns one window's control tree and sits between that tree and the
 * native window. AttachDialog takes the root, names its controls and sets two flags. The next
 * Paint uses those flags to lay the tree out, send "windowinit" once, clear the area and let the
 * controls paint. Mouse, key, timer and native-command input arrive through the On* methods and
 * reach controls as events and listeners as notifications. The shared raw pointers (focus_,
 * hover_, capture_, tooltipControl_, timers_ and names_) only stay valid because ReapControl drops
 * a control from all of them before it goes away. Fonts are opened lazily and decoded images are
 * cached by name for the host's lifetime.
 */
#include "skin/SkinHost.h"

#include <algorithm>

#include "platform/system/Clock.h"
#include "platform/window/WindowTooltip.h"
#include "skin/Button.h"
#include "skin/ImageDescriptor.h"
#include "skin/SkinResources.h"

namespace skin {
namespace {

// The size check comes first so that substr never starts before the text; for example "logo.ico"
// ends with ".ico", but ".ico" is not tested against the shorter "ico".
bool EndsWith(std::wstring_view text, std::wstring_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Copies only the face and height of the system GUI font; bold, underline and italic stay false,
// and font stays null so GetFont opens it on first use.
FontInfo DefaultGuiFontInfo() {
  platform::FontDescription gui = platform::DefaultGuiFontDescription();
  FontInfo info;
  info.face = gui.face;
  info.size = gui.height;
  return info;
}

}  // namespace

CSkinHostUI::CSkinHostUI() : defaultFont_(DefaultGuiFontInfo()) {}

CSkinHostUI::~CSkinHostUI() {
  // Controls report to the host while they go away; it must still be whole.
  root_.reset();
  // The tooltip window exists only if OnMouseHover ever created one.
  if (tooltip_) platform::DestroyWindow(tooltip_);
}

// Stores the pointer without owning it; until this is called, GetClientSize falls back to the
// layout's size attribute and Invalidate does nothing.
void CSkinHostUI::Init(HostWindow* window) { window_ = window; }

// A null root is refused and leaves the current tree untouched; otherwise any earlier root is
// destroyed before the new one is adopted.
bool CSkinHostUI::AttachDialog(CControlUI* root) {
  if (!root) return false;
  if (root_) root_.reset();
  root_.reset(root);
  root->SetManager(this, nullptr, true);
  // NameControl uses try_emplace, so when two controls share a name, the one ForEach reaches first
  // keeps it.
  root->ForEach([this](CControlUI* control) { NameControl(control); });
  // needUpdate_ forces the next Layout even when the client size matches the last one, and
  // windowInitDue_ makes the next Paint send "windowinit".
  needUpdate_ = true;
  windowInitDue_ = true;
  Size client = GetClientSize();
  Invalidate({0, 0, client.cx, client.cy});
  return true;
}

// Before Init there is no window, so the size attribute from the layout stands in as the client
// size.
Size CSkinHostUI::GetClientSize() const { return window_ ? window_->GetClientSize() : initSize_; }

// Unknown names are ignored, and a value out of its range is dropped while the earlier setting is
// kept; for example shadowsize 25 leaves the size at its default of 0.
void CSkinHostUI::SetWindowAttribute(std::wstring_view name, std::wstring_view value) {
  auto inRange = [](int v, int low, int high) { return v >= low && v <= high; };
  if (name == L"size") {
    Size size = ParseSize(value);
    if (ExceedsPictureBound(size)) return;  // no window could ever be painted at that size
    initSize_ = size;
    // The window itself is resized only while no tree is attached; after AttachDialog the
    // attribute only records initSize_.
    if (window_ && !root_) window_->ResizeClient(initSize_.cx, initSize_.cy);
  } else if (name == L"caption") {
    caption_ = ParseRect(value);
  } else if (name == L"sizebox") {
    sizeBox_ = ParseRect(value);
  } else if (name == L"roundcorner") {
    roundCorner_ = ParseSize(value);
  } else if (name == L"mininfo") {
    minInfo_ = ParseSize(value);
  } else if (name == L"maxinfo") {
    maxInfo_ = ParseSize(value);
  } else if (name == L"showdirty") {
    showDirty_ = ParseBool(value);
  } else if (name == L"alpha") {
    alpha_ = ParseInteger(value);
  } else if (name == L"bktrans") {
    bkTrans_ = ParseBool(value);
  } else if (name == L"disabledfontcolor") {
    disabledFontColor_ = ParseColor(value);
  } else if (name == L"defaultfontcolor") {
    defaultFontColor_ = ParseColor(value);
  } else if (name == L"linkfontcolor") {
    linkFontColor_ = ParseColor(value);
  } else if (name == L"linkhoverfontcolor") {
    linkHoverFontColor_ = ParseColor(value);
  } else if (name == L"selectedcolor") {
    selectedColor_ = ParseColor(value);
  } else if (name == L"showshadow") {
    shadow_.show = ParseBool(value);
  } else if (name == L"shadowimage") {
    shadow_.image = value;
  } else if (name == L"shadowcorner") {
    Rect corner = ParseRect(value);
    // If any one inset is negative, the whole value is refused.
    if (corner.left >= 0 && corner.top >= 0 && corner.right >= 0 && corner.bottom >= 0) {
      shadow_.corner = corner;
    }
  } else if (name == L"shadowsize") {
    if (int v = ParseInteger(value); inRange(v, -20, 20)) shadow_.size = v;
  } else if (name == L"shadowsharpness") {
    if (int v = ParseInteger(value); inRange(v, 0, 20)) shadow_.sharpness = v;
  } else if (name == L"shadowdarkness") {
    if (int v = ParseInteger(value); inRange(v, 0, 255)) shadow_.darkness = v;
  } else if (name == L"shadowpositon") {
    // Both components must lie in -20..20; for example "5,30" is dropped entirely and not clamped.
    Size position = ParseSize(value);
    if (inRange(position.cx, -20, 20) && inRange(position.cy, -20, 20)) shadow_.position = position;
  } else if (name == L"shadowcolor") {
    shadow_.color = ParseColor(value);
  }
}

// The face is cut to 31 characters (substr keeps shorter faces whole); no font is opened here, and
// the return value is the new entry's index, the old count.
int CSkinHostUI::AddFont(std::wstring_view face, int size, bool bold, bool underline, bool italic) {
  FontInfo info;
  info.face = face.substr(0, 31);
  info.size = size;
  info.bold = bold;
  info.underline = underline;
  info.italic = italic;
  fonts_.push_back(std::move(info));
  return GetFontCount() - 1;
}

void CSkinHostUI::SetDefaultFont(std::wstring_view face, int size, bool bold, bool underline,
                                 bool italic) {
  // Resetting to FontInfo{} also discards any font already opened for the old default, so the next
  // GetFont opens one that matches the new description.
  defaultFont_ = FontInfo{};
  defaultFont_.face = face.substr(0, 31);
  defaultFont_.size = size;
  defaultFont_.bold = bold;
  defaultFont_.underline = underline;
  defaultFont_.italic = italic;
}

const FontInfo* CSkinHostUI::GetFontInfo(int index) const {
  if (index < 0 || index >= GetFontCount()) return nullptr;
  return &fonts_[static_cast<size_t>(index)];
}

// Fields the FontInfo does not set (weight, and the face when it is empty) keep the system GUI
// font's values.
std::unique_ptr<platform::Font> CSkinHostUI::MakeFont(const FontInfo& info) const {
  platform::FontDescription description = platform::DefaultGuiFontDescription();
  if (!info.face.empty()) description.face = info.face;
  description.height = info.size;
  if (info.bold) description.weight += 700;
  description.italic = info.italic;
  description.underline = info.underline;
  return platform::Font::Create(description);
}

const platform::Font* CSkinHostUI::GetFont(int index) const {
  // Fonts are opened on first use: a layout may declare fonts that nothing draws with.
  const FontInfo& info = index >= 0 && index < GetFontCount() ? fonts_[static_cast<size_t>(index)]
                                                              : defaultFont_;
  // The opened font is stored in the entry itself, so later calls with the same index return the
  // same object.
  if (!info.font) const_cast<FontInfo&>(info).font = MakeFont(info);
  return info.font.get();
}

const Image* CSkinHostUI::GetImage(std::wstring_view name) { return GetImageEx(name, {}, 0); }

// The cache key is the name alone: resType and mask only matter on the first load of a name, and
// later calls get that cached image whatever they pass.
const Image* CSkinHostUI::GetImageEx(std::wstring_view name, std::wstring_view resType,
                                     uint32_t mask) {
  if (name.empty()) return nullptr;
  if (auto it = images_.find(name); it != images_.end()) return it->second.get();
  std::optional<Image> decoded;
  // An .ico name is read as a file, from an absolute path or from the resource folder, and
  // bypasses any archive; if that fails, the general loader below is tried.
  if (EndsWith(name, L".ico")) {
    std::wstring path = IsAbsolutePath(name) ? std::wstring(name)
                                             : SkinResources::GetResourcePath() + std::wstring(name);
    if (auto bytes = ReadWholeFile(path)) decoded = DecodeIcon(bytes->data(), bytes->size());
  }
  if (!decoded) {
    if (auto bytes = LoadSkinBytes(name, resType)) decoded = DecodeImage(bytes->data(), bytes->size(), mask);
  }
  // A failed load is not cached, so every call for that name tries to load it again.
  if (!decoded) return nullptr;
  auto image = std::make_unique<Image>(std::move(*decoded));
  const Image* result = image.get();
  // Images are held by unique_ptr, so the pointer returned stays valid when later inserts
  // rebalance the map.
  images_.emplace(std::wstring(name), std::move(image));
  return result;
}

const Image* CSkinHostUI::AddImage(std::wstring_view name, std::wstring_view resType, uint32_t mask) {
  return GetImageEx(name, resType, mask);
}

bool CSkinHostUI::DrawImage(Painter& painter, const Rect& control, std::wstring_view descriptor,
                            std::wstring_view modify) {
  // Items skipped because they name no file or would not be seen leave the result true; only an
  // image that fails to load makes it false.
  bool drawn = true;
  for (const ImageDrawItem& item : ParseImageDescriptor(descriptor, modify)) {
    if (item.file.empty()) continue;
    Rect dest = control;
    if (item.hasDest) {
      // dest is relative to the control's top-left and is clipped only on the right and bottom;
      // for example control {10,10,110,60} with dest {0,0,200,20} gives {10,10,110,30}.
      dest = Offset(item.dest, control.left, control.top);
      dest.right = std::min(dest.right, control.right);
      dest.bottom = std::min(dest.bottom, control.bottom);
    }
    // Images are decoded only once some part of them is to be seen.
    if (dest.IsEmpty() || Intersect(dest, painter.Clip()).IsEmpty()) continue;
    const Image* image = GetImageEx(item.file, item.resType, item.mask);
    if (!image) {
      drawn = false;
      continue;
    }
    // With no source given, the whole image is used; a given source is clipped to the image, so
    // {0,0,100,100} on a 64x32 image becomes {0,0,64,32}.
    Rect source{0, 0, image->width, image->height};
    if (item.hasSource) {
      source = item.source;
      source.right = std::min(source.right, image->width);
      source.bottom = std::min(source.bottom, image->height);
    }
    painter.DrawImage(*image, dest, source, item.corner, item.fade, item.hole, item.xtiled,
                      item.ytiled);
  }
  return drawn;
}

void CSkinHostUI::AddDefaultAttributeList(std::wstring_view tag, std::wstring_view list) {
  // A later list for the same tag replaces the earlier one.
  defaultAttributes_[std::wstring(tag)] = list;
}

const std::wstring* CSkinHostUI::GetDefaultAttributeList(std::wstring_view tag) const {
  auto it = defaultAttributes_.find(tag);
  return it == defaultAttributes_.end() ? nullptr : &it->second;
}

CControlUI* CSkinHostUI::FindControlByName(std::wstring_view name) const {
  // The lookup is an exact, case-sensitive match against the names NameControl recorded.
  auto it = names_.find(name);
  return it == names_.end() ? nullptr : it->second;
}

CControlUI* CSkinHostUI::FindControlAt(Point pt) const {
  return root_ ? root_->FindControlAt(pt) : nullptr;
}

void CSkinHostUI::NameControl(CControlUI* control) {
  // Any entry this control already holds is removed first, so a rename drops the old name; the new
  // name is not recorded if another control holds it.
  std::erase_if(names_, [control](const auto& entry) { return entry.second == control; });
  if (!control->GetName().empty()) names_.try_emplace(control->GetName(), control);
}

// Clears every pointer the host keeps to the control, so that no later event, tooltip or timer
// reaches it.
void CSkinHostUI::ReapControl(CControlUI* control) {
  std::erase_if(names_, [control](const auto& entry) { return entry.second == control; });
  if (focus_ == control) focus_ = nullptr;
  if (hover_ == control) hover_ = nullptr;
  if (capture_ == control) capture_ = nullptr;
  if (tooltipControl_ == control) HideToolTip();
  KillTimers(control);
}

void CSkinHostUI::Invalidate(const Rect& rect) {
  if (window_) window_->InvalidateRect(rect);
}

// Nothing is placed unless a change was flagged or the client size differs from the last layout;
// for example a resize from 400x300 to 500x300 places the tree again.
void CSkinHostUI::Layout() {
  if (!root_) return;
  Size client = GetClientSize();
  if (!needUpdate_ && client == lastLayoutSize_) return;
  needUpdate_ = false;
  lastLayoutSize_ = client;
  root_->Place({0, 0, client.cx, client.cy});
}

void CSkinHostUI::Paint(Picture& picture, const Rect& area) {
  Layout();
  // The notification goes out after the first layout so that its handlers see placed controls, and
  // the layout runs again because those handlers may change the tree.
  if (windowInitDue_ && root_) {
    windowInitDue_ = false;
    SendNotification(root_.get(), L"windowinit");
    Layout();
  }
  // The area is clipped to the picture, so the row fill below never writes outside the pixel
  // buffer.
  Rect clip = Intersect(area, Rect{0, 0, picture.width, picture.height});
  if (clip.IsEmpty() || !root_) return;
  // An animation that takes its own size while it paints changes the layout: paint once more.
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = clip.top; y < clip.bottom; ++y) {
      auto row = picture.pixels.begin() + static_cast<ptrdiff_t>(y) * picture.width;
      // Cleared pixels are 0, fully transparent, so each pass starts from an empty area.
      std::fill(row + clip.left, row + clip.right, 0u);
    }
    Painter painter(picture, clip);
    root_->DoPaint(painter);
    // After the second pass a flagged change is still laid out, but it is only painted by the next
    // Paint.
    if (!needUpdate_) return;
    Layout();
  }
}

void CSkinHostUI::AddNotifier(INotifyUI* listener) {
  // A listener already registered is not added twice, and listeners are called in the order they
  // registered.
  if (std::find(notifiers_.begin(), notifiers_.end(), listener) == notifiers_.end()) {
    notifiers_.push_back(listener);
  }
}

void CSkinHostUI::RemoveNotifier(INotifyUI* listener) { std::erase(notifiers_, listener); }

void CSkinHostUI::SendNotification(CControlUI* sender, std::wstring_view type, uintptr_t wParam,
                                   intptr_t lParam) {
  SkinNotification notification;
  notification.type = type;
  notification.sender = sender;
  notification.wParam = wParam;
  notification.lParam = lParam;
  SendNotification(notification);
}

void CSkinHostUI::SendNotification(SkinNotification& notification) {
  // The timestamp and mouse position are always overwritten here, whatever the caller set.
  notification.timestamp = static_cast<uint64_t>(platform::NowMilliseconds());
  notification.mouse = mousePos_;
  // The sender's own handlers run before any registered listener.
  if (notification.sender) notification.sender->notifyEvents.Invoke(notification);
  std::vector<INotifyUI*> listeners = notifiers_;  // a listener may unregister itself
  for (INotifyUI* listener : listeners) listener->Notify(notification);
}

void CSkinHostUI::DispatchEvent(CControlUI* control, SkinEventType type, Point pt, uintptr_t wParam) {
  if (!control) return;
  SkinEvent event;
  event.type = type;
  event.pt = pt;
  event.wParam = wParam;
  control->DoEvent(event);
}

// The old hover control gets MouseLeave before the new one gets MouseEnter, and while a control
// holds capture it receives the MouseMove even when the pointer is elsewhere.
void CSkinHostUI::OnMouseMove(Point pt) {
  mousePos_ = pt;
  CControlUI* target = FindControlAt(pt);
  if (target != hover_) {
    CControlUI* previous = hover_;
    hover_ = target;
    HideToolTip();
    DispatchEvent(previous, SkinEventType::MouseLeave, pt);
    DispatchEvent(target, SkinEventType::MouseEnter, pt);
  }
  DispatchEvent(capture_ ? capture_ : target, SkinEventType::MouseMove, pt);
  platform::WindowHandle native = window_ ? window_->GetNativeWindow() : nullptr;
  // Hover tracking is requested only while no tooltip shows; OnMouseHover sets tooltipControl_,
  // which ends these requests until HideToolTip clears it.
  if (native && target && !target->GetToolTip().empty() && !tooltipControl_)
    platform::TrackMouseEvent(native, platform::TME_HOVER);
}

void CSkinHostUI::OnMouseLeave() {
  HideToolTip();
  CControlUI* previous = hover_;
  hover_ = nullptr;
  DispatchEvent(previous, SkinEventType::MouseLeave, mousePos_);
}

void CSkinHostUI::OnLButtonDown(Point pt) {
  mousePos_ = pt;
  HideToolTip();
  CControlUI* target = FindControlAt(pt);
  if (!target) return;
  // A disabled control does not take focus but still gets capture and ButtonDown; a press on no
  // control leaves focus and capture unchanged.
  if (target->IsEnabled()) SetFocusControl(target);
  capture_ = target;
  DispatchEvent(target, SkinEventType::ButtonDown, pt);
}

void CSkinHostUI::OnLButtonUp(Point pt) {
  mousePos_ = pt;
  CControlUI* captured = capture_;
  // Capture is released before ButtonUp is dispatched; with no captured control nothing is
  // dispatched.
  capture_ = nullptr;
  DispatchEvent(captured, SkinEventType::ButtonUp, pt);
}

void CSkinHostUI::OnKeyDown(uintptr_t key) {
  // Keys go only to the focused control, and the event's point is the last mouse position.
  DispatchEvent(focus_, SkinEventType::KeyDown, mousePos_, key);
}

void CSkinHostUI::SetFocusControl(CControlUI* control) {
  if (control == focus_) return;
  if (CControlUI* previous = focus_) {
    // focus_ is cleared before KillFocus is dispatched, so the losing control's handlers already
    // see no focus; passing null just removes focus.
    focus_ = nullptr;
    DispatchEvent(previous, SkinEventType::KillFocus, mousePos_);
    SendNotification(previous, L"killfocus");
  }
  focus_ = control;
  if (!control) return;
  DispatchEvent(control, SkinEventType::SetFocus, mousePos_);
  SendNotification(control, L"setfocus");
}

CursorKind CSkinHostUI::GetCursorAt(Point pt) const {
  CControlUI* control = FindControlAt(pt);
  return control ? control->GetCursor() : CursorKind::Arrow;
}

bool CSkinHostUI::SetTimer(CControlUI* control, uint32_t id, uint32_t milliseconds) {
  if (!window_ || !control) return false;
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& timer) {
    return timer.control == control && timer.id == id;
  });
  // Each (control, id) pair keeps one window timer id, so setting it again reuses that id and the
  // window replaces the interval; new ids count up from 0x1000, and one is used up even when the
  // window refuses the timer.
  uint32_t windowId = it != timers_.end() ? it->windowId : nextTimerId_++;
  if (!window_->SetTimer(windowId, milliseconds)) return false;
  if (it == timers_.end()) timers_.push_back({control, id, windowId});
  return true;
}

void CSkinHostUI::KillTimer(CControlUI* control, uint32_t id) {
  auto it = std::find_if(timers_.begin(), timers_.end(), [&](const Timer& timer) {
    return timer.control == control && timer.id == id;
  });
  // Killing a timer that is not registered does nothing.
  if (it == timers_.end()) return;
  if (window_) window_->KillTimer(it->windowId);
  timers_.erase(it);
}

void CSkinHostUI::KillTimers(CControlUI* control) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->control != control) {
      ++it;
      continue;
    }
    if (window_) window_->KillTimer(it->windowId);
    it = timers_.erase(it);
  }
}

bool CSkinHostUI::OnTimer(uint32_t windowTimerId) {
  auto it = std::find_if(timers_.begin(), timers_.end(),
                         [&](const Timer& timer) { return timer.windowId == windowTimerId; });
  if (it == timers_.end()) return false;
  // The control and id are copied out because the handler may kill timers, which erases entries
  // and invalidates the iterator.
  CControlUI* control = it->control;
  uint32_t id = it->id;
  SkinEvent event;
  event.type = SkinEventType::Timer;
  event.pt = mousePos_;
  event.wParam = id;
  control->DoEvent(event);
  // The notification goes out only when the control's handler did not consume the event.
  if (!event.consumed) SendNotification(control, L"timer", id);
  return true;
}

void CSkinHostUI::SetNativeChildHandler(platform::WindowHandle child, NativeCommandHandler handler) {
  // An empty handler removes the child's entry.
  if (handler) nativeChildren_[child] = std::move(handler);
  else nativeChildren_.erase(child);
}

bool CSkinHostUI::OnNativeCommand(uintptr_t wParam, intptr_t lParam) {
  auto it = nativeChildren_.find(reinterpret_cast<platform::WindowHandle>(lParam));
  if (it == nativeChildren_.end()) return false;
  NativeCommandHandler handler = it->second;  // the handler may unregister itself
  // The notification code is the high word of wParam; lParam, used above, is the child's window
  // handle.
  handler(platform::HighWord(wParam));
  return true;
}

void CSkinHostUI::OnMouseHover(Point pt) {
  platform::WindowHandle native = window_ ? window_->GetNativeWindow() : nullptr;
  CControlUI* control = FindControlAt(pt);
  if (!native || !control || control->GetToolTip().empty()) return;
  // The tooltip window is created on first use, and again if the native window has since been
  // destroyed.
  if (!tooltip_ || !platform::IsWindow(tooltip_)) tooltip_ = platform::CreateTooltipWindow(native);
  Point screen = pt;
  platform::ClientToScreen(native, screen);
  // tooltipControl_ is set only when the tooltip actually showed, and HideToolTip relies on that
  // to know there is something to hide.
  if (platform::ShowTooltip(tooltip_, control->GetToolTip(), screen)) tooltipControl_ = control;
}

void CSkinHostUI::HideToolTip() {
  if (!tooltipControl_) return;
  tooltipControl_ = nullptr;
  platform::HideTooltip(tooltip_);
}

void CSkinHostUI::AddOptionGroup(std::wstring_view group, COptionUI* option) {
  // operator[] creates the group on first use, and an option already in the group is not added
  // again.
  auto& members = optionGroups_[std::wstring(group)];
  if (std::find(members.begin(), members.end(), option) == members.end()) members.push_back(option);
}

void CSkinHostUI::RemoveOptionGroup(std::wstring_view group, COptionUI* option) {
  auto it = optionGroups_.find(group);
  if (it == optionGroups_.end()) return;
  std::erase(it->second, option);
  // An emptied group is removed, so GetOptionGroup then returns nullptr for it.
  if (it->second.empty()) optionGroups_.erase(it);
}

const std::vector<COptionUI*>* CSkinHostUI::GetOptionGroup(std::wstring_view group) const {
  auto it = optionGroups_.find(group);
  return it == optionGroups_.end() ? nullptr : &it->second;
}

}  // namespace skin
