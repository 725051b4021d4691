// Command line of cloud-service: where it listens, what it serves and where it keeps reports.
//
//   cloud-service [--listen ADDR] [--http-port N] [--https-port N --cert FILE --key FILE]
//                 [--public-host NAME] [--root DIR] [--db FILE]
//                 [--request-deadline SECONDS] [--idle-timeout SECONDS] [--rate BYTES_PER_SECOND]
//   cloud-service make-demo-root DIR [--standins DIR]
//
// A port is a number, 0 (that listener is off) or "auto" (any free port; the port chosen is
// printed on standard output once the service is ready, which is how tests find it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "reference_service/Connections.h"

namespace cloudservice {

constexpr int kPortOff = 0;
constexpr int kPortAuto = -1;

struct ServiceOptions {
  std::string listen = "127.0.0.1";
  std::string publicHost;  // host name written into package addresses; the listen address if empty
  int httpPort = 80;
  int httpsPort = kPortOff;  // 443 when a certificate is given and no port is
  std::string certFile;
  std::string keyFile;
  std::string root = ".";
  std::string dbFile;  // <root>/reports.db when empty
  ConnectionLimits connections;  // tests shorten the deadlines to see them pass quickly
  uint64_t rate = 0;   // bytes a second each connection may send; 0 for no limit
};

struct OptionsResult {
  ServiceOptions options;
  std::string error;  // empty when the command line was understood
  bool help = false;
};

OptionsResult ParseServiceOptions(const std::vector<std::string>& args);

// Usage text of the whole program, both forms.
const char* UsageText();

}  // namespace cloudservice
