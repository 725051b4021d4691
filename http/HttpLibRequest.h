// The request client: posts one JSON body to a service endpoint and hands back the body of the
// answer. HTTPS is tried first and plain HTTP second, each on a connection of its own.
//
//   HTTPS: port QV_HTTPS_PORT (443), connection and read time-outs of 5 seconds, the server
//          certificate verified against cacert.pem from the temporary folder (else beside the
//          executable); without a bundle the line "can not find cacert file" is logged and the
//          request goes out unverified.
//   HTTP:  port QV_HTTP_PORT (80), the same time-outs.
//   Both:  redirects are not followed; the content type is "application/json"; the proxy of
//          https_proxy / http_proxy unless no_proxy exempts the host (http/ProxySettings.h).
//
// Bounds (RequestLimits): the answer is read up to maxAnswerBytes and no further: a longer
// answer (by its Content-Length or by what arrives) counts as failed. The whole exchange, both
// attempts together, ends by `total`: a server that trickles its answer is cut off then.
//
// When HTTP follows HTTPS: when the HTTPS attempt could not connect at all (refused,
// unreachable, timed out, no TLS), when it got no answer, or when its answer had an empty body
// ("https turn to http" is logged). Never when the server's certificate failed verification:
// that host is then refused over HTTP too for the rest of the run (the log names the verifier's
// error). Nor after an answer beyond the size bound or once the time is up.
//
// The result string is assigned only when an answer arrives within the bounds, whatever its
// status, and is never cleared, so callers pass an empty one: it stays empty when no answer came.
//
// The calls keep no state beyond the hosts whose certificate failed, and may run on several
// threads at once. They block until the answer arrives or the bounds expire, so callers run
// them off the UI thread.
#pragma once
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

// Header name to value; the request sends all headers ordered by name without regard to case.
using HttpHeaderMap = std::map<std::string, std::string>;

struct RequestLimits {
  size_t maxAnswerBytes = size_t{1} << 20;
  std::chrono::milliseconds total = std::chrono::seconds(30);
};

enum class RequestOutcome {
  Answered,            // the result holds the answer's body
  NoAnswer,            // neither attempt brought an answer with a body
  AnswerTooLarge,      // an answer beyond maxAnswerBytes; nothing more was read
  TimedOut,            // the exchange ran out of time
  CertificateRefused,  // the host's certificate failed verification (now or earlier in the run)
};

// A short English name of an outcome, for the log.
const char* RequestOutcomeText(RequestOutcome outcome);

RequestOutcome httplib_post_json(const std::string& host, const std::string& path,
                                 const HttpHeaderMap& headers, const char* body,
                                 std::string& result, const RequestLimits& limits = {});

RequestOutcome httplib_request_muti(const std::string& host, const std::string& path,
                                    const httplib::Headers& headers, const std::string& body,
                                    std::string& result, const RequestLimits& limits = {});

// One attempt: HTTPS when https is true, else HTTP; no HTTP after a refused certificate is the
// caller's rule (httplib_request_muti keeps it).
RequestOutcome httplib_request(const std::string& host, const std::string& path,
                               const httplib::Headers& headers, const std::string& body,
                               std::string& result, bool https, const RequestLimits& limits = {});
