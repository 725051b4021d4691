// The configuration store: the installer's branding (dat.ini) and its distribution channel (the
// channel file NetLink.dat, deciphered into NetLink.ini), answered by file and key index with a
// default chosen by the caller.
//
// Start-up writes dat.ini and NetLink.dat into the temporary folder and then calls Load once.
// In repair mode a dat.ini or NetLink.dat next to the running executable wins over the copy in
// the temporary folder: the install pipeline leaves both in the installation folder, which is
// where a repair run is started from. Both INI files are read anew at every lookup.
#pragma once
#include <string>
#include <vector>

// File numbers of GetValue.
constexpr int kDatIniFile = 0;      // dat.ini, section "Installer"
constexpr int kNetLinkIniFile = 1;  // NetLink.ini, section "Public"

// Key indexes of GetValue.
enum ConfigKey : int {
  KEY_INSTALLER_PATH = 0,       // "InstallerPath": folder name under Program Files
  KEY_INSTALLER_SHORTCUT = 1,   // "InstallerShortcut": shortcut name
  KEY_INSTALLER_ATTRIBUTE = 2,  // "InstallerAttribute": title of every window
  KEY_DISPLAY_NAME = 3,         // "DisPlayName": display name of the uninstall entry
  KEY_UPDATE_TYPE = 4,          // "UpdateType": not looked up
  KEY_WINDOW_TITLE = 5,         // "WindowTitle": not looked up
  KEY_INSTALL_TYPE = 6,         // "InstallType": not looked up
  KEY_CHANNEL = 7,              // "channel" in NetLink.ini
  KEY_EP_CODE = 8,              // "epCode" in NetLink.ini
};

class CInstallerConfig {
 public:
  // The one store; created on first use with empty paths and lists, never destroyed.
  static CInstallerConfig* Instance();

  // Fixes where dat.ini is read, deciphers the channel file into NetLink.ini in the temporary
  // folder, and fills the section and key names. Always true: a missing or broken file only
  // makes its lookups fall back to the callers' defaults. Called once by start-up; a later call
  // starts over with the same outcome.
  bool Load(bool repair);

  // The value of key (a ConfigKey) in file (kDatIniFile or kNetLinkIniFile); defaultValue when
  // the file, the section or the key is missing, the value is empty, or file or key is unknown.
  std::wstring GetValue(int file, int key, const std::wstring& defaultValue) const;

  const std::wstring& DatIniPath() const { return datIniPath; }
  const std::wstring& NetLinkIniPath() const { return netLinkIniPath; }

 private:
  CInstallerConfig() = default;

  std::wstring datIniPath;
  std::wstring netLinkIniPath;
  std::vector<std::wstring> sections;
  std::vector<std::wstring> keys;
};

// One value of an INI file (up to 4095 characters, trimmed of white space); empty when the file,
// the section or the key is missing.
std::wstring ReadIniValue(const std::wstring& path, const std::wstring& section,
                          const std::wstring& key);

// Places the embedded channel file, still enciphered, in the installation folder
// (CUIHelp.installPath) as NetLink.dat, where a later repair run finds it. False when the
// resource is missing or empty or the file cannot be written.
bool WriteNetLinkFile();
