// The client in the Linux desktop's menus and on its desktop. The in-machine shortcuts
// (Shortcuts.h) live inside the machine folder, where no desktop looks; after every successful
// install the installer also writes, on the host:
//
//   $XDG_DATA_HOME/applications/quorvane-cloud-pc.desktop        the application menu
//   <desktop folder>/quorvane-cloud-pc.desktop                     the desktop (executable)
//   $XDG_DATA_HOME/icons/hicolor/<n>x<n>/apps/quorvane-cloud-pc.png  for n in kDesktopIconSizes
//
// XDG_DATA_HOME defaults to ~/.local/share (a relative value counts as unset, as the base
// directory rules say). The desktop folder is $XDG_DESKTOP_DIR, else what `xdg-user-dir DESKTOP`
// prints (unless that is the home folder itself, which is its answer when no desktop folder is
// configured), else ~/Desktop; it is created when missing.
//
// An entry starts the installed client by its host path, in its own folder (Exec, TryExec,
// Path), under the shortcut's name, with the icon of the name above; the icons are the images of
// the installation folder's Cloud.ico scaled to each size (the installer's own icon group when
// that file cannot be read). Entries pass desktop-file-validate. Every file is written beside its
// place and renamed over it, so a menu never reads half an entry. `update-desktop-database` runs
// on the applications folder when it is on PATH.
//
// Removal deletes exactly these files (by their fixed names, whatever the shortcut's name was).
#pragma once
#include <string>
#include <vector>

inline constexpr char kDesktopEntryId[] = "quorvane-cloud-pc";
inline constexpr int kDesktopIconSizes[] = {16, 24, 32, 48, 64};

struct DesktopEntryRequest {
  std::wstring installPath;  // installation folder (Windows path), ends with "\"
  std::wstring clientExe;    // client's file name
  std::wstring name;         // the shortcuts' name
};

// Host folders, without trailing slash.
struct XdgFolders {
  std::string applications;  // $XDG_DATA_HOME/applications
  std::string desktop;       // the desktop folder
  std::string icons;         // $XDG_DATA_HOME/icons/hicolor
};
// The folders for the current environment (HOME, XDG_DATA_HOME, XDG_DESKTOP_DIR, PATH).
XdgFolders CurrentXdgFolders();

struct DesktopEntriesResult {
  std::vector<std::string> written;  // host paths of the files written
  std::string error;                 // what failed, empty when everything was written
};

// Writes the entries and icons above. A file that cannot be written is named in `error` and the
// others are still attempted.
DesktopEntriesResult WriteDesktopEntries(const DesktopEntryRequest& request);

// Removes the entries and icons; returns the host paths of the files that were there.
std::vector<std::string> RemoveDesktopEntries();

// The entry's text for a client at exeHostPath in folderHostPath; empty when a path holds a
// character that a desktop entry cannot carry (a control character).
std::string DesktopEntryText(const std::string& exeHostPath, const std::string& folderHostPath,
                             const std::wstring& name);

// One argument of an Exec line: in double quotes, with ", `, $ and \ escaped inside them, "%"
// doubled, and the result escaped once more as a string value (each "\" doubled).
std::string QuoteExecArgument(const std::string& argument);
