// The reference service: the installer's peer on the network. One object listens on HTTP and/or
// HTTPS (both at once if asked), answers the install-info exchange from the catalogue, serves
// package files and the agreement page, and checks and stores install event reports.
//
//   CloudService service(options);
//   if (!service.Start(error)) ...;    // binds the ports, opens the store, reads the catalogue
//   service.Wait();                    // until Stop() (from a signal watcher, say)
//
// Every request is logged on standard error in one line. Connections are held as Connections.h
// says; a request body (install-info request or report) is at most 64 KiB whatever its transfer
// form, counted after any Content-Encoding is undone, and reading stops at the first byte beyond.
#pragma once
#include "reference_service/Catalogue.h"
#include "reference_service/Connections.h"
#include "reference_service/PackageFiles.h"
#include "reference_service/ReportStore.h"
#include "reference_service/ServiceOptions.h"

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace cloudservice {

class CloudService {
 public:
  explicit CloudService(ServiceOptions options);
  ~CloudService();

  // Binds every listener and starts serving; false with a reason when anything is missing.
  bool Start(std::string& error);
  // The ports actually bound (0 when that listener is off).
  int HttpPort() const { return httpPort_; }
  int HttpsPort() const { return httpsPort_; }
  // Blocks until every listener has stopped.
  void Wait();
  // Stops the listeners; safe from any thread, more than once.
  void Stop();

 private:
  struct Listener {
    std::unique_ptr<ConnectionServer> server;
    std::string scheme;
    std::thread thread;
  };

  void Route(httplib::Server& server, const std::string& scheme);
  bool Bind(Listener& listener, int requestedPort, int& boundPort, std::string& error);
  void HandleUpdateRequest(const std::string& body, httplib::Response& response);
  void HandleReport(const httplib::Request& request, const std::string& body,
                    httplib::Response& response);
  void HandleAgreement(const httplib::Request& request, httplib::Response& response);
  void HandleFile(const httplib::Request& request, httplib::Response& response);

  ServiceOptions options_;
  std::filesystem::path root_;
  CatalogueSource catalogue_;
  PackageFactsCache facts_;
  std::unique_ptr<ReportStore> store_;
  std::vector<Listener> listeners_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
};

}  // namespace cloudservice
