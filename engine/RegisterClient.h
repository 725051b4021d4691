// Registers the installed client: the product key under the current user (read back by the
// installation check of the next run) and the uninstall entry under the local machine (the
// system's list of installed programs).
#pragma once
#include <string>

// Product key and uninstall entry, as their paths are written. The product key is also where the
// installation check of the next run (installer/CheckWnd.h) looks for an installation.
inline constexpr wchar_t kProductKey[] = L"Software\\Quorvane\\ZidedIR";
inline constexpr wchar_t kUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{96DAA793-3C61-4D7A-875E-0B3C7A4A10D2}";

// What the registration writes, gathered by the caller from the installer state, the
// install-info answer and the installer settings.
struct ClientRegistration {
  std::wstring installPath;         // installation folder, ends with "\"
  std::wstring clientExe;           // client's file name, without folder
  std::wstring version;             // version of the package just installed
  std::wstring displayNameSetting;  // "DisPlayName" of section "Installer"; empty when unset
};

// Writes "installDir", "Start" and "Version" into the product key, then the nine values of the
// uninstall entry in their fixed order. Values are REG_SZ, written as UTF-16 without a
// terminator (an empty text is a value of 0 bytes). A product key that cannot be created is
// skipped; a failed product value ends the registration there (the uninstall entry is not
// touched); a failed uninstall value leaves the values after it unwritten. Nothing is reported:
// the install goes on either way. Values of an earlier installation are overwritten in place.
void RegisterClient(const ClientRegistration& registration);
