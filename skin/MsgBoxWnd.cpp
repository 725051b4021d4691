/*
 * Fills the message box's named controls from messageText and titleText, measures the message in
 * the text control's font, sizes the window from that measurement and centres it, then picks the
 * icon slice and the button texts by boxType. A click on either button closes the window with IDOK
 * or IDCANCEL before the base class handles it. Every control is looked up by name, and a missing
 * one is skipped rather than used.
 */
#include "skin/MsgBoxWnd.h"

#include <algorithm>

#include "platform/window/MessageBox.h"
#include "skin/Label.h"

namespace skin {
namespace {

constexpr int kMeasureLimit = 1000;

// Each "\r\n" becomes two, so a blank line shows between lines; a lone "\n" or "\r" is copied as
// it is. Example: "a\r\nb" gives "a\r\n\r\nb".
std::wstring DoubleLineBreaks(std::wstring_view text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, L"\r\n") == 0) {
      out += L"\r\n\r\n";
      // Skips the "\n" already copied with the pair.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The image string gives the slice of the icon strip and a 32 x 32 destination at x 0..32; for
// example, top 20 gives dest '0,20,32,52'.
std::wstring IconDescriptor(std::wstring_view source, int top) {
  return L"file='MsgBoxIcon.png' source='" + std::wstring(source) + L"' dest='0," +
         std::to_wstring(top) + L",32," + std::to_wstring(top + 32) + L"'";
}

void SetTextOf(CControlUI* control, std::wstring_view text) {
  if (control) control->SetText(text);
}

}  // namespace

MsgBoxGeometry LayoutMsgBox(Size textSize) {
  MsgBoxGeometry geometry;
  // Example: text 150 x 40 gives a client area of 280 x 170 and an icon top of 35; text 50 x 20
  // gives max(180, 200) = 200 x 150.
  geometry.client = {std::max(textSize.cx + 130, 200), textSize.cy + 130};
  geometry.iconTop = (textSize.cy + 30) / 2;
  return geometry;
}

// Asks the host for the label's font, or for font -1 when the control is no label; with no font
// the size is zero and the box gets its minimum size.
Size CMsgBoxWnd::MeasureMessage(CControlUI* text, std::wstring_view message) {
  auto* label = dynamic_cast<CLabelUI*>(text);
  const platform::Font* font = host_.GetFont(label ? label->GetFont() : -1);
  if (!font) return {};
  int width = 0;
  int lines = 0;
  size_t start = 0;
  // The test is <= so that a message ending in "\n" still counts an empty last line; "a\r\n\r\nb"
  // counts three lines.
  while (start <= message.size()) {
    size_t end = message.find(L'\n', start);
    std::wstring_view line = message.substr(start, end == std::wstring_view::npos ? end : end - start);
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    width = std::max(width, font->MeasureText(line));
    ++lines;
    if (end == std::wstring_view::npos) break;
    start = end + 1;
  }
  return {std::min(width, kMeasureLimit), std::min(lines * font->Height(), kMeasureLimit)};
}

void CMsgBoxWnd::InitWindow() {
  // The doubled text is both shown and measured, so the size matches what is drawn.
  std::wstring message = DoubleLineBreaks(messageText);
  CControlUI* text = FindControlByName(L"TextContent");
  SetTextOf(text, message);
  SetTextOf(FindControlByName(L"LabelTitle"), titleText);

  MsgBoxGeometry geometry = LayoutMsgBox(text ? MeasureMessage(text, message) : Size{});
  // The window is resized before it is centred, so centring uses the final size.
  ResizeClient(geometry.client.cx, geometry.client.cy);
  CenterOnOwner();

  CControlUI* icon = FindControlByName(L"CtrlIcon");
  CControlUI* ok = FindControlByName(L"BtnOk");
  CControlUI* cancel = FindControlByName(L"BtnCancel");
  auto setIcon = [icon, &geometry](std::wstring_view source) {
    if (icon) icon->SetBkImage(IconDescriptor(source, geometry.iconTop));
  };
  switch (boxType) {
    case kMsgBoxOk:
      setIcon(L"32,0,64,32");
      if (cancel) cancel->SetVisible(false);
      break;
    case kMsgBoxOkCancel:
      setIcon(L"0,0,32,32");
      if (cancel) cancel->SetVisible(true);
      SetTextOf(ok, L"确定");
      SetTextOf(cancel, L"取消");
      break;
    case kMsgBoxYesNo:
      setIcon(L"64,0,96,32");
      if (cancel) cancel->SetVisible(true);
      SetTextOf(ok, L"是");
      SetTextOf(cancel, L"否");
      break;
    // Any other boxType leaves the icon, buttons and texts as the layout gives them.
    default:
      break;
  }
}

void CMsgBoxWnd::OnClick(SkinNotification& notification) {
  // With no sender, the name is empty and neither button matches.
  const std::wstring& name = notification.sender ? notification.sender->GetName() : std::wstring();
  if (name == L"BtnOk") {
    Close(platform::IDOK);
  } else if (name == L"BtnCancel") {
    Close(platform::IDCANCEL);
  }
  // Runs even after Close, so the base's standard buttons are still handled.
  WindowImplBase::OnClick(notification);
}

}  // namespace skin
