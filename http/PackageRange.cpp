/*
 * Fetches one inclusive byte range of the package into memory and sorts the answer into Piece,
 * NoRanges or Failed. fetch_package_range picks the scheme. FetchOver builds a fresh client for
 * each attempt through MakeClient, applies the shared time-outs and calls fetch_range, which sends
 * the Range header and judges the head before any body is read. A certificate refused over HTTPS
 * is remembered per host, and that record blocks the fallback to plain HTTP.
 */
#include "http/PackageRange.h"

#include <charconv>
#include <chrono>
#include <memory>

#include "http/Endpoints.h"
#include "http/HttpClientSettings.h"
#include "http/NetworkLimits.h"
#include "http/ProxySettings.h"
#include "support/LogWriter.h"

namespace comm {

namespace {

// "bytes FIRST-LAST/TOTAL": true with total when it names exactly first..last.
bool ContentRangeIs(const std::string& text, uint64_t first, uint64_t last, uint64_t& total) {
  std::string expected = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/";
  if (text.rfind(expected, 0) != 0) return false;
  const char* begin = text.data() + expected.size();
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(begin, end, total);
  return ec == std::errc() && stop == end && begin != end && total > last;
}

constexpr time_t kConnectionTimeout = 300;

std::unique_ptr<httplib::ClientImpl> MakeClient(const PackageAddress& address, bool https) {
  const std::string& host = address.host;
  if (!https) {
    // A port of 0 in the address stands for the scheme's default port.
    auto client = std::make_unique<httplib::ClientImpl>(host, address.httpPort ? address.httpPort : HttpPort());
    ApplyProxy(*client, host, false);
    return client;
  }
  std::string caFile;
  // A missing bundle is only logged; the client is still built, with verification switched on.
  if (!FindCaBundle(caFile)) QV_LOG(CLogWriter::Error, L"can not find cacert file");
  auto client = std::make_unique<httplib::SSLClient>(host, address.httpsPort ? address.httpsPort : HttpsPort());
  client->set_ca_cert_path(CaFileForTls(caFile));
  client->enable_server_certificate_verification(true);
  ApplyProxy(*client, host, true);
  return client;
}

RangeAnswer FetchOver(const PackageAddress& address, bool https, uint64_t first, uint64_t last,
                      const httplib::Headers& headers) {
  std::unique_ptr<httplib::ClientImpl> client = MakeClient(address, https);
  ApplyCommonSettings(*client, kConnectionTimeout, DownloadStallWindow());
  RangeAnswer answer = fetch_range(*client, address.path, first, last, headers);
  if (https && answer.error == httplib::Error::SSLServerVerification) {
    // Recorded so that fetch_package_range, in this call or a later one, does not retry this host
    // over plain HTTP. The cast below holds because MakeClient builds an SSLClient whenever https
    // is true.
    RememberCertificateFailure(address.host);
    answer.detail = "server certificate refused (" +
                    CertificateFailureText(static_cast<httplib::SSLClient&>(*client)) + ")";
  }
  return answer;
}

// Whether HTTPS could not be reached at all, so that plain HTTP may be tried.
bool Unreachable(const RangeAnswer& answer) {
  // Status 0 means no head arrived. Only connection-level errors count, so a refused certificate
  // or any HTTP status keeps the HTTPS answer.
  return answer.status == 0 &&
         (answer.error == httplib::Error::Connection || answer.error == httplib::Error::ConnectionTimeout ||
          answer.error == httplib::Error::SSLConnection || answer.error == httplib::Error::SSLLoadingCerts);
}

std::string Validator(const httplib::Response& head) {
  if (head.has_header("ETag")) return head.get_header_value("ETag");
  return head.get_header_value("Last-Modified");
}

}  // namespace

RangeAnswer fetch_range(httplib::ClientImpl& client, const std::string& path, uint64_t first,
                        uint64_t last, const httplib::Headers& headers) {
  RangeAnswer answer;
  // The count is inclusive: 100..199 gives 100.
  const uint64_t wanted = last - first + 1;
  // The deadline covers the whole transfer from this point, not only a pause between chunks.
  const auto deadline = std::chrono::steady_clock::now() + DownloadStallWindow();
  httplib::Headers request = headers;
  request.emplace("Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last));
  bool rangeRight = false;
  auto result = client.Get(
      path.c_str(), WithUserAgent(request),
      [&](const httplib::Response& head) {
        answer.status = head.status;
        answer.validator = Validator(head);
        rangeRight = head.status == 206 &&
                     ContentRangeIs(head.get_header_value("Content-Range"), first, last, answer.total);
        return rangeRight;  // anything else: its body is not wanted
      },
      [&](const char* data, size_t length) {
        if (length > wanted - answer.bytes.size()) return false;  // more than asked for
        answer.bytes.append(data, length);
        // Past the deadline the transfer is cancelled, unless this chunk completes the range.
        return answer.bytes.size() == wanted || std::chrono::steady_clock::now() < deadline;
      });
  answer.error = result.error();
  // A 200 is judged first. Its body was refused in the head callback, so the result carries an
  // error, yet the status alone marks a server without range support.
  if (answer.status == 200) {
    answer.kind = RangeAnswer::Kind::NoRanges;
  } else if (rangeRight && result && answer.bytes.size() == wanted) {
    answer.kind = RangeAnswer::Kind::Piece;
  } else {
    answer.detail = answer.status == 0 ? "no answer (" + httplib::to_string(result.error()) + ")"
                    : !rangeRight      ? "status " + std::to_string(answer.status) + " without the range asked for"
                                       : "a body of " + std::to_string(answer.bytes.size()) + " bytes for " +
                                             std::to_string(wanted) + " asked";
  }
  // Only a complete, confirmed piece keeps its bytes; any partial body is dropped.
  if (answer.kind != RangeAnswer::Kind::Piece) answer.bytes.clear();
  return answer;
}

RangeAnswer fetch_package_range(const PackageAddress& address, bool httpsFirst, uint64_t first,
                                uint64_t last, const httplib::Headers& headers) {
  // Without httpsFirst, plain HTTP is the only attempt.
  if (!httpsFirst) return FetchOver(address, false, first, last, headers);
  RangeAnswer answer = FetchOver(address, true, first, last, headers);
  // HTTP is tried only when HTTPS got no connection at all and the host has no recorded
  // certificate failure.
  if (!Unreachable(answer) || CertificateFailed(address.host)) return answer;
  return FetchOver(address, false, first, last, headers);
}

}  // namespace comm
