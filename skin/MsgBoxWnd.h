// CMsgBoxWnd: the skin's own message box. The window base shows it when a window's layout cannot
// be built ("加载资源文件失败" under the title "SkinUI", one button), and then ends the process
// with exit code 1; the box's result is not used.
//
// Its layout is the plain file "MsgBoxWnd.xml" of the folder "skin" (while an in-memory skin
// archive is installed, the entry of that name in the archive), with the controls "TextContent"
// (the message), "LabelTitle" (the title), "CtrlIcon" (the icon), "BtnOk" and "BtnCancel"; the
// icon is a slice of "MsgBoxIcon.png", a strip of three 32 x 32 icons (96 x 32). The installer's
// skin package has neither file, so in the installer the box cannot be built either: its
// creation then ends the process with exit code 1 at once, and no second box is tried.
//
// Results: 1 "BtnOk" (also Escape, and Return or Space on "BtnOk", which has the focus from the
// start), 2 "BtnCancel", 8 "closebtn", 0 closed by the system.
//
// Size: the client area is (text width + 130, at least 200) x (text height + 130), the text
// measured within 1000 x 1000 pixels; the box is then centred on its owner, and the icon drawn
// from y = (text height + 30) / 2 down 32 pixels.
#pragma once
#include <cstdint>
#include <string>

#include "skin/WindowImplBase.h"

namespace skin {

// Which buttons and icon the box shows.
enum MsgBoxType : int32_t {
  kMsgBoxOk = 0,           // one button, the middle icon
  kMsgBoxOkCancel = 1,     // "确定" and "取消", the left icon
  kMsgBoxYesNo = 4,        // "是" and "否", the right icon
};

// The geometry InitWindow gives the box for a message of textSize pixels.
struct MsgBoxGeometry {
  Size client;
  int iconTop = 0;  // the icon covers iconTop .. iconTop + 32
};
MsgBoxGeometry LayoutMsgBox(Size textSize);

class CMsgBoxWnd : public WindowImplBase {
 public:
  std::wstring_view WindowClassName() const override { return L"MsgBoxWnd"; }
  std::wstring SkinFolder() const override { return L"skin"; }
  std::wstring SkinFile() const override { return L"MsgBoxWnd.xml"; }
  void InitWindow() override;
  // "BtnOk" Close(IDOK), "BtnCancel" Close(IDCANCEL), then the base's standard buttons.
  void OnClick(SkinNotification& notification) override;

  std::wstring messageText = L"加载资源文件失败";
  std::wstring titleText = L"SkinUI";
  int32_t boxType = kMsgBoxOk;

 private:
  // The size the message needs within 1000 x 1000 pixels, in the text control's font.
  Size MeasureMessage(CControlUI* text, std::wstring_view message);
};

}  // namespace skin
