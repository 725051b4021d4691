/*
 * Implements a text field that paints its own text like a label and hands typing to a native edit
 * box that exists only while it holds focus. OpenBox creates the box over BoxRect, registers
 * OnBoxCommand with the host and copies the settings in through FillBox. CloseBox copies the typed
 * text back into text_, unregisters the box and destroys it. box_ is the state every path checks,
 * and boxFilling_ marks changes the edit makes itself, so that EN_CHANGE does not report them as
 * typing.
 */
#include "skin/Edit.h"

#include <utility>

#include "platform/window/WindowEdit.h"
#include "skin/SkinHost.h"

namespace skin {

// Runs after CLabelUI's constructor, so these values replace whatever the label set.
CEditUI::CEditUI() {
  bkColor_ = 0xFFFFFFFF;
  textPadding_ = {4, 3, 4, 3};
}

CEditUI::~CEditUI() {
  // The window around the host may be half gone already: only the box itself goes.
  if (!box_) return;
  // The handler captures this, so it is unregistered before the object goes; a late WM_COMMAND
  // from the box then reaches nothing.
  if (manager_) manager_->SetNativeChildHandler(box_, nullptr);
  // std::exchange clears box_ and hands the old handle to DestroyWindow in one step.
  platform::DestroyWindow(std::exchange(box_, nullptr));
}

// Names the edit does not know go to CLabelUI and return at once, so only the edit's own
// attributes reach the Invalidate below. An empty passwordchar is stored as '\0', and a longer one
// keeps only its first character.
void CEditUI::SetAttribute(std::wstring_view name, std::wstring_view value) {
  if (name == L"nativebkcolor") nativeBkColor_ = ParseColor(value);
  else if (name == L"nativetextcolor") nativeTextColor_ = ParseColor(value);
  else if (name == L"maxchar") maxChar_ = ParseInteger(value);
  else if (name == L"readonly") readOnly_ = ParseBool(value);
  else if (name == L"numberonly") numberOnly_ = ParseBool(value);
  else if (name == L"password") password_ = ParseBool(value);
  else if (name == L"passwordchar") passwordChar_ = value.empty() ? L'\0' : value[0];
  else if (name == L"normalimage") normalImage_ = value;
  else if (name == L"hotimage") hotImage_ = value;
  else if (name == L"focusedimage") focusedImage_ = value;
  else if (name == L"disabledimage") disabledImage_ = value;
  else if (name == L"tipvalue") tipValue_ = value;
  else if (name == L"tipvaluecolor") tipValueColor_ = ParseColor(value);
  else return CLabelUI::SetAttribute(name, value);
  Invalidate();
}

void CEditUI::DoEvent(SkinEvent& event) {
  switch (event.type) {
    // The base runs first, and the box opens only for an enabled edit.
    case SkinEventType::SetFocus:
      CLabelUI::DoEvent(event);
      if (enabled_) OpenBox();
      return;
    // The box closes before the base sees the event, so text_ already holds the typed text by
    // then.
    case SkinEventType::KillFocus:
      CloseBox();
      CLabelUI::DoEvent(event);
      return;
    case SkinEventType::ButtonDown:
      // Reopens a box that closed on EN_KILLFOCUS while the skin focus stayed on the edit;
      // EM_SETSEL 0,-1 then selects the whole text.
      if (enabled_ && focused_ && !box_) OpenBox();
      if (box_) platform::SendMessage(box_, platform::EM_SETSEL, 0, -1);
      CLabelUI::DoEvent(event);
      return;
    case SkinEventType::MouseEnter:
      hot_ = true;
      Invalidate();
      return;
    case SkinEventType::MouseLeave:
      hot_ = false;
      Invalidate();
      return;
    default:
      CLabelUI::DoEvent(event);
  }
}

// States are tried from most to least specific, and each falls back to the next when its image is
// not drawn.
void CEditUI::PaintStatusImage(Painter& painter) {
  if (!enabled_ && DrawImage(painter, disabledImage_)) return;
  if (enabled_ && focused_ && DrawImage(painter, focusedImage_)) return;
  if (enabled_ && hot_ && DrawImage(painter, hotImage_)) return;
  DrawImage(painter, normalImage_);
}

void CEditUI::PaintText(Painter& painter) {
  if (!manager_) return;
  Rect rect = Deflate(pos_, textPadding_);
  // The tip shows for an empty text and also when the text equals the tip itself.
  if (text_.empty() || text_ == tipValue_) {
    DrawLabelText(painter, rect, tipValue_, tipValueColor_);
    return;
  }
  if (password_) {
    // The text is masked one character per character, so "abc" paints as three passwordChar_.
    DrawLabelText(painter, rect, std::wstring(text_.size(), passwordChar_), LabelTextColor());
    return;
  }
  DrawLabelText(painter, rect, text_, LabelTextColor());
}

void CEditUI::SetText(std::wstring_view text) {
  CLabelUI::SetText(text);
  // Nothing is written when the box already holds this text. boxFilling_ keeps the box's EN_CHANGE
  // from sending "textchanged" for a text set from code.
  if (!box_ || platform::GetEditText(box_) == text_) return;
  boxFilling_ = true;
  platform::SetWindowText(box_, text_);
  boxFilling_ = false;
}

void CEditUI::SetVisible(bool visible) {
  // The box closes before hiding, so the text is copied back and no native box is left over a
  // hidden control.
  if (!visible) CloseBox();
  CLabelUI::SetVisible(visible);
}

void CEditUI::SetEnabled(bool enabled) {
  // The box closes before disabling, which copies the text back just as hiding does.
  if (!enabled) CloseBox();
  CLabelUI::SetEnabled(enabled);
}

void CEditUI::Place(const Rect& rect) {
  CLabelUI::Place(rect);
  // An open box follows the edit to its new BoxRect.
  if (!box_) return;
  Rect box = BoxRect();
  platform::MoveWindow(box_, box.left, box.top, box.Width(), box.Height(), true);
}

// --- The native box ---------------------------------------------------------------------------

Rect CEditUI::BoxRect() const {
  Rect rect = Deflate(pos_, textPadding_);
  const platform::Font* font = manager_ ? manager_->GetFont(font_) : nullptr;
  // With no font, or a font at least as tall as the padded rectangle, the box fills that whole
  // rectangle.
  if (!font || font->Height() >= rect.Height()) return rect;
  // This centres a box of font height: for top 10, height 30 and font 14, top = 10 + 8 = 18, so
  // the box spans 18 to 32.
  int top = rect.top + (rect.Height() - font->Height()) / 2;
  return {rect.left, top, rect.right, top + font->Height()};
}

void CEditUI::OpenBox() {
  HostWindow* window = manager_ ? manager_->GetWindow() : nullptr;
  platform::WindowHandle parent = window ? window->GetNativeWindow() : nullptr;
  // Nothing opens for an existing box, a host with no native window (off screen) or a failed class
  // registration.
  if (box_ || !parent || !platform::RegisterEditClass()) return;
  uint32_t style = platform::WS_CHILD | platform::ES_AUTOHSCROLL;
  if (password_) style |= platform::ES_PASSWORD;
  if (numberOnly_) style |= platform::ES_NUMBER;
  Rect rect = BoxRect();
  // Created without a title: a password must never pass through a window title.
  box_ = platform::CreateWindowEx(0, platform::kEditClassName, L"", style, rect.left, rect.top, rect.Width(),
                                  rect.Height(), parent, nullptr);
  if (!box_) return;
  // The lambda captures this; CloseBox and the destructor unregister it.
  manager_->SetNativeChildHandler(box_, [this](uint32_t code) { OnBoxCommand(code); });
  // The box is filled before it is shown, so it first appears with the edit's font, text and
  // colours.
  FillBox();
  platform::ShowWindow(box_, platform::SW_SHOWNOACTIVATE);
  platform::SetFocus(box_);
}

void CEditUI::FillBox() {
  using namespace platform;
  // SetWindowText below triggers EN_CHANGE, which boxFilling_ keeps from counting as typing.
  boxFilling_ = true;
  if (const Font* font = manager_->GetFont(font_)) SendMessage(box_, WM_SETFONT, reinterpret_cast<WParam>(&font->Description()), 0);
  // A negative maxChar_ is sent as 0.
  SendMessage(box_, EM_LIMITTEXT, static_cast<WParam>(std::max(maxChar_, 0)), 0);
  if (password_ && passwordChar_ != L'\0') SendMessage(box_, EM_SETPASSWORDCHAR, passwordChar_, 0);
  SetWindowText(box_, text_);
  // Clears the modified flag so the filled text is not taken as an edit.
  SendMessage(box_, EM_SETMODIFY, 0, 0);
  SendMessage(box_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  EnableWindow(box_, enabled_);
  SendMessage(box_, EM_SETREADONLY, readOnly_ ? 1 : 0, 0);
  // A nativeTextColor_ of 0 counts as unset and falls back to the label's colour; for
  // nativeBkColor_, 0xFFFFFFFF is the unset value.
  SendMessage(box_, EM_SETTEXTCOLOR, 0, static_cast<LParam>(nativeTextColor_ != 0 ? nativeTextColor_ : LabelTextColor()));
  if (nativeBkColor_ != 0xFFFFFFFF) SendMessage(box_, EM_SETBKCOLOR, 0, static_cast<LParam>(nativeBkColor_));
  boxFilling_ = false;
}

void CEditUI::CloseBox() {
  if (!box_) return;
  platform::WindowHandle box = box_;
  // box_ is cleared first, so a CloseBox or EN_CHANGE re-entered during the focus change or
  // destruction sees no box and returns.
  box_ = nullptr;
  // When the box is already gone (for example with its parent), text_ keeps its last value.
  if (platform::IsWindow(box)) text_ = platform::GetEditText(box);
  if (manager_) {
    // Unregistered before SetFocus and DestroyWindow, so the EN_KILLFOCUS these cause does not
    // come back to this edit.
    manager_->SetNativeChildHandler(box, nullptr);
    // The keys go back to the skin window rather than to no window at all.
    HostWindow* window = manager_->GetWindow();
    if (window && platform::GetFocus() == box) platform::SetFocus(window->GetNativeWindow());
  }
  platform::DestroyWindow(box);
  Invalidate();
}

void CEditUI::OnBoxCommand(uint32_t code) {
  switch (code) {
    case platform::EN_CHANGE:
      // The text is copied straight into text_ rather than through SetText, so it is not written
      // back into the box.
      if (boxFilling_ || !box_) return;
      text_ = platform::GetEditText(box_);
      manager_->SendNotification(this, L"textchanged");
      return;
    case platform::EN_RETURN:
      manager_->SendNotification(this, L"return");
      return;
    case platform::EN_KILLFOCUS:
      // Only the box closes; the edit keeps the skin focus, and a ButtonDown reopens the box.
      CloseBox();
      return;
    default:
      return;
  }
}

}  // namespace skin
