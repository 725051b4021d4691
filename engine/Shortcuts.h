// The client's two shortcuts: one in the user's start-menu programs folder and one on the
// user's desktop, both starting the client and showing "Cloud.ico" of the installation folder.
#pragma once
#include <cstdint>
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
// error, when given, becomes 0 when both shortcuts were saved, otherwise the cause of the first
// failure (ERROR_DISK_FULL for a full disk; ERROR_WRITE_FAULT when nothing more is known).
std::wstring CreateClientShortcuts(const ShortcutRequest& request, uint32_t* error = nullptr);

// The name the shortcuts get for the setting, and their two files (start menu, desktop).
std::wstring ShortcutName(const std::wstring& shortcutSetting);
std::vector<std::wstring> ShortcutFiles(const std::wstring& shortcutSetting);

// Deletes both shortcut files (ShortcutFiles); returns the Windows paths of those that were there.
std::vector<std::wstring> RemoveClientShortcuts(const std::wstring& shortcutSetting);
