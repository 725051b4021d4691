// What the network tests share: a test CA with server certificates made by the openssl command
// at test time, HTTP and HTTPS servers on loopback (in-process, on free ports), a raw server
// that keeps the request bytes as they came over the wire, and a fixture that gives each test
// a machine folder, a fresh day log in its temporary folder and the QV_* endpoint variables.
#pragma once
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/TempMachine.h"

namespace nettest {

struct CertFiles {
  std::string cert;  // host path of the PEM certificate
  std::string key;   // host path of its PEM key
};

// A CA made once per process in a host temporary folder (removed at exit).
class TestPki {
 public:
  static TestPki& Get();
  const std::string& CaPem() const { return caPem_; }
  // A server certificate signed by the CA; subjectAltName such as "IP:127.0.0.1,DNS:localhost".
  CertFiles Issue(const std::string& name, const std::string& subjectAltName);
  // A certificate for 127.0.0.1 signed by a second CA that no bundle trusts.
  CertFiles IssueUntrusted();
  // A self-signed certificate for localhost and 127.0.0.1.
  CertFiles SelfSigned();

 private:
  TestPki();
  std::string folder_;
  std::string caPem_;
  std::string caKey_;
  int serial_ = 0;
  std::mutex lock_;
};

// An httplib server on 127.0.0.1, on a free port, served from a thread of its own.
class LoopbackServer {
 public:
  // Plain HTTP.
  LoopbackServer();
  // HTTPS with this certificate.
  explicit LoopbackServer(const CertFiles& cert);
  ~LoopbackServer();

  httplib::Server& Http() { return *server_; }
  int Port() const { return port_; }
  // Requests that reached a handler (the tests' handlers call Hit).
  int Hits() const { return hits_; }
  void Hit() { ++hits_; }
  // Starts serving; call after the handlers are set.
  void Start();

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> hits_{0};
};

// A plain TCP server that reads one request (head and Content-Length body) per connection,
// keeps its bytes and answers with the canned response.
class RawServer {
 public:
  explicit RawServer(std::string response);
  ~RawServer();
  int Port() const { return port_; }
  std::vector<std::string> Requests();

 private:
  void Serve();
  int listener_ = -1;
  int port_ = 0;
  std::string response_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> requests_;
};

// A loopback port that nothing listens on (connections are refused) and that no other test
// can take while this process runs.
int ClosedPort();

// A machine folder, the log writer pointed at its temporary folder as start-up configures it,
// and the endpoint variables aimed at 127.0.0.1 with closed ports until a test sets them.
class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void SetPorts(int httpsPort, int httpPort);
  // cacert.pem in the temporary folder (the copy start-up writes).
  void PlaceCaBundleInTemp(const std::string& pemPath);
  // Today's log text, decoded from code page 936.
  std::wstring LogText() const;
  // How often a line ends with this level and message.
  int CountLogLines(const std::wstring& level, const std::wstring& message) const;
  // Host path of a Windows path of this machine.
  std::string Host(const std::wstring& windowsPath) const;
  std::wstring TempFolder() const;

  qvtest::TempMachine machine_;
};

std::string ReadFile(const std::string& hostPath);

}  // namespace nettest
