// How the reference service holds its connections. The HTTP library parses requests, routes them
// and writes the answers; this layer owns the sockets around it. The library's own accept loop
// gives each connection a slot of a fixed worker pool for as long as the client likes, so a few
// dozen clients trickling header bytes, or a few hundred idle connections, left every other
// installer waiting for tens of seconds.
//
// The policy (ConnectionLimits below; the service runs with its defaults, tests with shorter
// times):
//   - an accepted connection gets a thread of its own at once (threads are made when none is free
//     and kept for the next connection), up to maxConnections open at a time; beyond that a
//     connection is closed right after it is accepted;
//   - a connection idle between requests is closed after idleTimeout;
//   - a request's head and body must arrive whole within requestDeadline of the moment its
//     first byte could be read, and take at most requestByteLimit bytes on the wire; otherwise
//     the connection is closed without an answer (and a line is logged);
//   - an answer that makes no progress for writeTimeout is abandoned;
//   - with a send rate set (SetSendRate), each connection sends at most that many bytes a second
//     (the bytes of the answer, before TLS), in bursts of a twentieth of a second's worth: a
//     slow link for the installer's download, in tests, the benchmark and the demo;
//   - a handler that answers without reading the request's body calls CloseAfterResponse(): the
//     connection ends after that answer; what the client still sends is read and dropped for a
//     short while, so that it sees the answer, and never kept.
// TLS (OpenSSL) is done here too; its handshake falls under the request deadline.
//
//   ConnectionServer server("http", LogLine);    // routes are set on it as on httplib::Server
//   int port = server.Bind("127.0.0.1", 0, error);
//   std::thread loop([&] { server.Run(); });      // until Stop(), from any thread
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace cloudservice {

struct ConnectionLimits {
  size_t maxConnections = 1024;
  size_t maxRequestsPerConnection = 100;
  std::chrono::seconds idleTimeout{5};
  std::chrono::seconds requestDeadline{10};
  std::chrono::seconds writeTimeout{10};
  // Head (at most a few KiB from any installer) plus a 64 KiB body with its chunk framing.
  size_t requestByteLimit = 192 * 1024;
};

// Called by a handler on the connection's thread: end the connection after this answer.
void CloseAfterResponse();

class ConnectionServer : public httplib::Server {
 public:
  using Log = std::function<void(const std::string&)>;
  ConnectionServer(std::string scheme, Log log, ConnectionLimits limits = {});
  ~ConnectionServer() override;

  // Loads the certificate chain and key: connections then speak TLS. False with a reason.
  bool UseTls(const std::string& certFile, const std::string& keyFile, std::string& error);
  // Bytes a second each connection may send; 0 (the default) for no limit. Set before Run.
  void SetSendRate(uint64_t bytesPerSecond) { sendRate_ = bytesPerSecond; }
  // Listens on address:port (port 0: any free port); the port bound, or -1 with a reason.
  int Bind(const std::string& address, int port, std::string& error);
  // Accepts and serves until Stop(); returns once every connection has ended.
  void Run();
  // Safe from any thread, more than once; open connections end at their next wait.
  void Stop();

 private:
  void Serve(int fd);
  void Worker();
  void Admit(int fd);

  std::string scheme_;
  Log log_;
  ConnectionLimits limits_;
  ssl_ctx_st* tls_ = nullptr;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  uint64_t sendRate_ = 0;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<int> pending_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  size_t busy_ = 0;
};

}  // namespace cloudservice
