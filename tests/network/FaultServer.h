// A service on loopback that misbehaves the way real networks and hostile servers do. It plays
// all three of the installer's servers over plain HTTP: the install-info endpoint, the report
// endpoint and the package, and it keeps what it saw: the report events in order and the Range
// header of every package request.
//
// The package's signature (/package.minisig, by the development key for version 1.2.4.0) is
// always served whole.
// The package is served whole (200, Content-Length, an ETag) or, for "Range: bytes=N-", as a
// 206 piece, unless the fault says otherwise. Closed ranges ("bytes=A-B", "bytes=-N": the
// package's start and end, which the installer fetches ahead of the body) are answered as any
// server with ranges answers them, except under NotFound and ServerError and unless told to
// ignore ranges (then they get the whole package, 200). Faults that break a
// transfer off (Drop40, Stall) break only the first request for the body, so the installer's
// next attempt can resume.
#pragma once
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nettest {

enum class Fault {
  None,
  Drop40,         // first package answer: 40 % of the body, then the connection is reset
  Stall,          // first package answer: 10 %, then one byte every 100 ms
  NotFound,       // package: 404
  ServerError,    // package: 500 every time
  ShortBody,      // package: a complete answer 1000 bytes shorter than the package
  Longer,         // package: no length, the package and twice as much again
  Chunked,        // package: chunked, no length
  EndlessInfo,    // install info: an answer that never ends
  TrickleInfo,    // install info: one byte every 100 ms
  EndlessReport,  // reports: an answer that never ends
  TrickleReport,  // reports: one byte of the answer every 100 ms
  EndlessAnswers, // install info and reports: answers that never end
};

class FaultServer {
 public:
  FaultServer(std::string package, Fault fault);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  int Port() const { return port_; }
  // The address the install-info answer names; by default "http://127.0.0.1/package".
  void SetDownUrl(const std::string& url);
  // Answers closed ranges with the whole package (200), as a server without ranges does.
  void IgnoreRanges() { ignoreRanges_ = true; }
  // The size the install-info answer announces (the package's by default).
  void SetAnnouncedSize(uint64_t size);

  // (code, first text) of every report received, in order.
  std::vector<std::pair<int, std::string>> Events();
  // The Range header of every package request ("" without one), in order.
  std::vector<std::string> Ranges();
  // The same without the closed ranges, and the closed ranges alone (the start and end fetched
  // ahead of the body).
  std::vector<std::string> BodyRanges();
  std::vector<std::string> AheadRanges();
  // Bytes of package body sent, over all answers but those to closed ranges.
  uint64_t PackageBytesSent() const { return packageBytes_; }

 private:
  void Accept();
  void Serve(int connection);
  void AnswerInstallInfo(int connection);
  void AnswerReport(int connection, const std::string& body);
  void AnswerPackage(int connection, const std::string& range);
  bool SendBody(int connection, size_t from, size_t to);

  std::string package_;
  std::string signature_;
  Fault fault_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> packageBytes_{0};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> connections_;
  std::vector<std::pair<int, std::string>> events_;
  std::vector<std::string> ranges_;
  size_t bodyRequests_ = 0;  // package requests other than closed ranges
  std::atomic<bool> ignoreRanges_{false};
  std::string downUrl_ = "http://127.0.0.1/package";
  uint64_t announced_;
};

// A TCP relay on loopback in front of another server (HTTPS included: it passes bytes, not
// requests): one connection (the first, or the one numbered `resetConnection` from 0) is reset
// (RST) once `resetAfter` bytes from the server have reached the client; the others pass whole.
class ResettingRelay {
 public:
  ResettingRelay(int serverPort, uint64_t resetAfter, int resetConnection = 0);
  ~ResettingRelay();
  ResettingRelay(const ResettingRelay&) = delete;
  ResettingRelay& operator=(const ResettingRelay&) = delete;
  int Port() const { return port_; }
  int Connections() const { return connections_; }

 private:
  void Accept();
  void Relay(int client, bool reset);

  int serverPort_;
  uint64_t resetAfter_;
  int resetConnection_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptor_;
  std::mutex lock_;
  std::vector<std::thread> relays_;
};

// The CRC-32 of bytes, as the install info states it.
uint32_t Crc32(const std::string& bytes);

}  // namespace nettest
