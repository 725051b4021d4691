#include "skin/Edit.h"

#include "skin/SkinHost.h"

namespace skin {

CEditUI::CEditUI() {
  bkColor_ = 0xFFFFFFFF;
  textPadding_ = {4, 3, 4, 3};
}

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

void CEditUI::PaintStatusImage(Painter& painter) {
  if (!enabled_ && DrawImage(painter, disabledImage_)) return;
  if (enabled_ && focused_ && DrawImage(painter, focusedImage_)) return;
  if (enabled_ && hot_ && DrawImage(painter, hotImage_)) return;
  DrawImage(painter, normalImage_);
}

void CEditUI::PaintText(Painter& painter) {
  if (!manager_) return;
  Rect rect = Deflate(pos_, textPadding_);
  if (text_.empty() || text_ == tipValue_) {
    DrawLabelText(painter, rect, tipValue_, tipValueColor_);
    return;
  }
  if (password_) {
    DrawLabelText(painter, rect, std::wstring(text_.size(), passwordChar_), LabelTextColor());
    return;
  }
  DrawLabelText(painter, rect, text_, LabelTextColor());
}

}  // namespace skin
