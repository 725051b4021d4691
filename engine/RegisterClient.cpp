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

bool WriteString(platform::RegistryKey& key, const wchar_t* name, const std::wstring& text) {
  std::vector<uint8_t> data = platform::Utf16Bytes(text);
  return key.SetValue(name, platform::REG_SZ, data.data(), static_cast<uint32_t>(data.size())) ==
         platform::ERROR_SUCCESS_CODE;
}

// Writes the values in order and stops at the first one that fails.
bool WriteAll(platform::RegistryKey& key,
              std::initializer_list<std::pair<const wchar_t*, const std::wstring&>> values) {
  for (const auto& [name, text] : values)
    if (!WriteString(key, name, text)) return false;
  return true;
}

// The installer's own path, empty when it cannot be named within the classic buffer.
std::wstring InstallSource() {
  std::wstring path = platform::GetModuleFileName();
  return platform::Utf16Length(path) >= kModuleNameBuffer ? std::wstring() : path;
}

}  // namespace

void RegisterClient(const ClientRegistration& r) {
  platform::RegistryKey product;
  if (platform::RegistryKey::Create(platform::Hive::CurrentUser, kProductKey, product) ==
      platform::ERROR_SUCCESS_CODE) {
    bool written = WriteAll(product, {{L"installDir", r.installPath},
                                      {L"Start", r.clientExe},
                                      {L"Version", r.version}});
    product.Close();
    if (!written) return;
  }

  platform::RegistryKey uninstall;
  if (platform::RegistryKey::Create(platform::Hive::LocalMachine, kUninstallKey, uninstall) !=
      platform::ERROR_SUCCESS_CODE)
    return;
  const std::wstring displayName = r.displayNameSetting.empty() ? kDefaultDisplayName : r.displayNameSetting;
  const std::wstring source = InstallSource();
  const std::wstring client = JoinPath(r.installPath, L"qvClient.exe");  // fixed, not clientExe
  const std::wstring uninstaller = JoinPath(r.installPath, L"Uninstaller.exe");
  const std::wstring publisher = L"quorvane cloud";
  WriteAll(uninstall, {{L"DisplayName", displayName},
                       {L"InstallSource", source},
                       {L"DisplayVersion", r.version},
                       {L"DisplayName", displayName},
                       {L"InstallLocation", client},
                       {L"ModifyPath", uninstaller},
                       {L"UninstallString", uninstaller},
                       {L"DisplayIcon", uninstaller},
                       {L"Publisher", publisher}});
  uninstall.Close();
}
