/*
 * Turns the proxy variables of the environment into a client setting for one request. ProxyFor
 * reads the variable for the scheme, sends the request direct when no_proxy matches, then parses
 * the text with ParseProxy. ApplyProxy sets the result, plus basic authentication, on the client.
 * Nothing is cached; the environment is read at each call.
 */
#include "http/ProxySettings.h"

#include <cctype>
#include <cstdlib>

#include "support/LogWriter.h"
#include "support/TextHelpers.h"

namespace comm {
namespace {

std::string Variable(const char* lower, const char* upper) {
  // The lower-case name is tried first, and an empty value falls through to the upper-case one.
  for (const char* name : {lower, upper}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return {};
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Trimmed(const std::string& text) {
  // Only spaces and tabs are trimmed.
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "host:port" or "[v6]:port" of a no_proxy entry, without the port.
std::string EntryHost(const std::string& entry) {
  if (!entry.empty() && entry[0] == '[') {
    size_t close = entry.find(']');
    // "[::1]:8080" gives "::1"; an opening bracket with no closing one leaves the entry as it is.
    return close == std::string::npos ? entry : entry.substr(1, close - 1);
  }
  size_t colon = entry.find(':');
  // A single colon marks a port, so "host:80" gives "host". Two or more colons, as in a bare IPv6
  // address, leave the entry whole.
  if (colon != std::string::npos && entry.find(':', colon + 1) == std::string::npos)
    return entry.substr(0, colon);
  return entry;
}

}  // namespace

std::optional<ProxyAddress> ParseProxy(const std::string& text) {
  std::string rest = Trimmed(text);
  size_t scheme = rest.find("://");
  if (scheme != std::string::npos) {
    if (Lower(rest.substr(0, scheme)) != "http") return std::nullopt;  // only plain proxies
    rest = rest.substr(scheme + 3);
  }
  // Any path after the host part is dropped.
  rest = rest.substr(0, rest.find('/'));
  ProxyAddress proxy;
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string credentials = rest.substr(0, at);
    rest = rest.substr(at + 1);
    size_t colon = credentials.find(':');
    proxy.user = credentials.substr(0, colon);
    if (colon != std::string::npos) proxy.password = credentials.substr(colon + 1);
  }
  size_t portColon = rest.rfind(':');
  // A colon followed by ']' lies inside an IPv6 literal. So "[::1]" keeps the default port, while
  // "[::1]:3128" takes 3128.
  if (portColon != std::string::npos && rest.find(']', portColon) == std::string::npos) {
    std::string port = rest.substr(portColon + 1);
    rest = rest.substr(0, portColon);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    proxy.port = std::atoi(port.c_str());
    if (proxy.port < 1 || proxy.port > 65535) return std::nullopt;
  }
  if (rest.size() > 2 && rest.front() == '[' && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
  if (rest.empty()) return std::nullopt;
  proxy.host = rest;
  return proxy;
}

bool NoProxyMatches(const std::string& list, const std::string& host) {
  const std::string name = Lower(host);
  size_t start = 0;
  // The loop runs once past the last comma, so the final entry is read. An empty list yields one
  // empty entry and no match.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string entry = Lower(Trimmed(list.substr(start, comma - start)));
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (entry == "*") return true;
    entry = EntryHost(entry);
    while (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (name == entry) return true;
    // A suffix match must start at a dot: "example.com" matches "a.example.com" but not
    // "badexample.com".
    if (name.size() > entry.size() && name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
        name[name.size() - entry.size() - 1] == '.')
      return true;
  }
  return false;
}

std::optional<ProxyAddress> ProxyFor(const std::string& host, bool https) {
  const std::string text = https ? Variable("https_proxy", "HTTPS_PROXY")
                                 : Variable("http_proxy", "HTTP_PROXY");
  if (text.empty()) return std::nullopt;
  // no_proxy is checked before the proxy text is parsed, so an exempt host goes direct even when
  // the proxy text is unusable.
  if (NoProxyMatches(Variable("no_proxy", "NO_PROXY"), host)) return std::nullopt;
  std::optional<ProxyAddress> proxy = ParseProxy(text);
  // An unusable proxy is logged, and the empty result sends the request direct.
  if (!proxy)
    QV_LOG(CLogWriter::Error, L" proxy %s not usable (http://host:port expected), going direct ",
           NarrowToWide(text).c_str());
  return proxy;
}

void ApplyProxy(httplib::ClientImpl& client, const std::string& host, bool https) {
  std::optional<ProxyAddress> proxy = ProxyFor(host, https);
  if (!proxy) return;
  client.set_proxy(proxy->host.c_str(), proxy->port);
  // Authentication is sent only when there is a user; the password may be empty.
  if (!proxy->user.empty()) client.set_proxy_basic_auth(proxy->user.c_str(), proxy->password.c_str());
  QV_LOG(CLogWriter::Info, L" %s through proxy %s:%d ", https ? L"https" : L"http",
         NarrowToWide(proxy->host).c_str(), proxy->port);
}

}  // namespace comm
