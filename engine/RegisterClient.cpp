/*
 * Writes the client's registry values and reads them back. WriteProductKey and WriteUninstallEntry
 * each create their key, write text values through WriteAll in a fixed order and return the first
 * error. RegisterClient runs both. Snapshot and Restore copy the uninstall entry's values out
 * before an install and back afterwards. RegisteredInstallFolder reads installDir back.
 */
#include "engine/RegisterClient.h"

#include <initializer_list>
#include <utility>

#include "platform/system/Machine.h"
#include "platform/system/Registry.h"
#include "platform/system/Text.h"
#include "support/PathHelpers.h"

namespace {

constexpr wchar_t kDefaultDisplayName[] = L"霁峦云电脑";
constexpr size_t kModuleNameBuffer = 32767;

// The text becomes UTF-16 bytes without a terminator; the returned code is the registry's error, 0
// on success.
uint32_t WriteString(platform::RegistryKey& key, const wchar_t* name, const std::wstring& text) {
  std::vector<uint8_t> data = platform::Utf16Bytes(text);
  return key.SetValue(name, platform::REG_SZ, data.data(), static_cast<uint32_t>(data.size()));
}

// Writes the values in order and stops at the first one that fails; its error, or 0.
uint32_t WriteAll(platform::RegistryKey& key,
                  std::initializer_list<std::pair<const wchar_t*, const std::wstring&>> values) {
  for (const auto& [name, text] : values)
    if (uint32_t error = WriteString(key, name, text)) return error;
  return platform::ERROR_SUCCESS_CODE;
}

// Eight distinct names; the snapshot reads only these, so other values of the entry are neither
// saved nor restored.
constexpr const wchar_t* kUninstallValueNames[] = {
    L"DisplayName", L"InstallSource", L"DisplayVersion", L"InstallLocation",
    L"ModifyPath",  L"UninstallString", L"DisplayIcon",  L"Publisher"};

// The installer's own path, empty when it cannot be named within the classic buffer.
std::wstring InstallSource() {
  std::wstring path = platform::GetModuleFileName();
  // The length is counted in UTF-16 units: a path of 32767 units or more gives an empty
  // InstallSource value rather than a failed write.
  return platform::Utf16Length(path) >= kModuleNameBuffer ? std::wstring() : path;
}

}  // namespace

uint32_t WriteProductKey(const ClientRegistration& r) {
  platform::RegistryKey product;
  if (uint32_t error = platform::RegistryKey::Create(platform::Hive::CurrentUser, kProductKey, product))
    return error;
  const uint32_t error = WriteAll(product, {{L"installDir", r.installPath},
                                            {L"Start", r.clientExe},
                                            {L"Version", r.version}});
  product.Close();
  return error;
}

uint32_t WriteUninstallEntry(const ClientRegistration& r) {
  platform::RegistryKey uninstall;
  if (uint32_t error = platform::RegistryKey::Create(platform::Hive::LocalMachine, kUninstallKey, uninstall))
    return error;
  // An empty setting falls back to the built-in display name.
  const std::wstring displayName = r.displayNameSetting.empty() ? kDefaultDisplayName : r.displayNameSetting;
  const std::wstring source = InstallSource();
  const std::wstring client = JoinPath(r.installPath, L"qvClient.exe");  // fixed, not clientExe
  const std::wstring uninstaller = JoinPath(r.installPath, L"Uninstaller.exe");
  const std::wstring publisher = L"quorvane cloud";
  const uint32_t error = WriteAll(uninstall, {{L"DisplayName", displayName},
                                              {L"InstallSource", source},
                                              {L"DisplayVersion", r.version},
                                              {L"DisplayName", displayName},
                                              {L"InstallLocation", client},
                                              {L"ModifyPath", uninstaller},
                                              {L"UninstallString", uninstaller},
                                              {L"DisplayIcon", uninstaller},
                                              {L"Publisher", publisher}});
  uninstall.Close();
  return error;
}

void RegisterClient(const ClientRegistration& r) {
  // The uninstall entry is written when all product values were written, or when the product key
  // does not exist after a failure (it could not be created). A product value that failed in an
  // existing key leaves the uninstall entry untouched.
  if (WriteProductKey(r) == platform::ERROR_SUCCESS_CODE || !ProductKeyExists()) WriteUninstallEntry(r);
}

// A key that cannot be opened gives an empty snapshot, which the restore treats as nothing to do.
UninstallSnapshot SnapshotUninstallEntry() {
  UninstallSnapshot snapshot;
  platform::RegistryKey key;
  if (platform::RegistryKey::Open(platform::Hive::LocalMachine, kUninstallKey, platform::KEY_QUERY_VALUE, key) != 0)
    return snapshot;
  for (const wchar_t* name : kUninstallValueNames) {
    uint32_t size = 0;
    // The first query asks only for the size; a value missing from the entry is skipped, so the
    // restore will not create it.
    if (key.QueryValue(name, nullptr, nullptr, &size) != 0) continue;
    std::vector<uint8_t> data(size);
    // The type is not recorded: every saved value is put back as REG_SZ.
    if (key.QueryValue(name, nullptr, data.data(), &size) == 0) snapshot.values.emplace_back(name, data);
  }
  return snapshot;
}

bool RestoreUninstallEntry(const UninstallSnapshot& snapshot) {
  // An empty snapshot returns true without creating the key.
  if (snapshot.values.empty()) return true;
  platform::RegistryKey key;
  if (platform::RegistryKey::Create(platform::Hive::LocalMachine, kUninstallKey, key) != 0) return false;
  bool ok = true;
  // A failed value does not stop the others; the result is false when any failed.
  for (const auto& [name, data] : snapshot.values)
    if (key.SetValue(name, platform::REG_SZ, data.data(), static_cast<uint32_t>(data.size())) != 0) ok = false;
  return ok;
}

bool ProductKeyExists() {
  platform::RegistryKey key;
  return platform::RegistryKey::Open(platform::Hive::CurrentUser, kProductKey, platform::KEY_QUERY_VALUE, key) == 0;
}

std::optional<std::wstring> RegisteredInstallFolder() {
  platform::RegistryKey key;
  if (platform::RegistryKey::Open(platform::Hive::CurrentUser, kProductKey, platform::KEY_QUERY_VALUE, key) != 0)
    return std::nullopt;
  uint32_t size = 0;
  // The size is queried first so the buffer holds a value of any length.
  if (key.QueryValue(L"installDir", nullptr, nullptr, &size) != 0) return std::nullopt;
  std::vector<uint8_t> data(size);
  if (key.QueryValue(L"installDir", nullptr, data.data(), &size) != 0) return std::nullopt;
  std::wstring folder = platform::TextFromUtf16Bytes(data.data(), data.size());
  if (folder.empty()) return std::nullopt;
  return folder;
}
