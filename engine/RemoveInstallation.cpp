/*
 * Removes an installed client, using the registry values the install wrote. FindInstalledClient
 * reads installDir and Start. RemoveInstallation then stops the client, deletes the folder,
 * deletes both registry keys and removes shortcuts and desktop entries. MayRemoveInstallFolder
 * guards the folder deletion by comparing normalised host paths against drive roots, top-level
 * folders and folders no installation may hold.
 */
#include "engine/RemoveInstallation.h"

#include <cstdlib>
#include <filesystem>

#include "engine/CrcAndFolders.h"
#include "engine/DesktopEntries.h"
#include "engine/InstallPipeline.h"
#include "engine/ProcessControl.h"
#include "engine/RegisterClient.h"
#include "engine/Shortcuts.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Registry.h"
#include "platform/system/Text.h"
#include "platform/system/Thread.h"
#include "support/LogWriter.h"

namespace {

namespace fs = std::filesystem;

// Up to 100 rounds with a 50 ms pause after each, about five seconds for all processes of one
// name.
constexpr int kStopAttempts = 100;
constexpr uint32_t kStopPauseMs = 50;
// 2048 bytes hold 1024 UTF-16 units; a query that fails gives nothing.
constexpr uint32_t kRegistryBufferBytes = 2048;

std::optional<std::wstring> ProductValue(const wchar_t* name) {
  platform::RegistryKey key;
  if (platform::RegistryKey::Open(platform::Hive::CurrentUser, kProductKey, platform::KEY_QUERY_VALUE, key) != 0)
    return std::nullopt;
  std::vector<uint8_t> buffer(kRegistryBufferBytes);
  uint32_t size = static_cast<uint32_t>(buffer.size());
  if (key.QueryValue(name, nullptr, buffer.data(), &size) != 0) return std::nullopt;
  // `size` now holds the bytes the query wrote, so the text is cut to the value's length.
  return platform::TextFromUtf16Bytes(buffer.data(), size);
}

// Stops every process of that name; false when one stays.
bool StopAll(const std::wstring& exeName) {
  // FindProcessByName returns one process each round, so each round terminates one process and
  // gives it a pause to go.
  for (int attempt = 0; attempt < kStopAttempts; ++attempt) {
    const uint32_t pid = FindProcessByName(exeName);
    if (pid == 0) return true;
    KillProcess(pid);
    platform::Sleep(kStopPauseMs);
  }
  // One more look after the last pause, so a process that ended late still counts as stopped.
  return FindProcessByName(exeName) == 0;
}

fs::path Normal(const std::string& hostPath) {
  std::error_code ec;
  fs::path path = fs::weakly_canonical(fs::path(hostPath), ec);
  // weakly_canonical resolves the part that exists; when that fails the path is only normalised
  // lexically.
  if (ec) path = fs::path(hostPath).lexically_normal();
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return fs::path(text);
}

// a is b or one of b's parents.
bool Contains(const fs::path& a, const fs::path& b) {
  auto ai = a.begin(), bi = b.begin();
  // Every component of `a` must match `b` in turn: a "/home" with b "/home/u" is true, a "/home/u"
  // with b "/home" is false.
  for (; ai != a.end(); ++ai, ++bi)
    if (bi == b.end() || *ai != *bi) return false;
  return true;
}

std::vector<fs::path> ProtectedFolders() {
  std::vector<fs::path> folders;
  // HOME counts only when set and not empty.
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(Normal(home));
  folders.push_back(Normal(platform::MachineFolder()));
  // The temporary folder and the special folders count only when they map to a host path.
  if (auto temp = platform::ToHostPath(platform::GetTempPath())) folders.push_back(Normal(*temp));
  for (auto special : {platform::SpecialFolder::Desktop, platform::SpecialFolder::Programs}) {
    std::wstring path;
    platform::GetSpecialFolderPath(special, path, false);
    if (auto host = platform::ToHostPath(path)) folders.push_back(Normal(*host));
  }
  return folders;
}

std::string Utf8(const std::wstring& text) { return platform::ToUtf8(text); }

bool StopClient(const InstalledClient& client, RemovalResult& result) {
  // The client is stopped before the browser processes; either failure ends the removal with
  // nothing deleted.
  if (!StopAll(client.clientExe)) {
    result.failure = kErrorStopClient;
    return false;
  }
  if (!StopAll(kBrowserProcessExe)) {
    result.failure = kErrorStopBrowser;
    return false;
  }
  return true;
}

bool RemoveFolder(const InstalledClient& client, RemovalResult& result) {
  const std::optional<std::string> host = platform::ToHostPath(client.installPath);
  if (!host || !MayRemoveInstallFolder(*host)) {
    result.failure = std::wstring(kRemovalRefused) + L": " + client.installPath;
    return false;
  }
  // Checked first, so a folder that was already gone counts as success but is not listed as
  // removed.
  const bool existed = platform::IsFolder(client.installPath);
  // The folder must be gone afterwards, even when RemoveTree reports success.
  if (!RemoveTree(client.installPath) || platform::IsFolder(client.installPath)) {
    result.failure = std::wstring(kRemoveFolderFailed) + L": " + client.installPath;
    return false;
  }
  if (existed) result.removed.push_back("folder " + Utf8(client.installPath));
  return true;
}

void RemoveRegistration(RemovalResult& result) {
  // A key that cannot be deleted, also one already gone, is simply not listed.
  if (platform::DeleteRegistryTree(platform::Hive::CurrentUser, kProductKey) == 0)
    result.removed.push_back("registry HKEY_CURRENT_USER\\" + Utf8(kProductKey));
  if (platform::DeleteRegistryTree(platform::Hive::LocalMachine, kUninstallKey) == 0)
    result.removed.push_back("registry HKEY_LOCAL_MACHINE\\" + Utf8(kUninstallKey));
}

}  // namespace

std::optional<InstalledClient> FindInstalledClient() {
  std::optional<std::wstring> folder = ProductValue(L"installDir");
  if (!folder || folder->empty()) return std::nullopt;
  std::optional<std::wstring> start = ProductValue(L"Start");
  // An empty or missing Start falls back to "qvClient.exe".
  return InstalledClient{*folder, start && !start->empty() ? *start : L"qvClient.exe"};
}

bool MayRemoveInstallFolder(const std::string& hostFolder) {
  const fs::path folder = Normal(hostFolder);
  if (!folder.is_absolute()) return false;
  // "/" and a folder right below it ("/opt", "/home").
  if (std::distance(folder.begin(), folder.end()) < 3) return false;
  for (const platform::Drive& drive : platform::Drives())
    if (Normal(drive.hostRoot) == folder) return false;
  for (const fs::path& kept : ProtectedFolders())
    if (Contains(folder, kept)) return false;
  return true;
}

RemovalResult RemoveInstallation(const InstalledClient& client, const std::wstring& shortcutSetting) {
  RemovalResult result;
  QV_LOG(CLogWriter::Info, L" uninstalling %s%s ", client.installPath.c_str(), client.clientExe.c_str());
  // Short-circuits: the folder is not touched when a process could not be stopped.
  if (!StopClient(client, result) || !RemoveFolder(client, result)) {
    QV_LOG(CLogWriter::Error, L" uninstall failed: %s ", result.failure.c_str());
    return result;
  }
  RemoveRegistration(result);
  for (const std::wstring& link : RemoveClientShortcuts(shortcutSetting)) result.removed.push_back("shortcut " + Utf8(link));
  for (const std::string& file : RemoveDesktopEntries()) result.removed.push_back("desktop file " + file);
  QV_LOG(CLogWriter::Info, L" uninstalled: %d items removed ", static_cast<int>(result.removed.size()));
  return result;
}
