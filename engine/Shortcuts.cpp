#include "engine/Shortcuts.h"

#include <optional>

#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Shell.h"

namespace {

constexpr wchar_t kDefaultShortcutName[] = L"霁峦云电脑";

// Uninitialises COM on every way out once it was initialised.
class ComScope {
 public:
  ComScope() : result_(platform::CoInitialize()) {}
  ~ComScope() {
    if (platform::Succeeded(result_)) platform::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool Ok() const { return platform::Succeeded(result_); }

 private:
  platform::HRESULT result_;
};

std::wstring LinkPath(platform::SpecialFolder folder, const std::wstring& name) {
  std::wstring path;
  platform::GetSpecialFolderPath(folder, path, false);
  return path + L"\\" + name + L".lnk";
}

}  // namespace

std::wstring CreateClientShortcuts(const ShortcutRequest& request) {
  const std::wstring name = ClientShortcutName(request.shortcutSetting);
  ComScope com;
  if (!com.Ok()) return name;
  std::optional<platform::ShellLink> link;
  if (platform::Failed(platform::ShellLink::Create(link))) return name;

  link->SetPath(request.installPath + request.clientExe);
  // Plain concatenation: with the folder's own trailing backslash the location holds two in a
  // row, which the shell accepts.
  link->SetIconLocation(request.installPath + L"\\Cloud.ico", 0);
  link->Save(LinkPath(platform::SpecialFolder::Programs, name), true);
  link->Save(LinkPath(platform::SpecialFolder::Desktop, name), true);
  return name;
}

std::wstring ClientShortcutName(const std::wstring& shortcutSetting) {
  return shortcutSetting.empty() ? kDefaultShortcutName : shortcutSetting;
}

std::vector<std::wstring> RemoveClientShortcuts(const std::wstring& shortcutSetting) {
  const std::wstring name = ClientShortcutName(shortcutSetting);
  std::vector<std::wstring> removed;
  for (platform::SpecialFolder folder : {platform::SpecialFolder::Programs, platform::SpecialFolder::Desktop}) {
    const std::wstring path = LinkPath(folder, name);
    if (platform::DeleteFile(path)) removed.push_back(path);
  }
  return removed;
}
