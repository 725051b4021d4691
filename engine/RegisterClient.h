// Registers the installed client: the product key under the current user (read back by the
// installation check of the next run) and the uninstall entry under the local machine (the
// system's list of installed programs).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The two halves on their own, each returning 0 or the error of the first value that could not
// be written (the values after it are not written). The product key writes "Version" last: a
// failure before it leaves the version of the earlier installation in place, so the check of the
// next run never sees a version whose files are not there. The staged install writes the
// uninstall entry first and the product key last (its commit point).
uint32_t WriteProductKey(const ClientRegistration& registration);
uint32_t WriteUninstallEntry(const ClientRegistration& registration);

// The uninstall entry's values as they were before an install, so that a failed install can
// put back those it overwrote (values it added to a fresh entry stay: the registry of this
// machine offers no removal of values).
struct UninstallSnapshot {
  std::vector<std::pair<std::wstring, std::vector<uint8_t>>> values;
};
UninstallSnapshot SnapshotUninstallEntry();
bool RestoreUninstallEntry(const UninstallSnapshot& snapshot);

bool ProductKeyExists();
// "installDir" of the product key, whatever its length; nothing when it is missing or empty.
std::optional<std::wstring> RegisteredInstallFolder();
