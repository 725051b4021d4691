/*
 * Turns the command-line arguments into ServiceOptions: each flag takes exactly one value, the
 * first bad flag or value stops parsing with an error, and --help stops at once. After the loop,
 * CheckCombination refuses inconsistent sets and fills defaults that depend on other options (the
 * HTTPS port, the public host, the database path); an empty error means the options are usable.
 */
#include "reference_service/ServiceOptions.h"

#include <charconv>

namespace cloudservice {

namespace {

bool ParsePort(const std::string& text, int& port) {
  // "auto" becomes the kPortAuto value; numbers from 0 to 65535 are kept as given.
  if (text == "auto") {
    port = kPortAuto;
    return true;
  }
  int value = 0;
  // The end check refuses trailing text such as "80 " or "80x"; from_chars refuses a leading sign
  // or space.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 || value > 65535) {
    return false;
  }
  port = value;
  return true;
}

bool ParseSeconds(const std::string& text, std::chrono::seconds& seconds) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only 1 to 3600 is accepted, so a deadline or timeout is never zero.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 3600) {
    return false;
  }
  seconds = std::chrono::seconds(value);
  return true;
}

// A whole positive number of bytes a second, or 0 for no limit.
bool ParseRate(const std::string& text, uint64_t& rate) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "0" is accepted and means no limit; a value beyond uint64_t fails through `ec`.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  rate = value;
  return true;
}

std::string CheckCombination(ServiceOptions& o, bool httpsPortGiven) {
  // True when either file is given; the next check demands both.
  bool haveCert = !o.certFile.empty() || !o.keyFile.empty();
  if (haveCert && (o.certFile.empty() || o.keyFile.empty())) {
    return "--cert and --key go together";
  }
  // Only when --https-port is absent do the certificate files imply port 443; an explicit
  // --https-port is kept as given.
  if (!httpsPortGiven && haveCert) o.httpsPort = 443;
  // This runs after the default above, so --cert and --key alone are enough to enable HTTPS.
  if (o.httpsPort != kPortOff && !haveCert) return "HTTPS needs --cert and --key";
  if (o.httpPort == kPortOff && o.httpsPort == kPortOff) return "both listeners are off";
  if (o.listen.empty()) return "--listen needs an address";
  // Defaults are filled only once the checks pass; for example, a root of "/srv/demo" gives the
  // database "/srv/demo/reports.db".
  if (o.publicHost.empty()) o.publicHost = o.listen;
  if (o.dbFile.empty()) o.dbFile = o.root + "/reports.db";
  return {};
}

}  // namespace

OptionsResult ParseServiceOptions(const std::vector<std::string>& args) {
  OptionsResult result;
  ServiceOptions& o = result.options;
  bool httpsPortGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Checked before the value test, so "--help" works as the last argument; flags parsed before
    // it are kept but unchecked.
    if (flag == "--help" || flag == "-h") {
      result.help = true;
      return result;
    }
    // Any flag in last place fails here, even an unknown one, hence the two-sided message.
    if (i + 1 >= args.size()) {
      result.error = "unknown flag or missing value: " + flag;
      return result;
    }
    // The pre-increment consumes the value, so the loop's own increment moves to the next flag.
    const std::string& value = args[++i];
    if (flag == "--http-port" || flag == "--https-port") {
      int& port = flag == "--http-port" ? o.httpPort : o.httpsPort;
      if (!ParsePort(value, port)) {
        result.error = flag + " wants a port number, 0 or auto, not \"" + value + "\"";
        return result;
      }
      // Records that the HTTPS port was given explicitly, "auto" included, so CheckCombination
      // does not apply 443.
      httpsPortGiven = httpsPortGiven || flag == "--https-port";
    } else if (flag == "--listen") {
      o.listen = value;
    } else if (flag == "--public-host") {
      o.publicHost = value;
    } else if (flag == "--cert") {
      o.certFile = value;
    } else if (flag == "--key") {
      o.keyFile = value;
    } else if (flag == "--root") {
      o.root = value;
    } else if (flag == "--db") {
      o.dbFile = value;
    } else if (flag == "--request-deadline" || flag == "--idle-timeout") {
      // One reference picks the field to fill, so both flags share the parsing and the error text.
      auto& seconds = flag == "--request-deadline" ? o.connections.requestDeadline
                                                   : o.connections.idleTimeout;
      if (!ParseSeconds(value, seconds)) {
        result.error = flag + " wants a number of seconds from 1 to 3600, not \"" + value + "\"";
        return result;
      }
    } else if (flag == "--rate") {
      if (!ParseRate(value, o.rate)) {
        result.error = "--rate wants a number of bytes a second (0 = no limit), not \"" + value + "\"";
        return result;
      }
    } else {
      // An unknown flag is reported only after its value has been consumed.
      result.error = "unknown flag: " + flag;
      return result;
    }
  }
  // Reached only when every flag parsed; the error stays empty when the combination is consistent.
  result.error = CheckCombination(o, httpsPortGiven);
  return result;
}

// A string literal, so the text lives for the whole program and the caller must not free it.
const char* UsageText() {
  return R"(usage:
  cloud-service [--listen ADDR] [--http-port N] [--https-port N --cert FILE --key FILE]
                [--public-host NAME] [--root DIR] [--db FILE]
                [--request-deadline SECONDS] [--idle-timeout SECONDS] [--rate BYTES_PER_SECOND]
  cloud-service make-demo-root DIR [--standins DIR]

The reference service of the cloud-PC client installer.

  --listen ADDR       address to listen on (default 127.0.0.1)
  --http-port N       plain HTTP port (default 80; 0 = off; auto = any free port)
  --https-port N      HTTPS port (default 443 when --cert is given, else off; 0 = off; auto)
  --cert FILE         server certificate chain (PEM) for HTTPS
  --key FILE          private key (PEM) of that certificate
  --public-host NAME  host name written into package addresses (default: the listen address);
                      the installer reaches it on its own configured ports
  --root DIR          the served folder (default .): catalogue.json, packages/, person/,
                      and agreement.html (optional page template)
  --db FILE           SQLite file of received reports (default <root>/reports.db)
  --request-deadline SECONDS
                      a request's head and body must arrive within this time, or the
                      connection is closed without an answer (default 10)
  --idle-timeout SECONDS
                      a connection without a request for this long is closed (default 5)
  --rate BYTES_PER_SECOND
                      each connection sends at most this many bytes a second (the answer's
                      bytes, before TLS), as over a slow link: 12500000 is 100 Mbit/s
                      (default 0: no limit)

Endpoints:
  POST /pc/UpdateRequest      which package a channel gets (from <root>/catalogue.json)
  GET  /packages/..., /person/...   package files, with byte ranges
  GET  /person/cloud_pc.7z    the fallback package
  GET  /pc/getAgreement       the user agreement page
  POST /commonReport/report   signed install event reports, stored in the database

Once listening it prints "http ADDR PORT" and/or "https ADDR PORT", then "ready", on standard
output; requests are logged on standard error. SIGTERM or SIGINT stops it cleanly.

make-demo-root DIR builds a demo root in DIR: catalogue.json, agreement.html, the client
package packages/qvClient-<version>.7z (made with 7zz, LZMA2) and the fallback package
person/cloud_pc.7z, both holding the stand-in programs qvClient.exe, QtWebEngineProcess.exe
and Uninstaller.exe (found in the demo-client folder beside cloud-service, or in --standins DIR)
and a readme.
)";
}

}  // namespace cloudservice
