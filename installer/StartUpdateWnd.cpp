/*
 * Fills the start/upgrade/repair window's label and button from the check result held in CUIHelp.
 * A click on the button becomes either a close code that start-up reads, or a start of the
 * installed client.
 */
#include "installer/StartUpdateWnd.h"

#include "core/InstallerConfig.h"
#include "platform/system/Shell.h"
#include "platform/window/WindowConstants.h"

StartUpdateTexts StartUpdateTextsFor(_CHECKTYPE type) {
  switch (type) {
    case CHECK_UPGRADE:
      return {L"云电脑需要升级", L"升级"};
    case CHECK_START:
      return {L"已安装最新版", L"立即启动"};
    case CHECK_REPAIR:
      return {L"霁峦云电脑修复", L"修复"};
    default:
      return {L"", L""};
  }
}

void CStartUpdateWnd::InitWindow() {
  ShowTitleImages();
  skin::CControlUI* button = BindClick(L"button", &CStartUpdateWnd::OnAction);
  BindClick(L"button", &CInstallerWindow::SaveWindowPosition);
  StartUpdateTexts texts = StartUpdateTextsFor(CUIHelp::Instance()->type);
  // An empty text marks a check result with no form. The label and button then keep whatever the
  // skin file gave them.
  if (*texts.text == 0) return;
  if (skin::CControlUI* label = FindControlByName(L"text")) label->SetText(texts.text);
  if (button) button->SetText(texts.button);
}

void CStartUpdateWnd::OnAction() {
  switch (CUIHelp::Instance()->type) {
    case CHECK_UPGRADE:
    case CHECK_REPAIR:
      Close(kResultAccepted);
      break;
    case CHECK_START:
      StartInstalledClient();
      Close(kResultDone);
      break;
    default:
      break;
  }
}

void CStartUpdateWnd::StartInstalledClient() {
  WriteNetLinkFile();  // a repair run started from the folder finds the channel file there
  const CUIHelp* state = CUIHelp::Instance();
  // The executable path is the installation folder and the client name joined as stored; no
  // separator is added here.
  platform::ShellExecute(L"open", state->installPath + state->clientExe, L"", L"",
                         platform::SW_SHOW);
}
