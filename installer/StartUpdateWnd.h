// The start/upgrade/repair window, shown when the check found an earlier installation. One
// button, whose text and action follow the check result (CUIHelp.type):
//
//   type            label "text"        button "button"  click on "button"
//   CHECK_UPGRADE   "云电脑需要升级"     "升级"           Close(kResultAccepted): start-up goes on
//                                                        to the progress window
//   CHECK_START     "已安装最新版"       "立即启动"       NetLink.dat into the installation folder,
//                                                        start installPath + clientExe,
//                                                        Close(kResultDone): the run ends
//   CHECK_REPAIR    "霁峦云电脑修复"     "修复"           Close(kResultAccepted), as for 升级
//   any other       empty               empty            nothing
//
// The button carries two click handlers, the action first and then the position saver, so the
// rectangle start-up uses for the next window is the one this window had at the click.
// "closebtn" ends the window with kResultDone; keys close nothing.
#pragma once
#include <string>

#include "core/UIHelp.h"
#include "installer/InstallerWindow.h"

struct StartUpdateTexts {
  const wchar_t* text;
  const wchar_t* button;
};
// The two texts for a check result; both empty for a type without a form.
StartUpdateTexts StartUpdateTextsFor(_CHECKTYPE type);

class CStartUpdateWnd : public CInstallerWindow {
 public:
  CStartUpdateWnd() = default;
  ~CStartUpdateWnd() override = default;

  std::wstring_view WindowClassName() const override { return L"StartUpdateWndUI"; }
  void InitWindow() override;
  std::wstring SkinFile() const override { return L"StartUpdateWnd.xml"; }
  bool OnDefaultKey(platform::WParam key) override { return false; }

 private:
  // The click on "button", by the check result.
  void OnAction();
  // Places the channel file in the installation folder and starts the installed client.
  void StartInstalledClient();
};
