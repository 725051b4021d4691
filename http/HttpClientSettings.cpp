#include "http/HttpClientSettings.h"

#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "support/PathHelpers.h"
#include "support/TextHelpers.h"

namespace comm {
namespace {

constexpr size_t kTempPathBuffer = 260;  // the temporary folder is read into a MAX_PATH buffer

std::string NarrowTempFolder() {
  std::string folder = WideToNarrow(platform::GetTempPath());
  // A folder that does not fit the buffer is not read at all.
  if (folder.size() >= kTempPathBuffer) return {};
  return folder;
}

}  // namespace

bool FindCaBundle(std::string& path) {
  path = JoinPath(NarrowTempFolder(), "cacert.pem");
  if (platform::IsRegularFile(std::string_view(path))) return true;
  std::string moduleFolder;
  GetModuleFolder(moduleFolder);  // on failure the name alone is tried, as "\cacert.pem"
  path = JoinPath(moduleFolder, "cacert.pem");
  return platform::IsRegularFile(std::string_view(path));
}

std::string CaFileForTls(const std::string& windowsPath) {
  auto wide = platform::WidenPath(windowsPath);
  if (!wide) return windowsPath;
  auto host = platform::ToHostPath(*wide);
  return host ? *host : windowsPath;
}

void ApplyCommonSettings(httplib::ClientImpl& client, time_t connectionTimeout) {
  client.set_connection_timeout(connectionTimeout, 0);
  client.set_read_timeout(5, 0);
  client.set_write_timeout(5, 0);
  client.set_follow_location(false);
  client.set_keep_alive(false);
}

httplib::Headers WithUserAgent(const httplib::Headers& headers) {
  httplib::Headers out = headers;
  if (out.find("User-Agent") == out.end()) out.emplace("User-Agent", kUserAgent);
  return out;
}

}  // namespace comm
