/*
 * Sets up httplib clients the same way for every request and download: it finds the CA bundle and
 * turns its path into one OpenSSL can open, applies time-outs (optionally cut to what is left of
 * an exchange's budget), and adds the default User-Agent. A process-wide set guarded by a mutex
 * records the hosts whose certificate failed, so that download and request code can refuse to fall
 * back to plain HTTP for them.
 */
#include "http/HttpClientSettings.h"

#include <openssl/x509.h>

#include <algorithm>
#include <csignal>
#include <mutex>
#include <set>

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
  // The temporary folder is tried first, so a bundle there wins over one beside the executable;
  // when neither exists, path is left holding the second candidate.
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
  // A server that resets a TLS connection makes OpenSSL's next write (its close_notify at the
  // latest) raise SIGPIPE, which would end the installer mid-download; the write's error is
  // what the client handles instead.
  static std::once_flag ignored;
  std::call_once(ignored, [] { std::signal(SIGPIPE, SIG_IGN); });
  client.set_connection_timeout(connectionTimeout, 0);
  client.set_read_timeout(5, 0);
  client.set_write_timeout(5, 0);
  client.set_follow_location(false);
  client.set_keep_alive(false);
}

void ApplyCommonSettings(httplib::ClientImpl& client, time_t connectionTimeout,
                         std::chrono::milliseconds budget) {
  // Called first so that SIGPIPE, redirects and keep-alive are set; the three time-outs it sets
  // are then overwritten with the cut values.
  ApplyCommonSettings(client, connectionTimeout);
  auto cut = [&budget](std::chrono::milliseconds limit) { return std::min(limit, budget); };
  const auto connect = cut(std::chrono::seconds(connectionTimeout));
  const auto read = cut(std::chrono::seconds(5));
  // Milliseconds are split into seconds and microseconds: a budget of 2500 ms gives 2 s and 500000
  // µs, and a 300 s connection time-out cut to a 1000 ms budget becomes 1 s and 0 µs.
  client.set_connection_timeout(connect.count() / 1000, (connect.count() % 1000) * 1000);
  client.set_read_timeout(read.count() / 1000, (read.count() % 1000) * 1000);
  client.set_write_timeout(read.count() / 1000, (read.count() % 1000) * 1000);
}

namespace {
std::mutex refusedLock;
std::set<std::string>& RefusedHosts() {
  // A function-local static, so the set exists before its first use from any thread; every access
  // goes through refusedLock.
  static std::set<std::string> hosts;
  return hosts;
}
}  // namespace

void RememberCertificateFailure(const std::string& host) {
  std::lock_guard<std::mutex> guard(refusedLock);
  RefusedHosts().insert(host);
}

bool CertificateFailed(const std::string& host) {
  std::lock_guard<std::mutex> guard(refusedLock);
  return RefusedHosts().count(host) != 0;
}

void ForgetCertificateFailuresForTesting() {
  std::lock_guard<std::mutex> guard(refusedLock);
  RefusedHosts().clear();
}

std::string CertificateFailureText(const httplib::SSLClient& client) {
  const long result = client.get_openssl_verify_result();
  // The chain can verify while the host name does not match; OpenSSL then reports X509_V_OK, so
  // that case gets its own text.
  if (result == X509_V_OK) return "certificate does not name the host";
  return X509_verify_cert_error_string(result);
}

std::optional<uint64_t> ContentLength(const httplib::Response& answer) {
  if (!answer.has_header("Content-Length")) return std::nullopt;
  const std::string text = answer.get_header_value("Content-Length");
  // At most 19 digits keeps stoull within uint64_t (nineteen nines is below 2^64), so it cannot
  // throw; signs, spaces and empty text are refused.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoull(text);
}

httplib::Headers WithUserAgent(const httplib::Headers& headers) {
  httplib::Headers out = headers;
  // A User-Agent the caller already set is kept; the header list compares names without regard to
  // case, so any spelling of the name counts.
  if (out.find("User-Agent") == out.end()) out.emplace("User-Agent", kUserAgent);
  return out;
}

}  // namespace comm
