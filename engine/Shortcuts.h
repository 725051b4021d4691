// The client's two shortcuts: one in the user's start-menu programs folder and one on the
// user's desktop, both starting the client and showing "Cloud.ico" of the installation folder.
#pragma once
#include <string>
#include <vector>

struct ShortcutRequest {
  std::wstring installPath;      // installation folder, ends with "\"
  std::wstring clientExe;        // client's file name
  std::wstring shortcutSetting;  // "InstallerShortcut" of section "Installer"; empty when unset
};

// Creates (or replaces) "<name>.lnk" in both folders, target installPath + clientExe, icon
// installPath + "\Cloud.ico" at index 0, where name is the setting or "霁峦云电脑" when it is
// empty. Returns the name used (the progress window keeps it), also when a shortcut could not
// be saved; a shortcut that cannot be saved (a name a file cannot carry, a missing folder) is
// simply missing and the other is still attempted. The folders are looked up, not created.
// Initialises COM for the calling thread itself and uninitialises it before returning.
std::wstring CreateClientShortcuts(const ShortcutRequest& request);

// The name the shortcuts get: the setting, or "霁峦云电脑" when it is empty.
std::wstring ClientShortcutName(const std::wstring& shortcutSetting);

// Deletes "<name>.lnk" from both folders (name as ClientShortcutName gives it); returns the
// Windows paths of the shortcuts that were there.
std::vector<std::wstring> RemoveClientShortcuts(const std::wstring& shortcutSetting);
