// The request client: posts one JSON body to a service endpoint and hands back the body of the
// answer. HTTPS is tried first and plain HTTP second, each on a connection of its own.
//
//   HTTPS: port QV_HTTPS_PORT (443), connection and read time-outs of 5 seconds, the server
//          certificate verified against cacert.pem from the temporary folder (else beside the
//          executable); without a bundle the line "can not find cacert file" is logged and the
//          request goes out unverified.
//   HTTP:  port QV_HTTP_PORT (80), the same time-outs.
//   Both:  redirects are not followed; the content type is "application/json".
//
// The result string is assigned only when an answer arrives, whatever its status, and is never
// cleared, so callers pass an empty one: it stays empty when no answer came. An HTTPS answer
// with an empty body counts as none and the HTTP attempt follows ("https turn to http" is
// logged); an HTTPS answer with a body, even an error answer, ends the exchange.
//
// The calls keep no state and may run on several threads at once. They block until the answer
// arrives or the time-outs expire, so callers run them off the UI thread.
#pragma once
#include <httplib.h>

#include <map>
#include <string>

// Header name to value; the request sends all headers ordered by name without regard to case.
using HttpHeaderMap = std::map<std::string, std::string>;

void httplib_post_json(const std::string& host, const std::string& path,
                       const HttpHeaderMap& headers, const char* body, std::string& result);

void httplib_request_muti(const std::string& host, const std::string& path,
                          const httplib::Headers& headers, const std::string& body,
                          std::string& result);

// One attempt: HTTPS when https is true, else HTTP.
void httplib_request(const std::string& host, const std::string& path,
                     const httplib::Headers& headers, const std::string& body,
                     std::string& result, bool https);
