#include "support/PathHelpers.h"

#include <algorithm>
#include <optional>

#include "platform/system/Machine.h"
#include "platform/system/Text.h"

namespace {

constexpr size_t kNarrowModuleBuffer = 260;   // MAX_PATH, the terminating zero included
constexpr size_t kWideModuleBuffer = 32767;   // the longest Windows path, likewise

using platform::IsPathSeparator;

// In a double-byte code page a trailing 0x5C may be the second half of a character rather
// than a backslash; only a final character that really is one counts.
bool EndsWithSeparator(std::string_view folder) {
  if (folder.empty() || !IsPathSeparator(folder.back())) return false;
  bool ascii = std::all_of(folder.begin(), folder.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || folder.back() == '/') return true;
  std::wstring wide;
  if (!platform::MultiByteToWide(platform::CP_ACP, folder, wide)) return true;
  return !wide.empty() && IsPathSeparator(wide.back());
}

bool EndsWithSeparator(std::wstring_view folder) {
  return !folder.empty() && IsPathSeparator(folder.back());
}

template <class Char>
std::basic_string<Char> Join(std::basic_string_view<Char> folder,
                             std::basic_string_view<Char> name) {
  bool folderHasOne = EndsWithSeparator(folder);
  bool nameHasOne = !name.empty() && IsPathSeparator(name.front());
  std::basic_string<Char> out(folder);
  if (folderHasOne && nameHasOne)
    name.remove_prefix(1);
  else if (!folderHasOne && !nameHasOne)
    out.push_back(Char('\\'));
  out.append(name);
  return out;
}

// The module file name up to its last backslash; nothing when it has none.
std::optional<std::wstring> ModuleFolderOf(const std::wstring& moduleName) {
  size_t slash = moduleName.rfind(L'\\');
  if (slash == std::wstring::npos) return std::nullopt;
  return moduleName.substr(0, slash);
}

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) { return Join(folder, name); }

std::wstring JoinPath(std::wstring_view folder, std::wstring_view name) {
  return Join(folder, name);
}

bool GetModuleFolder(std::wstring& folder) {
  std::wstring moduleName = platform::GetModuleFileName();
  if (moduleName.empty() || platform::Utf16Length(moduleName) >= kWideModuleBuffer) return false;
  auto found = ModuleFolderOf(moduleName);
  if (!found) return false;
  folder = std::move(*found);
  return true;
}

// The backslash is searched in wide text: in the narrow form a 0x5C byte may belong to a
// double-byte character.
bool GetModuleFolder(std::string& folder) {
  std::wstring moduleName = platform::GetModuleFileName();
  std::string narrowName;
  if (moduleName.empty() || !platform::WideToMultiByte(platform::CP_ACP, moduleName, narrowName))
    return false;
  if (narrowName.size() >= kNarrowModuleBuffer) return false;
  auto found = ModuleFolderOf(moduleName);
  std::string narrowFolder;
  if (!found || !platform::WideToMultiByte(platform::CP_ACP, *found, narrowFolder)) return false;
  folder = std::move(narrowFolder);
  return true;
}
