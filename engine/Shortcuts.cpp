/*
 * Creates and deletes the client's two shortcut files. ShortcutName and ShortcutFiles derive the
 * name and the start-menu and desktop paths from the setting. Both the create and the delete path
 * use that same derivation, so they always touch the same files. CreateClientShortcuts holds COM
 * through ComScope, fills one shell link and saves it to each file.
 */
#include "engine/Shortcuts.h"

#include <optional>

#include "platform/system/Error.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Shell.h"

namespace {

constexpr wchar_t kDefaultShortcutName[] = L"霁峦云电脑";

// Uninitialises COM on every way out once it was initialised.
class ComScope {
 public:
  ComScope() : result_(platform::CoInitialize()) {}
  ~ComScope() {
    // Only a successful initialisation is balanced by an uninitialisation.
    if (platform::Succeeded(result_)) platform::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool Ok() const { return platform::Succeeded(result_); }

 private:
  platform::HRESULT result_;
};

std::wstring LinkPath(platform::SpecialFolder folder, const std::wstring& name) {
  std::wstring path;
  platform::GetSpecialFolderPath(folder, path, false);
  // A name "X" gives "<folder>\X.lnk".
  return path + L"\\" + name + L".lnk";
}

}  // namespace

std::wstring ShortcutName(const std::wstring& shortcutSetting) {
  return shortcutSetting.empty() ? kDefaultShortcutName : shortcutSetting;
}

std::vector<std::wstring> ShortcutFiles(const std::wstring& shortcutSetting) {
  const std::wstring name = ShortcutName(shortcutSetting);
  return {LinkPath(platform::SpecialFolder::Programs, name), LinkPath(platform::SpecialFolder::Desktop, name)};
}

std::wstring CreateClientShortcuts(const ShortcutRequest& request, uint32_t* error) {
  const std::wstring name = ShortcutName(request.shortcutSetting);
  uint32_t failure = 0;
  ComScope com;
  std::optional<platform::ShellLink> link;
  if (!com.Ok() || platform::Failed(platform::ShellLink::Create(link))) {
    // When COM or the link cannot be started, neither file is written and the error is
    // ERROR_WRITE_FAULT.
    failure = platform::ERROR_WRITE_FAULT;
  } else {
    link->SetPath(request.installPath + request.clientExe);
    // Plain concatenation: with the folder's own trailing backslash the location holds two in a
    // row, which the shell accepts.
    link->SetIconLocation(request.installPath + L"\\Cloud.ico", 0);
    for (const std::wstring& file : ShortcutFiles(request.shortcutSetting)) {
      // Cleared first, so an error left by an earlier call is not reported as the cause.
      platform::SetLastError(0);
      if (platform::Failed(link->Save(file, true)) && failure == 0)
        failure = platform::GetLastError() ? platform::GetLastError() : platform::ERROR_WRITE_FAULT;
    }
  }
  if (error) *error = failure;
  return name;
}

std::vector<std::wstring> RemoveClientShortcuts(const std::wstring& shortcutSetting) {
  std::vector<std::wstring> removed;
  for (const std::wstring& path : ShortcutFiles(shortcutSetting)) {
    // Only files that were deleted are returned, so shortcuts already gone do not show.
    if (platform::DeleteFile(path)) removed.push_back(path);
  }
  return removed;
}
