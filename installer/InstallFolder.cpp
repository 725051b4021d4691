/*
 * Checks a proposed install folder and builds the defaults offered for it: a folder under Program
 * Files on the fixed drive with the most free space, the configured folder name, and the agreement
 * page address. CheckInstallPath returns the first problem it finds, and InstallPathMessage turns
 * that problem into the text shown to the user.
 */
#include "installer/InstallFolder.h"

#include <cstdint>

#include "core/InstallerConfig.h"
#include "http/Endpoints.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "support/FormatString.h"
#include "support/TextHelpers.h"

namespace {

constexpr wchar_t kDefaultFolderName[] = L"vivivadazeduz";
constexpr uint64_t kMiB = 1048576;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The text without its trailing separators, cut at its last separator; empty when none is left.
std::wstring ParentOf(std::wstring text) {
  while (!text.empty() && IsSeparator(text.back())) text.pop_back();
  // "D:\" becomes "D:", which has no separator, so its parent is empty; "D:\Apps\x" gives
  // "D:\Apps".
  size_t cut = text.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : text.substr(0, cut);
}

// A drive the machine does not have, or a mapped drive whose root has gone away since the
// folder was proposed (a removed disk).
bool DriveIsMissing(const std::wstring& root) {
  if (platform::GetDriveType(root) == platform::DriveType::NoRootDir) return true;
  return !platform::IsFolder(root + L"\\");
}

}  // namespace

InstallPathProblem CheckInstallPath(const std::wstring& text) {
  if (text.empty()) return InstallPathProblem::Empty;
  // The first two characters are taken as the drive, so "D:\Apps" is checked as "D:".
  if (DriveIsMissing(text.substr(0, 2))) return InstallPathProblem::MissingDrive;
  // A path left with no separator once its trailing ones are removed, such as "D:\", is a drive
  // root.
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
  // Either separator counts, so "D:/x/" is returned unchanged.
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
    // Drives are compared in whole MiB and must be strictly greater. A tie keeps the earlier
    // letter, and a drive with under 1 MiB free is never chosen. The result is empty when no drive
    // qualifies.
    if (available / kMiB > bestMiB) {
      bestMiB = available / kMiB;
      best = root;
    }
  }
  return best;
}

std::wstring FolderNameOrDefault(const std::wstring& folderName) {
  return folderName.empty() ? std::wstring(kDefaultFolderName) : folderName;
}

std::wstring DefaultInstallFolder(const std::wstring& folderName) {
  // With drive "C:" and an empty name, this gives "C:\Program Files\vivivadazeduz".
  return BestFixedDriveRoot() + L"\\Program Files\\" + FolderNameOrDefault(folderName);
}

std::wstring ConfiguredFolderName() {
  // An absent setting gives an empty name.
  return CInstallerConfig::Instance()->GetValue(kDatIniFile, KEY_INSTALLER_PATH, L"");
}

std::wstring AgreementAddress() {
  CInstallerConfig* config = CInstallerConfig::Instance();
  std::string channel = WideToNarrow(config->GetValue(kNetLinkIniFile, KEY_CHANNEL, L""));
  std::string epCode = WideToNarrow(config->GetValue(kNetLinkIniFile, KEY_EP_CODE, L""));
  // Channel and epcode come from the network link settings and are empty when absent.
  return NarrowToWide(HttpsAddress(
      ServiceHost(), FormatString("/pc/getAgreement?code=pcinstall&channel=%s&epcode=%s",
                                  channel.c_str(), epCode.c_str())));
}
