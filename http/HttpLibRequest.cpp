/*
 * Posts one JSON body over cpp-httplib and returns the answer's body under a size bound and one
 * deadline. httplib_request_muti fixes the deadline, then runs Attempt over HTTPS and, only after
 * NoAnswer or an empty body, over HTTP with whatever time is left. Attempt builds a fresh client
 * for its scheme, sets the proxy and CA verification, and hands off to Post. Post gathers the body
 * through BoundedBody and turns the send's result into a RequestOutcome. The only state shared
 * between calls is the per-run record of hosts whose certificate was refused, which is written in
 * Attempt and read before any connection.
 */
#include "http/HttpLibRequest.h"

#include "http/Endpoints.h"
#include "http/ExchangeDeadline.h"
#include "http/HttpClientSettings.h"
#include "http/ProxySettings.h"
#include "support/LogWriter.h"
#include "support/TextHelpers.h"

namespace {

// Seconds handed to comm::ApplyCommonSettings for each client, beside the time left before the
// exchange deadline.
constexpr time_t kConnectionTimeout = 5;

// The answer's body, gathered up to the bound.
struct BoundedBody {
  explicit BoundedBody(size_t bound) : limit(bound) {}
  size_t limit;
  std::string body;
  // Set by either check below; Post reads it after send, so an answer cut off for size is reported
  // as AnswerTooLarge rather than as a failed send.
  bool tooLarge = false;

  // Runs on the response head before any body arrives; returning false stops the receive. With a
  // limit of 1 MiB, a Content-Length of 2 MiB is refused unread. Without a Content-Length it
  // passes, and Append enforces the bound.
  bool Accept(const httplib::Response& head) {
    const std::optional<uint64_t> length = comm::ContentLength(head);
    if (length && *length > static_cast<uint64_t>(limit)) tooLarge = true;
    return !tooLarge;
  }
  bool Append(const char* data, size_t length) {
    // body.size() never exceeds limit, because a piece is only appended when it fits, so this
    // subtraction cannot wrap. With a limit of 10, 8 bytes held and a 3-byte piece: 3 > 2, so
    // nothing of the piece is kept.
    if (length > limit - body.size()) {
      tooLarge = true;
      return false;
    }
    body.append(data, length);
    return true;
  }
};

RequestOutcome Post(httplib::ClientImpl& client, const std::string& path,
                    const httplib::Headers& headers, const std::string& body, std::string& result,
                    const RequestLimits& limits, comm::Clock::time_point deadline) {
  comm::ApplyCommonSettings(client, kConnectionTimeout, comm::Remaining(deadline));
  BoundedBody answer(limits.maxAnswerBytes);
  httplib::Request request;
  request.method = "POST";
  request.path = path;
  request.headers = comm::WithUserAgent(headers);
  request.headers.emplace("Content-Type", "application/json");
  request.body = body;
  // Both handlers hold answer by reference, which is valid because send returns before Post does.
  request.response_handler = [&answer](const httplib::Response& head) { return answer.Accept(head); };
  request.content_receiver = [&answer](const char* data, size_t length, uint64_t, uint64_t) {
    return answer.Append(data, length);
  };
  httplib::Response response;
  httplib::Error error = httplib::Error::Success;
  bool answered = false;
  bool expired = false;
  {
    comm::ExchangeDeadline watch(client, deadline);
    answered = client.send(request, response, error);
    expired = watch.Expired();
  }
  // Order matters: a size abort also makes send fail, and an expired exchange would otherwise be
  // reported as NoAnswer.
  if (answer.tooLarge) return RequestOutcome::AnswerTooLarge;
  if (expired) return RequestOutcome::TimedOut;
  if (!answered)
    return error == httplib::Error::SSLServerVerification ? RequestOutcome::CertificateRefused
                                                          : RequestOutcome::NoAnswer;
  // Assigned for any answer within bounds, whatever its HTTP status.
  result = answer.body;
  return RequestOutcome::Answered;
}

RequestOutcome Attempt(const std::string& host, const std::string& path,
                       const httplib::Headers& headers, const std::string& body,
                       std::string& result, bool https, const RequestLimits& limits,
                       comm::Clock::time_point deadline) {
  if (!https) {
    httplib::ClientImpl client(host, HttpPort());
    comm::ApplyProxy(client, host, false);
    return Post(client, path, headers, body, result, limits, deadline);
  }
  httplib::SSLClient client(host, HttpsPort());
  comm::ApplyProxy(client, host, true);
  std::string caFile;
  // Without a bundle, verification is switched off and the request still goes out.
  if (comm::FindCaBundle(caFile)) {
    client.set_ca_cert_path(comm::CaFileForTls(caFile));
    client.enable_server_certificate_verification(true);
  } else {
    QV_LOG(CLogWriter::Error, L"can not find cacert file");
    client.enable_server_certificate_verification(false);
  }
  RequestOutcome outcome = Post(client, path, headers, body, result, limits, deadline);
  if (outcome == RequestOutcome::CertificateRefused) {
    // Later httplib_request_muti calls for this host stop before connecting.
    comm::RememberCertificateFailure(host);
    QV_LOG(CLogWriter::Error, L" https %s%s: server certificate refused (%s); no plain http to this host ",
           NarrowToWide(host).c_str(), NarrowToWide(path).c_str(),
           NarrowToWide(comm::CertificateFailureText(client)).c_str());
  }
  return outcome;
}

// Only AnswerTooLarge and TimedOut are logged here; other outcomes pass silently.
void LogBoundsFailure(RequestOutcome outcome, const std::string& host, const std::string& path,
                      const RequestLimits& limits) {
  if (outcome == RequestOutcome::AnswerTooLarge)
    QV_LOG(CLogWriter::Error, L" %s%s: answer larger than %d bytes, not read ",
           NarrowToWide(host).c_str(), NarrowToWide(path).c_str(),
           static_cast<int>(limits.maxAnswerBytes));
  if (outcome == RequestOutcome::TimedOut)
    QV_LOG(CLogWriter::Error, L" %s%s: no complete answer within %d ms ",
           NarrowToWide(host).c_str(), NarrowToWide(path).c_str(),
           static_cast<int>(limits.total.count()));
}

}  // namespace

const char* RequestOutcomeText(RequestOutcome outcome) {
  switch (outcome) {
    case RequestOutcome::Answered: return "answered";
    case RequestOutcome::NoAnswer: return "host unreachable or no answer";
    case RequestOutcome::AnswerTooLarge: return "answer too large";
    case RequestOutcome::TimedOut: return "timed out";
    case RequestOutcome::CertificateRefused: return "certificate refused";
  }
  // Reached only for a value that is not one of the enumerators.
  return "?";
}

RequestOutcome httplib_post_json(const std::string& host, const std::string& path,
                                 const HttpHeaderMap& headers, const char* body,
                                 std::string& result, const RequestLimits& limits) {
  httplib::Headers list(headers.begin(), headers.end());
  // A null body is sent as an empty one.
  return httplib_request_muti(host, path, list, body ? std::string(body) : std::string(), result,
                              limits);
}

RequestOutcome httplib_request_muti(const std::string& host, const std::string& path,
                                    const httplib::Headers& headers, const std::string& body,
                                    std::string& result, const RequestLimits& limits) {
  if (comm::CertificateFailed(host)) {
    QV_LOG(CLogWriter::Error, L" %s%s not asked: its certificate was refused earlier in this run ",
           NarrowToWide(host).c_str(), NarrowToWide(path).c_str());
    return RequestOutcome::CertificateRefused;
  }
  // One deadline covers both attempts, so HTTP gets only the time HTTPS left.
  const comm::Clock::time_point deadline = comm::Clock::now() + limits.total;
  RequestOutcome outcome = Attempt(host, path, headers, body, result, true, limits, deadline);
  // An answer with an empty body falls through to HTTP, as NoAnswer does.
  if (outcome == RequestOutcome::Answered && !result.empty()) return outcome;
  // AnswerTooLarge, TimedOut and CertificateRefused end the exchange without HTTP.
  if (outcome != RequestOutcome::Answered && outcome != RequestOutcome::NoAnswer) {
    LogBoundsFailure(outcome, host, path, limits);
    return outcome;
  }
  QV_LOG(CLogWriter::Info, L"https turn to http");
  outcome = Attempt(host, path, headers, body, result, false, limits, deadline);
  LogBoundsFailure(outcome, host, path, limits);
  // An empty HTTP answer counts as NoAnswer, even though result was assigned (empty).
  if (outcome == RequestOutcome::Answered && result.empty()) return RequestOutcome::NoAnswer;
  return outcome;
}

RequestOutcome httplib_request(const std::string& host, const std::string& path,
                               const httplib::Headers& headers, const std::string& body,
                               std::string& result, bool https, const RequestLimits& limits) {
  // A deadline of its own, and no check of earlier certificate refusals.
  return Attempt(host, path, headers, body, result, https, limits,
                 comm::Clock::now() + limits.total);
}
