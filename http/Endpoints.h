// Where the installer's services live. The built-in host names are the production service; the
// environment overrides them so that tests and the demo talk to a service on this machine:
//
//   QV_SERVICE_HOST  install info and the agreement page   default pc.quorvane-cloud.com
//   QV_REPORT_HOST   install event reports                 default report.quorvane-cloud.com
//   QV_STATIC_HOST   the fallback package                  default static.quorvane-cloud.com
//   QV_HTTPS_PORT    port of every HTTPS attempt           default 443
//   QV_HTTP_PORT     port of every HTTP attempt            default 80
//
// The ports apply to every host, the package host named in the service's answer included. An
// empty variable, or a port that is not a number from 1 to 65535, counts as unset. The values
// are read at each call, so a test can change them between requests.
#pragma once
#include <string>
#include <string_view>

std::string ServiceHost();
std::string ReportHost();
std::string StaticHost();
int HttpsPort();
int HttpPort();

// "https://" + host, ":port" when the HTTPS port is not 443, then the path (with its query), for
// addresses that are handed to the browser: the agreement page and the fallback package.
std::string HttpsAddress(std::string_view host, std::string_view pathAndQuery);
