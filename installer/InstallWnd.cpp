#include "installer/InstallWnd.h"

#include "http/Endpoints.h"
#include "core/InstallerConfig.h"
#include "core/UIHelp.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/window/MessageBox.h"
#include "platform/system/Shell.h"
#include "skin/Button.h"
#include "skin/Edit.h"
#include "skin/Label.h"
#include "support/FormatString.h"
#include "support/TextHelpers.h"

namespace {

constexpr wchar_t kDefaultFolderName[] = L"vivivadazeduz";
constexpr wchar_t kBrowseTitle[] = L"选择云电脑安装目录";
constexpr uint64_t kMiB = 1048576;

constexpr skin::Rect kOptionCollapsed{26, 393, 42, 409};
constexpr skin::Rect kProtocolCollapsed{48, 390, 148, 410};
constexpr skin::Rect kOptionExpanded{26, 471, 42, 487};
constexpr skin::Rect kProtocolExpanded{48, 468, 148, 488};

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The text without its trailing separators, cut at its last separator; empty when none is left.
std::wstring ParentOf(std::wstring text) {
  while (!text.empty() && IsSeparator(text.back())) text.pop_back();
  size_t cut = text.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : text.substr(0, cut);
}

// A drive the machine does not have, or a mapped drive whose root has gone away since the
// folder was proposed (a removed disk).
bool DriveIsMissing(const std::wstring& root) {
  if (platform::GetDriveType(root) == platform::DriveType::NoRootDir) return true;
  return !platform::IsFolder(root + L"\\");
}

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

InstallPathProblem CheckInstallPath(const std::wstring& text) {
  if (text.empty()) return InstallPathProblem::Empty;
  if (DriveIsMissing(text.substr(0, 2))) return InstallPathProblem::MissingDrive;
  if (ParentOf(text).empty()) return InstallPathProblem::DriveRoot;
  return InstallPathProblem::None;
}

const wchar_t* InstallPathMessage(InstallPathProblem problem) {
  switch (problem) {
    case InstallPathProblem::Empty:
      return L"路径为空，点击浏览选择安装路径";
    case InstallPathProblem::MissingDrive:
      return L"安装盘符本机上不存在,点击浏览选择安装路径";
    case InstallPathProblem::DriveRoot:
      return L"安装路径不正确，请勿安装在磁盘根目录";
    case InstallPathProblem::None:
      break;
  }
  return L"";
}

std::wstring WithTrailingSeparator(const std::wstring& text) {
  if (!text.empty() && IsSeparator(text.back())) return text;
  return text + L"\\";
}

std::wstring BestFixedDriveRoot() {
  std::wstring best;
  uint64_t bestMiB = 0;
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    const std::wstring root{letter, L':'};
    if (platform::GetDriveType(root) != platform::DriveType::Fixed) continue;
    uint64_t available = 0, total = 0;
    if (!platform::GetDiskFreeSpace(root, available, total)) continue;
    if (available / kMiB > bestMiB) {
      bestMiB = available / kMiB;
      best = root;
    }
  }
  return best;
}

std::wstring DefaultInstallFolder(const std::wstring& folderName) {
  return BestFixedDriveRoot() + L"\\Program Files\\" +
         (folderName.empty() ? std::wstring(kDefaultFolderName) : folderName);
}

CInstallWnd::~CInstallWnd() {
  // Joined in the final message; a window that never got that far must not end the process.
  if (pathThread.joinable()) pathThread.join();
}

void CInstallWnd::OnFinalMessage(platform::WindowHandle window) {
  if (pathThread.joinable()) pathThread.join();
}

void CInstallWnd::InitWindow() {
  BindClick(L"install", &CInstallWnd::OnConfirm);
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
  pathThread = std::thread(&CInstallWnd::ProposeFolder, this);
}

void CInstallWnd::ProposeFolder() {
  std::wstring name = CInstallerConfig::Instance()->GetValue(kDatIniFile, KEY_INSTALLER_PATH, L"");
  std::wstring folder = DefaultInstallFolder(name);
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
  if (edit && edit->GetText().empty()) edit->SetText(folder);
}

void CInstallWnd::OnConfirm() {
  auto* edit = FindControlByName(L"path_edit");
  const std::wstring text = edit ? edit->GetText() : std::wstring();
  InstallPathProblem problem = CheckInstallPath(text);
  if (problem != InstallPathProblem::None) {
    uint32_t style = platform::MB_ICONERROR;
    platform::MessageBox(nullptr, InstallPathMessage(problem), kErrorBoxCaption, style);
    return;
  }
  CUIHelp::Instance()->installPath = WithTrailingSeparator(text);
  Close(kResultAccepted);
}

void CInstallWnd::ResizeKeepingCorner(int32_t height) {
  platform::Rect rect;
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
  if (!chosen || chosen->empty()) return;
  std::wstring folder = WithTrailingSeparator(*chosen) +
                        (folderName.empty() ? std::wstring(kDefaultFolderName) : folderName);
  if (auto* edit = FindControlByName(L"path_edit")) edit->SetText(folder);
}

void CInstallWnd::OnAgreement() {
  CInstallerConfig* config = CInstallerConfig::Instance();
  std::string channel = WideToNarrow(config->GetValue(kNetLinkIniFile, KEY_CHANNEL, L""));
  std::string epCode = WideToNarrow(config->GetValue(kNetLinkIniFile, KEY_EP_CODE, L""));
  std::string address = HttpsAddress(
      ServiceHost(), FormatString("/pc/getAgreement?code=pcinstall&channel=%s&epcode=%s",
                                  channel.c_str(), epCode.c_str()));
  platform::ShellExecute(L"open", NarrowToWide(address), L"", L"", platform::SW_SHOW);
}

void CInstallWnd::OnAgreementTicked() {
  auto* option = FindControl<skin::COptionUI>(L"option");
  if (auto* install = FindControlByName(L"install")) install->SetEnabled(option && option->IsSelected());
}
