/*
 * Reads the service hosts and ports from the environment at each call, falling back to the
 * built-in values, and builds the HTTPS addresses handed to the browser.
 */
#include "http/Endpoints.h"

#include <cstdlib>

namespace {

std::string Variable(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

int Port(const char* name, int fallback) {
  const char* value = std::getenv(name);
  // The first character must be a digit, so " 80" and "+80" fall back to the default even though
  // strtol would skip the space or take the sign.
  if (!value || *value < '0' || *value > '9') return fallback;
  char* end = nullptr;
  long port = std::strtol(value, &end, 10);
  if (*end != '\0' || port < 1 || port > 65535) return fallback;
  return static_cast<int>(port);
}

}  // namespace

std::string ServiceHost() { return Variable("QV_SERVICE_HOST", "pc.quorvane-cloud.com"); }
std::string ReportHost() { return Variable("QV_REPORT_HOST", "report.quorvane-cloud.com"); }
std::string StaticHost() { return Variable("QV_STATIC_HOST", "static.quorvane-cloud.com"); }
int HttpsPort() { return Port("QV_HTTPS_PORT", 443); }
int HttpPort() { return Port("QV_HTTP_PORT", 80); }

std::string HttpsAddress(std::string_view host, std::string_view pathAndQuery) {
  std::string address = "https://";
  address += host;
  if (int port = HttpsPort(); port != 443) address += ":" + std::to_string(port);
  address += pathAndQuery;
  return address;
}
