/*
 * Drives the install options window. InitWindow binds the buttons, hides the folder row and starts
 * pathThread, which works out the proposed folder away from the UI thread and sends it back as a
 * posted task. Expand and collapse resize the window downward from its top-left corner, show or
 * hide the folder row, and move the agreement box and link between two fixed rectangles.
 * Confirming checks the edit text against the folder rules and either shows the first problem or
 * stores the folder in CUIHelp and closes with kResultAccepted.
 */
#include "installer/InstallWnd.h"

#include "core/UIHelp.h"
#include "platform/window/MessageBox.h"
#include "platform/system/Shell.h"
#include "skin/Button.h"
#include "skin/Edit.h"
#include "skin/Label.h"
#include "support/TextHelpers.h"

namespace {

constexpr wchar_t kBrowseTitle[] = L"选择云电脑安装目录";

// The expanded rectangles sit 78 pixels lower (471 - 393) than the collapsed ones, the same as the
// height difference 500 - 422, so the agreement row keeps its distance from the bottom edge.
constexpr skin::Rect kOptionCollapsed{26, 393, 42, 409};
constexpr skin::Rect kProtocolCollapsed{48, 390, 148, 410};
constexpr skin::Rect kOptionExpanded{26, 471, 42, 487};
constexpr skin::Rect kProtocolExpanded{48, 468, 148, 488};

// dynamic_cast yields null both for a null control and for one that is not a label, so either case
// is left untouched.
void SetWhiteText(skin::CControlUI* control) {
  if (auto* label = dynamic_cast<skin::CLabelUI*>(control)) {
    label->SetTextColor(kWhiteText);
    label->Invalidate();
  }
}

void SetShown(skin::CControlUI* control, bool shown) {
  if (control) control->SetVisible(shown);
}

}  // namespace

CInstallWnd::~CInstallWnd() {
  // Joined in the final message; a window that never got that far must not end the process.
  if (pathThread.joinable()) pathThread.join();
}

void CInstallWnd::OnFinalMessage(platform::WindowHandle window) {
  if (pathThread.joinable()) pathThread.join();
}

void CInstallWnd::InitWindow() {
  BindClick(L"install", &CInstallWnd::OnConfirm);
  // A second handler on the same control, so the rectangle is saved on every click, whether or not
  // the folder check passes.
  BindClick(L"install", &CInstallerWindow::SaveWindowPosition);
  if (auto* expand = BindClick(L"expand", &CInstallWnd::OnExpand)) {
    expand->SetVisible(true);
    SetWhiteText(expand);
  }
  if (auto* reduce = BindClick(L"reduce", &CInstallWnd::OnCollapse)) reduce->SetVisible(false);
  if (auto* browse = BindClick(L"path_btn", &CInstallWnd::OnBrowse)) browse->SetVisible(false);
  if (auto* edit = FindControlByName(L"path_edit")) {
    edit->SetVisible(false);
    SetWhiteText(edit);
  }
  BindClick(L"protocol", &CInstallWnd::OnAgreement);
  BindNotification(L"option", L"selectchanged", &CInstallWnd::OnAgreementTicked);
  // Started last, after the folder row is set up, so the task it posts finds "path_edit" in place.
  pathThread = std::thread(&CInstallWnd::ProposeFolder, this);
}

void CInstallWnd::ProposeFolder() {
  // The name travels with the folder to the UI thread. Until it arrives, folderName is empty, and
  // OnBrowse falls back to the default name.
  std::wstring name = ConfiguredFolderName();
  std::wstring folder = DefaultInstallFolder(name);
  // Both strings are captured by value because the locals end when this method returns, before the
  // task runs.
  PostUITask(
      [name, folder](skin::CWindowWnd* window) {
        static_cast<CInstallWnd*>(window)->TakeProposal(name, folder);
        return true;
      },
      "SetDefaultPath");
}

void CInstallWnd::TakeProposal(const std::wstring& name, const std::wstring& folder) {
  folderName = name;
  auto* edit = FindControlByName(L"path_edit");
  // Only an empty field is filled, so a folder the user typed or browsed to before the proposal
  // arrived wins.
  if (edit && edit->GetText().empty()) edit->SetText(folder);
}

void CInstallWnd::OnConfirm() {
  auto* edit = FindControlByName(L"path_edit");
  // A missing edit control gives empty text, which the check reports as Empty.
  const std::wstring text = edit ? edit->GetText() : std::wstring();
  InstallPathProblem problem = CheckInstallPath(text);
  if (problem != InstallPathProblem::None) {
    uint32_t style = platform::MB_ICONERROR;
    platform::MessageBox(nullptr, InstallPathMessage(problem), kErrorBoxCaption, style);
    // The window stays open so the user can correct the folder.
    return;
  }
  // For example, "D:\Program Files\abc" is stored as "D:\Program Files\abc\"; a text already
  // ending in "\" or "/" is stored unchanged.
  CUIHelp::Instance()->installPath = WithTrailingSeparator(text);
  Close(kResultAccepted);
}

void CInstallWnd::ResizeKeepingCorner(int32_t height) {
  platform::Rect rect;
  // Left and top come from the current rectangle and the width is always 600, so only the bottom
  // edge moves.
  platform::GetWindowRect(GetHWND(), rect);
  platform::MoveWindow(GetHWND(), rect.left, rect.top, kInstallWindowWidth, height, true);
}

void CInstallWnd::ShowFolderRow(bool show) {
  SetShown(FindControlByName(L"path_btn"), show);
  SetShown(FindControlByName(L"path_edit"), show);
}

void CInstallWnd::PlaceAgreementRow(bool expanded) {
  if (auto* option = FindControlByName(L"option"))
    option->SetPos(expanded ? kOptionExpanded : kOptionCollapsed);
  if (auto* protocol = FindControlByName(L"protocol"))
    protocol->SetPos(expanded ? kProtocolExpanded : kProtocolCollapsed);
}

void CInstallWnd::OnExpand() {
  ResizeKeepingCorner(kExpandedHeight);
  SetShown(FindControlByName(L"expand"), false);
  if (auto* reduce = FindControlByName(L"reduce")) {
    reduce->SetVisible(true);
    SetWhiteText(reduce);
  }
  ShowFolderRow(true);
  PlaceAgreementRow(true);
  SetWhiteText(FindControlByName(L"protocol"));
  expanded_ = true;
}

void CInstallWnd::OnCollapse() {
  ResizeKeepingCorner(kCollapsedHeight);
  SetShown(FindControlByName(L"expand"), true);
  SetShown(FindControlByName(L"reduce"), false);
  ShowFolderRow(false);
  PlaceAgreementRow(false);
  expanded_ = false;
}

void CInstallWnd::OnBrowse() {
  std::optional<std::wstring> chosen = platform::BrowseForFolder(kBrowseTitle, GetHWND());
  // A cancelled dialog or an empty choice leaves the field as it was.
  if (!chosen || chosen->empty()) return;
  // The configured name is appended under the chosen folder: choosing "E:\Apps" with no configured
  // name gives "E:\Apps\vivivadazeduz".
  std::wstring folder = WithTrailingSeparator(*chosen) + FolderNameOrDefault(folderName);
  if (auto* edit = FindControlByName(L"path_edit")) edit->SetText(folder);
}

void CInstallWnd::OnAgreement() {
  platform::ShellExecute(L"open", AgreementAddress(), L"", L"", platform::SW_SHOW);
}

void CInstallWnd::OnAgreementTicked() {
  auto* option = FindControl<skin::COptionUI>(L"option");
  // The button is enabled only while the box exists and is ticked; a missing box disables it.
  if (auto* install = FindControlByName(L"install")) install->SetEnabled(option && option->IsSelected());
}
