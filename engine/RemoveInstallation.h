// Removing an installation: what `installer --uninstall` does, in this order, stopping at the
// first step that fails:
//
//   1. stop every running process named like the client, then every "QtWebEngineProcess.exe"
//      (as the install does before it unpacks); one that cannot be stopped ends the removal
//      with kErrorStopClient / kErrorStopBrowser and nothing removed
//   2. the installation folder with everything in it, unless it is a folder no installation
//      may take with it (kRemovalRefused): a drive's root, a top-level host folder ("/opt"), the
//      home folder or one of its parents, the machine folder or one of its parents, or a
//      parent of the user's profile folders inside the machine
//   3. the product key (HKEY_CURRENT_USER) and the uninstall entry (HKEY_LOCAL_MACHINE)
//   4. both in-machine shortcuts
//   5. the desktop entries and icons on the host (DesktopEntries.h)
//
// Registry keys, shortcuts and desktop files that are already gone are not an error.
#pragma once
#include <optional>
#include <string>
#include <vector>

inline constexpr wchar_t kRemovalRefused[] = L"安装目录不能删除";
inline constexpr wchar_t kRemoveFolderFailed[] = L"删除安装目录失败";

// What the product key says about the installation: installDir and Start (the client's name,
// "qvClient.exe" when Start is missing). Nothing when there is no installDir.
struct InstalledClient {
  std::wstring installPath;  // as registered, normally with a trailing "\"
  std::wstring clientExe;
};
std::optional<InstalledClient> FindInstalledClient();

struct RemovalResult {
  std::wstring failure;               // the failed step's text; empty when everything went
  std::vector<std::string> removed;   // what was removed, one line each, for the user
};

// Runs the steps above. shortcutSetting is "InstallerShortcut" of dat.ini (empty when unset).
RemovalResult RemoveInstallation(const InstalledClient& client, const std::wstring& shortcutSetting);

// Whether a host folder may be removed as an installation folder (step 2's rule).
bool MayRemoveInstallFolder(const std::string& hostFolder);
