// Test kit: Debian's nginx serving a folder on a free loopback port, as a CDN or an operator's
// own web server would serve the client package: static files with byte ranges, an ETag and
// Last-Modified, and If-Range.
//
//   NginxProcess nginx(packageFolder);                 // or with directives for its server block
//   ASSERT_TRUE(nginx.Ready()) << nginx.Log();
//   httplib::Client client("127.0.0.1", nginx.Port()); // GET /<file under packageFolder>
//
// The configuration is written by the kit into a folder of its own (with nginx's pid file, its
// error and access logs and its temporary folders); nginx runs in the foreground as a child
// (no daemon), on 127.0.0.1 only, with one worker, as the user running the test. The destructor
// stops it (master and worker) and removes that folder. `serverDirectives` go into the server
// block as they are: "max_ranges 0;" makes a server that ignores ranges (200 to every range
// request).
#pragma once
#include <memory>
#include <string>

#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/TempFolder.h"

namespace cloudservice::testkit {

class NginxProcess {
 public:
  explicit NginxProcess(std::string servedFolder, std::string serverDirectives = "");
  ~NginxProcess();
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  // True once nginx listens; false when it could not be started (Log says why).
  bool Ready() const { return ready_; }
  int Port() const { return port_; }
  // Its error log and what it printed, and the access log (one line per request, with the
  // Range header asked for and the status and bytes sent).
  std::string Log() const;
  std::string AccessLog() const;
  // The folder of its configuration, pid file and logs.
  const std::string& RuntimeFolder() const { return runtime_.Path(); }
  // Stops it now; the destructor does the same.
  void Stop();

 private:
  bool StartOn(int port);

  TempFolder runtime_;
  std::string served_;
  std::string directives_;
  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
  bool ready_ = false;
  std::string startLog_;
};

}  // namespace cloudservice::testkit
