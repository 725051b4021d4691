/*
 * Plays the installer's network services on loopback with a chosen fault, and relays TCP to such a
 * service while resetting one chosen connection. FaultServer's constructor binds a kernel-chosen
 * port and starts an acceptor thread; each accepted connection gets its own thread, which reads
 * one request, dispatches on its request line and closes. The Range headers and report events seen
 * are appended under lock_, which also guards the answer settings a test may change while
 * connections run. Destruction sets stop_, shuts the listener so accept fails, joins the acceptor
 * and then the connection threads; ResettingRelay follows the same lifecycle.
 */
#include "FaultServer.h"

#include "reference_service/testkit/PackageSignatures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nettest {
namespace {

// "bytes=A-B" or "bytes=-N" within a package of `size` bytes: the first and last byte asked for.
bool ClosedRange(const std::string& range, size_t size, size_t& from, size_t& to) {
  // Worked cases for size 1000: "bytes=-300" gives 700..999, "bytes=-5000" gives 0..999,
  // "bytes=200-5000" is clamped to 200..999, and "bytes=1500-2000" fails the final check; the open
  // "bytes=900-" and a value with no dash return false early. A zero size is refused so that size
  // - 1 cannot wrap.
  if (range.rfind("bytes=", 0) != 0 || size == 0) return false;
  const std::string bounds = range.substr(6);
  const size_t dash = bounds.find('-');
  if (dash == std::string::npos || dash + 1 == bounds.size()) return false;  // none, or "N-"
  const size_t last = std::stoull(bounds.substr(dash + 1));
  if (dash == 0) {
    from = last >= size ? 0 : size - last;
    to = size - 1;
  } else {
    from = std::stoull(bounds.substr(0, dash));
    to = std::min(last, size - 1);
  }
  return from <= to && from < size;
}


// Loops because send may take only part of the buffer; MSG_NOSIGNAL turns a closed peer into a
// failed send instead of SIGPIPE. A failed or zero-byte send returns false with an unknown part
// already sent.
bool SendAll(int connection, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// The head and body of one request; empty when the client sent none.
std::string ReadRequest(int connection, std::string& body) {
  std::string request;
  char buffer[4096];
  size_t wanted = std::string::npos;
  // Reads until the head is complete and then until head plus Content-Length bytes have arrived;
  // wanted is fixed once, from the first buffer that holds the blank line. Ten seconds of silence
  // or a closed peer end the loop with whatever was read.
  while (wanted == std::string::npos || request.size() < wanted) {
    pollfd ready{connection, POLLIN, 0};
    if (poll(&ready, 1, 10000) <= 0) break;
    ssize_t n = recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
    size_t headEnd = request.find("\r\n\r\n");
    if (headEnd == std::string::npos || wanted != std::string::npos) continue;
    size_t length = 0;
    size_t at = request.find("Content-Length: ");
    // Only an exact-case "Content-Length: " inside the head counts; without it the body is taken
    // as empty.
    if (at != std::string::npos && at < headEnd) length = std::stoul(request.substr(at + 16));
    wanted = headEnd + 4 + length;
  }
  size_t headEnd = request.find("\r\n\r\n");
  if (headEnd == std::string::npos) return {};
  body = request.substr(headEnd + 4);
  // The head keeps the CRLF that ends its last header line, so Header finds every header as CRLF,
  // name and ": "; the request line, with no CRLF before it, never matches.
  return request.substr(0, headEnd + 2);
}

std::string Header(const std::string& head, const std::string& name) {
  size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  // Skips the leading CRLF, the name and ": " (four characters beyond the name) and returns up to
  // the CRLF ending that line; an absent header gives an empty string.
  at += name.size() + 4;
  return head.substr(at, head.find("\r\n", at) - at);
}

// Waits until the client has closed its end (or a few seconds passed), then resets.
void ResetAfterPeerClose(int connection) {
  // The FIN ends the body early as the client sees it; then up to 100 polls of 100 ms wait for the
  // client's close (recv returning 0 or an error). Zero linger makes the later close in the
  // connection thread send RST rather than a normal close.
  shutdown(connection, SHUT_WR);
  char buffer[512];
  for (int i = 0; i < 100; ++i) {
    pollfd ready{connection, POLLIN, 0};
    if (poll(&ready, 1, 100) > 0 && recv(connection, buffer, sizeof buffer, 0) <= 0) break;
  }
  linger reset{1, 0};
  setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// Pacing for the trickling and stalling faults.
void Pause100ms() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

uint32_t Crc32(const std::string& bytes) {
  // zlib's crc32 started from 0 over the whole string, the value AnswerInstallInfo announces.
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The package's signature as the operator makes it (minisign, the development key, the version
// the install info announces); every fault leaves it alone.
std::string SignatureOf(const std::string& package) {
  // mkstemp creates a unique file from the XXXXXX pattern; only its name is kept, the package is
  // written through a stream, signed, and the .minisig beside it read back. Both files are removed
  // before a signing failure is thrown, and the version signed matches the one AnswerInstallInfo
  // announces.
  char pattern[] = "/tmp/qv-fault-package-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) throw std::runtime_error("fault server: no file to sign");
  close(fd);
  const std::string file = pattern;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << package;
  std::string error;
  const bool signedOk = cloudservice::testkit::SignWithDevelopmentKey(file, "1.2.4.0", error);
  std::ifstream in(file + ".minisig", std::ios::binary);
  std::string signature((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(file.c_str());
  std::remove((file + ".minisig").c_str());
  if (!signedOk) throw std::runtime_error("fault server: " + error);
  return signature;
}

// signature_ is made from package_, which works because package_ is declared first and so is moved
// in before SignatureOf runs; announced_ reads the moved-in package too.
FaultServer::FaultServer(std::string package, Fault fault)
    : package_(std::move(package)), signature_(SignatureOf(package_)), fault_(fault),
      announced_(package_.size()) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port left at 0 by the zero initialisation lets the kernel choose one; getsockname then
  // reads back the port it picked.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("fault server: no socket");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

FaultServer::~FaultServer() {
  // stop_ ends the endless and trickling answers; shutting the listener makes the blocked accept
  // fail so Accept returns. The acceptor is joined first so no connection thread is added while
  // the list is being joined.
  stop_ = true;
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  acceptor_.join();
  std::lock_guard<std::mutex> guard(lock_);
  for (std::thread& connection : connections_) connection.join();
}

void FaultServer::SetDownUrl(const std::string& url) {
  std::lock_guard<std::mutex> guard(lock_);
  downUrl_ = url;
}

void FaultServer::SetAnnouncedSize(uint64_t size) {
  std::lock_guard<std::mutex> guard(lock_);
  announced_ = size;
}

std::vector<std::pair<int, std::string>> FaultServer::Events() {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

std::vector<std::string> FaultServer::Ranges() {
  std::lock_guard<std::mutex> guard(lock_);
  return ranges_;
}

std::vector<std::string> FaultServer::BodyRanges() {
  std::vector<std::string> body;
  size_t from = 0, to = 0;
  // A range that ClosedRange rejects, the empty one and "bytes=N-" included, counts as a body
  // request.
  for (const std::string& range : Ranges())
    if (!ClosedRange(range, package_.size(), from, to)) body.push_back(range);
  return body;
}

std::vector<std::string> FaultServer::AheadRanges() {
  std::vector<std::string> ahead;
  size_t from = 0, to = 0;
  for (const std::string& range : Ranges())
    if (ClosedRange(range, package_.size(), from, to)) ahead.push_back(range);
  return ahead;
}

void FaultServer::Accept() {
  while (!stop_) {
    int connection = accept(listener_, nullptr, nullptr);
    // Fails once the destructor has shut the listener.
    if (connection < 0) return;
    std::lock_guard<std::mutex> guard(lock_);
    // The thread closes its descriptor after its one answer; the list is locked because the
    // destructor walks it.
    connections_.emplace_back([this, connection] {
      Serve(connection);
      close(connection);
    });
  }
}

void FaultServer::Serve(int connection) {
  std::string body;
  const std::string head = ReadRequest(connection, body);
  // The trailing space keeps "GET /package " from matching /package.minisig. A connection that
  // sent no complete head, or any other request, gets 400.
  if (head.rfind("POST /pc/UpdateRequest ", 0) == 0) return AnswerInstallInfo(connection);
  if (head.rfind("POST /commonReport/report ", 0) == 0) return AnswerReport(connection, body);
  if (head.rfind("GET /package ", 0) == 0) return AnswerPackage(connection, Header(head, "Range"));
  if (head.rfind("GET /package.minisig ", 0) == 0) {
    SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(signature_.size()) +
                            "\r\nConnection: close\r\n\r\n" + signature_);
    return;
  }
  SendAll(connection, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

void FaultServer::AnswerInstallInfo(int connection) {
  std::string json;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Built under lock_ because SetDownUrl and SetAnnouncedSize may run on the test's thread; the
    // CRC is always that of the real package, even when another size is announced.
    json = "{\"isSuccess\": true, \"message\": \"ok\", \"data\": {\"state\": \"1\", \"downUrl\": \"" +
           downUrl_ + "\", \"size\": \"" + std::to_string(announced_) + "\", \"crc\": \"" +
           std::to_string(Crc32(package_)) + "\", \"version\": \"1.2.4.0\"}}";
  }
  // No Content-Length: 64 KiB blocks of spaces follow until stop_ is set or sending fails, so only
  // a limit on the client's side ends the answer.
  if (fault_ == Fault::EndlessInfo || fault_ == Fault::EndlessAnswers) {
    SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n");
    const std::string block(64 << 10, ' ');
    while (!stop_ && SendAll(connection, block)) {
    }
    return;
  }
  // The length is honest but each byte waits 100 ms, so a 200-byte answer takes about 20 s.
  if (fault_ == Fault::TrickleInfo) {
    SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(json.size()) + "\r\nConnection: close\r\n\r\n");
    for (char c : json) {
      if (stop_ || !SendAll(connection, std::string(1, c))) return;
      Pause100ms();
    }
    return;
  }
  SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(json.size()) + "\r\nConnection: close\r\n\r\n" + json);
}

void FaultServer::AnswerReport(int connection, const std::string& body) {
  // Fields 8, 9 and 10 of the record: 28, the event code and its first text.
  std::vector<std::string> fields;
  size_t start = 0;
  // Only text followed by a tab becomes a field, so whatever follows the last tab is never kept;
  // ten tabs at least are needed before an event is recorded, and a non-numeric code reads as 0
  // through atoi.
  for (size_t tab = body.find('\t'); tab != std::string::npos; tab = body.find('\t', start)) {
    fields.push_back(body.substr(start, tab - start));
    start = tab + 1;
  }
  if (fields.size() > 9) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.emplace_back(std::atoi(fields[8].c_str()), fields[9]);
  }
  if (fault_ == Fault::EndlessReport || fault_ == Fault::EndlessAnswers) {
    SendAll(connection, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
    const std::string block(64 << 10, 'r');
    while (!stop_ && SendAll(connection, block)) {
    }
    return;
  }
  if (fault_ == Fault::TrickleReport) {
    // Announces 1000 bytes and sends one every 100 ms, about 100 s in all unless the client gives
    // up first.
    SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\n");
    for (int i = 0; i < 1000 && !stop_ && SendAll(connection, "r"); ++i) Pause100ms();
    return;
  }
  SendAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
}

bool FaultServer::SendBody(int connection, size_t from, size_t to) {
  // Sends the half-open span [from, to) in 16 KiB pieces, unlike ClosedRange's inclusive end, and
  // counts each piece in packageBytes_; returns false once stop_ is set or a send fails.
  for (size_t at = from; at < to; at += 16384) {
    const size_t piece = std::min<size_t>(16384, to - at);
    if (stop_ || !SendAll(connection, package_.substr(at, piece))) return false;
    packageBytes_ += piece;
  }
  return true;
}

void FaultServer::AnswerPackage(int connection, const std::string& range) {
  const size_t size = package_.size();
  size_t from = 0, to = 0;
  // After IgnoreRanges a closed range is handled as a body request.
  const bool ahead = ClosedRange(range, size, from, to) && !ignoreRanges_;
  size_t first = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Every package request's Range is recorded, closed or not; first becomes this request's index
    // among body requests, 0 for the first, which only Drop40 and Stall look at.
    ranges_.push_back(range);
    // The faults that break a transfer off break the first request for the body, not the
    // installer's requests for the package's start and end ahead of it.
    if (!ahead) first = bodyRequests_++;
  }
  const std::string whole = "HTTP/1.1 200 OK\r\nETag: \"v1\"\r\nConnection: close\r\n";
  // Under NotFound and ServerError a closed range falls through to the switch and gets the same
  // 404 or 500. This 206 body goes out through SendAll, so PackageBytesSent does not count it; for
  // "bytes=-300" of 1000 it carries bytes 700-999, length 300.
  if (ahead && fault_ != Fault::NotFound && fault_ != Fault::ServerError) {
    SendAll(connection, "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nConnection: close\r\nContent-Range: bytes " +
                            std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(size) +
                            "\r\nContent-Length: " + std::to_string(to - from + 1) + "\r\n\r\n" +
                            package_.substr(from, to - from + 1));
    return;
  }
  switch (fault_) {
    case Fault::NotFound:
      SendAll(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nnot found");
      return;
    case Fault::ServerError:
      SendAll(connection, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 5\r\nConnection: close\r\n\r\nbroke");
      return;
    case Fault::ShortBody:
      // A self-consistent answer 1000 bytes short: Content-Length and body agree, so only a check
      // of size or CRC can notice.
      SendAll(connection, whole + "Content-Length: " + std::to_string(size - 1000) + "\r\n\r\n");
      SendBody(connection, 0, size - 1000);
      return;
    case Fault::Longer: {
      // Without a length the body runs until close: the whole package, then 16 KiB blocks of 'x'
      // until at least twice its size has been added, for example 13 blocks (212992 bytes) for a
      // 100000-byte package.
      SendAll(connection, whole + "\r\n");
      if (!SendBody(connection, 0, size)) return;
      const std::string extra(16384, 'x');
      for (size_t sent = 0; sent < 2 * size && SendAll(connection, extra); sent += extra.size()) {
      }
      return;
    }
    case Fault::Chunked: {
      SendAll(connection, whole + "Transfer-Encoding: chunked\r\n\r\n");
      for (size_t at = 0; at < size; at += 16384) {
        const size_t piece = std::min<size_t>(16384, size - at);
        char length[32];
        // Chunk sizes are written in hex, so a full piece is "4000"; only payload bytes are
        // counted, and the zero-size chunk ends the body.
        std::snprintf(length, sizeof length, "%zx\r\n", piece);
        if (!SendAll(connection, length + package_.substr(at, piece) + "\r\n")) return;
        packageBytes_ += piece;
      }
      SendAll(connection, "0\r\n\r\n");
      return;
    }
    default:
      break;
  }
  // Only the first body request is cut: of a 1000-byte package 400 bytes are sent against an
  // announced 1000, then the connection is reset; later requests get the normal answer below and
  // can resume.
  if (first == 0 && fault_ == Fault::Drop40) {
    SendAll(connection, whole + "Content-Length: " + std::to_string(size) + "\r\n\r\n");
    if (SendBody(connection, 0, size * 40 / 100)) ResetAfterPeerClose(connection);
    return;
  }
  if (first == 0 && fault_ == Fault::Stall) {
    SendAll(connection, whole + "Content-Length: " + std::to_string(size) + "\r\n\r\n");
    // After the first 10 % each further byte costs 100 ms, until the package is done, stop_ is set
    // or the client closes.
    if (!SendBody(connection, 0, size / 10)) return;
    for (size_t at = size / 10; at < size && SendBody(connection, at, at + 1); ++at) Pause100ms();
    return;
  }
  from = 0;
  // Only the number after "bytes=" is read, so "bytes=400-" starts at 400; no range, or a start of
  // 0, gets the whole package with 200. For 1000 bytes from 400 the answer is 206 with bytes
  // 400-999/1000 and a length of 600.
  if (range.rfind("bytes=", 0) == 0) from = std::stoull(range.substr(6));
  if (from == 0) {
    SendAll(connection, whole + "Content-Length: " + std::to_string(size) + "\r\n\r\n");
  } else {
    SendAll(connection, "HTTP/1.1 206 Partial Content\r\nETag: \"v1\"\r\nConnection: close\r\nContent-Range: bytes " +
                            std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
                            std::to_string(size) + "\r\nContent-Length: " +
                            std::to_string(size - from) + "\r\n\r\n");
  }
  SendBody(connection, from, size);
}

ResettingRelay::ResettingRelay(int serverPort, uint64_t resetAfter, int resetConnection)
    : serverPort_(serverPort), resetAfter_(resetAfter), resetConnection_(resetConnection) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("relay: no socket");
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

ResettingRelay::~ResettingRelay() {
  stop_ = true;
  shutdown(listener_, SHUT_RDWR);
  close(listener_);
  acceptor_.join();
  std::lock_guard<std::mutex> guard(lock_);
  for (std::thread& relay : relays_) relay.join();
}

void ResettingRelay::Accept() {
  while (!stop_) {
    int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    // Each accepted connection is numbered from 0; only the one whose number equals
    // resetConnection_ is cut.
    const bool reset = connections_++ == resetConnection_;
    std::lock_guard<std::mutex> guard(lock_);
    relays_.emplace_back([this, client, reset] { Relay(client, reset); });
  }
}

void ResettingRelay::Relay(int client, bool reset) {
  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Each relay connects afresh to the server; if that fails, both sockets are simply closed.
  address.sin_port = htons(static_cast<uint16_t>(serverPort_));
  uint64_t passed = 0;
  char buffer[16384];
  if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    // The 200 ms timeout lets the loop notice stop_; an end with nothing to read is skipped, and a
    // zero or failed read or a failed forward on either side ends the relay.
    while (!stop_ && poll(ends, 2, 200) >= 0) {
      for (int from : {0, 1}) {
        if (!ends[from].revents) continue;
        size_t room = sizeof buffer;
        // For the connection to reset, reads from the server are capped so that exactly
        // resetAfter_ bytes pass: with 50000, three reads of 16384 and then one of 848.
        if (from == 1 && reset) room = std::min<uint64_t>(room, resetAfter_ - passed);
        ssize_t n = recv(ends[from].fd, buffer, room, 0);
        if (n <= 0 || !SendAll(ends[1 - from].fd, std::string(buffer, static_cast<size_t>(n)))) goto done;
        if (from == 1) passed += static_cast<uint64_t>(n);
      }
      if (reset && passed >= resetAfter_) {
        int unsent = 1;  // everything passed reaches the client first
        // SIOCOUTQ reports the bytes still queued on the client socket; up to 500 waits of 100 ms,
        // about 50 s, let them drain before zero linger makes the close send RST.
        for (int i = 0; i < 500 && ioctl(client, SIOCOUTQ, &unsent) == 0 && unsent > 0; ++i) Pause100ms();
        linger hard{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
      }
    }
  }
done:
  close(client);
  close(server);
}

}  // namespace nettest
