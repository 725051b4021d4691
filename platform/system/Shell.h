// The shell, as the installer uses it: COM initialisation, the shell link object that saves a
// shortcut, "open" on a program, an address or a document, and the folder browser.
//
//  - COM exists only as the results the installer checks: CoInitialize succeeds (S_FALSE when
//    the thread already initialised it), and a shell link can only be made on a thread that has
//    initialised COM (CO_E_NOTINITIALIZED otherwise), as on Windows.
//  - A shortcut is saved as a freedesktop desktop entry at the path given:
//      [Desktop Entry] / Type=Application / Name=<file name without ".lnk"> /
//      Exec=<host path of the target> / Icon=<host path of the icon file>
//  - ShellExecute "open": an http or https address, or a document, goes to xdg-open; an
//    executable file is started on its own (own session, its folder as the working folder). When
//    QV_SHELL_LOG names a file, every "open" request is also appended to it as one line,
//    "open <target>", so that tests and headless runs can see what the installer opened.
//  - The folder browser is `zenity --file-selection --directory`; without zenity (or without a
//    display for it) it reports a cancel.
#pragma once
#include "platform/window/Window.h"
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Per thread, counted like the real thing: every successful CoInitialize needs a CoUninitialize.
HRESULT CoInitialize();
void CoUninitialize();

// The shell link object with the persistence it offers (IShellLinkW with IPersistFile).
class ShellLink {
 public:
  // CoCreateInstance(CLSID_ShellLink): fails with CO_E_NOTINITIALIZED on a thread without COM.
  static HRESULT Create(std::optional<ShellLink>& out);

  HRESULT SetPath(std::wstring_view target);
  HRESULT SetIconLocation(std::wstring_view iconPath, int index);
  // IPersistFile::Save: writes the desktop entry at the Windows path (replacing a file there).
  // Fails with E_INVALIDARG when the path, the target or the icon cannot be named on the host,
  // and with E_FAIL (last error set) when the file cannot be written; the folder must exist.
  HRESULT Save(std::wstring_view linkPath, bool remember);

 private:
  ShellLink() = default;
  std::wstring target_;
  std::wstring iconPath_;
  int iconIndex_ = 0;
};

// ShellExecute results: above 32 on success, else one of these.
constexpr intptr_t SE_ERR_FNF = 2;
constexpr intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr intptr_t SE_ERR_NOASSOC = 31;
constexpr intptr_t SHELL_EXECUTE_OK = 42;

// ShellExecuteW with an owner window that the host does not need; the show command (SW_SHOW and
// the like, WindowConstants.h) is left to the program. Only the verb "open" (or an
// empty verb, which means "open") is known; another verb gives SE_ERR_NOASSOC. `parameters` are
// passed to a program as one argument each, split at spaces; `directory` replaces the program's
// folder as the working folder when given.
intptr_t ShellExecute(std::wstring_view verb, std::wstring_view file, std::wstring_view parameters,
                      std::wstring_view directory, int showCommand);

// SHBrowseForFolder with SHGetPathFromIDList: the chosen folder as a Windows path, nothing on
// cancel. Like the system's chooser it is modal: the owner (when given) is disabled while it is
// open, and the calling thread keeps handling its messages meanwhile (its windows repaint, their
// timers and tasks run). A WM_QUIT met meanwhile is posted again for the caller's loop.
std::optional<std::wstring> BrowseForFolder(std::wstring_view title, WindowHandle owner = nullptr);

}  // namespace platform
