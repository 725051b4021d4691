#include "http/HttpLibRequest.h"

#include "http/Endpoints.h"
#include "http/HttpClientSettings.h"
#include "support/LogWriter.h"

namespace {

constexpr time_t kConnectionTimeout = 5;

void Post(httplib::ClientImpl& client, const std::string& path, const httplib::Headers& headers,
          const std::string& body, std::string& result) {
  comm::ApplyCommonSettings(client, kConnectionTimeout);
  auto answer = client.Post(path.c_str(), comm::WithUserAgent(headers), body, "application/json");
  if (answer) result = answer->body;
}

}  // namespace

void httplib_post_json(const std::string& host, const std::string& path,
                       const HttpHeaderMap& headers, const char* body, std::string& result) {
  httplib::Headers list(headers.begin(), headers.end());
  httplib_request_muti(host, path, list, body ? std::string(body) : std::string(), result);
}

void httplib_request_muti(const std::string& host, const std::string& path,
                          const httplib::Headers& headers, const std::string& body,
                          std::string& result) {
  httplib_request(host, path, headers, body, result, true);
  if (!result.empty()) return;
  QV_LOG(CLogWriter::Info, L"https turn to http");
  httplib_request(host, path, headers, body, result, false);
}

void httplib_request(const std::string& host, const std::string& path,
                     const httplib::Headers& headers, const std::string& body,
                     std::string& result, bool https) {
  if (!https) {
    httplib::ClientImpl client(host, HttpPort());
    Post(client, path, headers, body, result);
    return;
  }
  httplib::SSLClient client(host, HttpsPort());
  std::string caFile;
  if (comm::FindCaBundle(caFile)) {
    client.set_ca_cert_path(comm::CaFileForTls(caFile));
    client.enable_server_certificate_verification(true);
  } else {
    QV_LOG(CLogWriter::Error, L"can not find cacert file");
    client.enable_server_certificate_verification(false);
  }
  Post(client, path, headers, body, result);
}
