// The proxy of a request, from the environment as curl and most Linux programs read it:
//
//   https_proxy / HTTPS_PROXY   proxy of HTTPS requests (a CONNECT tunnel through it)
//   http_proxy  / HTTP_PROXY    proxy of plain HTTP requests
//   no_proxy    / NO_PROXY      hosts reached directly: a comma-separated list of names, each
//                               matching the host itself and every name below it ("example.com"
//                               and ".example.com" both match "a.example.com"); "*" matches all
//
// The lower-case form wins when both are set; an empty value counts as unset. A proxy is
// written "[http://][user:password@]host[:port]" (port 1080 when none is given, as curl does);
// the user and password go out as basic authentication. The variables are read at each request.
#pragma once
#include <httplib.h>

#include <optional>
#include <string>

namespace comm {

struct ProxyAddress {
  std::string host;
  int port = 1080;
  std::string user;
  std::string password;
};

// The proxy for a request to `host` over HTTPS (https true) or HTTP; nothing when it goes direct.
std::optional<ProxyAddress> ProxyFor(const std::string& host, bool https);

// Sets the proxy for that request on the client, and logs which one is used.
void ApplyProxy(httplib::ClientImpl& client, const std::string& host, bool https);

// Parsing, for tests: a proxy text, and whether a no_proxy list exempts a host.
std::optional<ProxyAddress> ParseProxy(const std::string& text);
bool NoProxyMatches(const std::string& list, const std::string& host);

}  // namespace comm
