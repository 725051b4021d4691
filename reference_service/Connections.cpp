#include "reference_service/Connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <system_error>

// ConnectionServer takes over the library's connection handling through two of its protected
// members: it hands each request to process_request() and keeps svr_sock_ set to its own
// listening socket (the library stops streaming an answer once it sees none). Both are internals
// of the packaged release and may change in any other, without a word from the compiler.
static_assert(std::string_view(CPPHTTPLIB_VERSION) == "0.11.4",
              "reference_service/Connections.cpp relies on cpp-httplib 0.11.4's protected "
              "internals (Server::process_request, Server::svr_sock_): check them against this "
              "version of the library, then update the version here");

namespace cloudservice {

namespace {

using Clock = std::chrono::steady_clock;

thread_local bool tCloseAfterResponse = false;

constexpr ssize_t kAgain = -2;
constexpr std::chrono::seconds kDrainTime{2};
constexpr size_t kDrainBytes = 64 * 1024 * 1024;

enum class Waited { Ready, TimedOut, Stopped };

std::string AddressText(const sockaddr_storage& address, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  port = 0;
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  return text;
}

// Holds a connection's sending to a rate: a bucket that fills with `rate` bytes a second and
// holds at most a twentieth of a second's worth, so that the answer goes out in small even
// bursts, as over a link of that speed, and an idle connection saves up no more than that. It
// sends in pieces of up to 16 KiB (one TLS record) at a time, never in the crumbs a nearly empty
// bucket would allow: a real link's packets are full, and crumbs cost both ends a call each.
class SendPacer {
 public:
  explicit SendPacer(uint64_t rate)
      : rate_(rate), burst_(std::max<uint64_t>(rate / 20, 1)), piece_(std::min<uint64_t>(burst_, 16 * 1024)),
        tokens_(static_cast<double>(burst_)) {}

  bool Limited() const { return rate_ != 0; }
  // How many of `wanted` bytes may go now; 0 with `wait` set to how long until a piece may.
  size_t Allow(size_t wanted, std::chrono::milliseconds& wait) {
    Refill();
    const double piece = static_cast<double>(std::min<uint64_t>(wanted, piece_));
    if (tokens_ >= piece) return static_cast<size_t>(std::min<double>(static_cast<double>(wanted), tokens_));
    double seconds = (piece - tokens_) / static_cast<double>(rate_);
    wait = std::max(std::chrono::milliseconds(1),
                    std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000 + 1)));
    return 0;
  }
  void Sent(size_t bytes) { tokens_ -= static_cast<double>(bytes); }

 private:
  void Refill() {
    auto now = Clock::now();
    double elapsed = std::chrono::duration<double>(now - last_).count();
    last_ = now;
    tokens_ = std::min(static_cast<double>(burst_), tokens_ + elapsed * static_cast<double>(rate_));
  }

  uint64_t rate_;
  uint64_t burst_;
  uint64_t piece_;
  double tokens_;
  Clock::time_point last_ = Clock::now();
};

// One connection as the HTTP library reads and writes it: non-blocking underneath, every wait
// bounded by the request deadline (reads) or by the write time-out without progress (writes), and
// every wait ended by the service stopping.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int fd, SSL* ssl, int stopFd, const std::atomic<bool>& stopping,
                   const ConnectionLimits& limits, uint64_t sendRate)
      : fd_(fd), ssl_(ssl), stopFd_(stopFd), stopping_(stopping), limits_(limits), pacer_(sendRate) {}

  bool Handshake() {
    deadline_ = Clock::now() + limits_.requestDeadline;
    SSL_set_fd(ssl_, fd_);
    SSL_set_accept_state(ssl_);
    for (;;) {
      ERR_clear_error();
      int result = SSL_do_handshake(ssl_);
      if (result == 1) return true;
      short want = Want(SSL_get_error(ssl_, result));
      if (!want || Wait(want, deadline_) != Waited::Ready) return false;
    }
  }

  // True when a request's first bytes are here or arrive within `idle`.
  bool AwaitRequest(std::chrono::seconds idle) {
    if (begin_ < end_ || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    return Wait(POLLIN, Clock::now() + idle) == Waited::Ready;
  }

  void BeginRequest() {
    deadline_ = Clock::now() + limits_.requestDeadline;
    requestBytes_ = 0;
    overran_ = false;
  }

  // True when the request in progress ran out of time or bytes.
  bool Overran() const { return overran_; }

  // Ends the connection; with `drain`, first reads and drops what the client still sends.
  void End(bool drain) {
    if (ssl_) {
      ERR_clear_error();
      SSL_shutdown(ssl_);
    }
    if (!drain) return;
    ::shutdown(fd_, SHUT_WR);
    auto until = Clock::now() + kDrainTime;
    size_t dropped = 0;
    char scrap[16384];
    while (dropped < kDrainBytes && Wait(POLLIN, until) == Waited::Ready) {
      ssize_t got = ::recv(fd_, scrap, sizeof scrap, 0);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) return;
      dropped += static_cast<size_t>(got);
    }
  }

  bool is_readable() const override {
    return begin_ < end_ || Wait(POLLIN, deadline_) == Waited::Ready;
  }

  bool is_writable() const override {
    return !stopping_ && Wait(POLLOUT, Clock::now() + limits_.writeTimeout) == Waited::Ready;
  }

  ssize_t read(char* ptr, size_t size) override {
    if (begin_ == end_) {
      ssize_t got = Fill();
      if (got <= 0) return got;
    }
    size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    size_t chunk = 0;  // kept across a retry: TLS wants a write retried with the same length
    while (done < size) {
      if (stopping_) return -1;
      if (chunk == 0) chunk = Paced(size - done);
      if (chunk == 0) return -1;  // the service stops
      short want = 0;
      ssize_t put = SendSome(ptr + done, chunk, want);
      if (put > 0) {
        pacer_.Sent(static_cast<size_t>(put));
        done += static_cast<size_t>(put);
        chunk = 0;
      } else if (put != kAgain || Wait(want, Clock::now() + limits_.writeTimeout) != Waited::Ready) {
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    ip = AddressText(address, port);
  }

  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    ip = AddressText(address, port);
  }

  socket_t socket() const override { return fd_; }

 private:
  static short Want(int sslError) {
    if (sslError == SSL_ERROR_WANT_READ) return POLLIN;
    if (sslError == SSL_ERROR_WANT_WRITE) return POLLOUT;
    return 0;
  }

  // How many of `wanted` bytes may be sent now, after waiting for the rate when it is limited;
  // 0 when the service stops meanwhile.
  size_t Paced(size_t wanted) {
    if (!pacer_.Limited()) return wanted;
    for (;;) {
      std::chrono::milliseconds wait{0};
      size_t allowed = pacer_.Allow(wanted, wait);
      if (allowed > 0) return allowed;
      if (Sleep(wait)) return 0;
    }
  }

  // Sleeps, or ends early when the service stops (true then).
  bool Sleep(std::chrono::milliseconds duration) const {
    pollfd stop = {stopFd_, POLLIN, 0};
    int ready = ::poll(&stop, 1, static_cast<int>(duration.count()));
    return ready > 0 || stopping_;
  }

  Waited Wait(short events, Clock::time_point until) const {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (left.count() <= 0) return Waited::TimedOut;
      pollfd fds[2] = {{fd_, events, 0}, {stopFd_, POLLIN, 0}};
      int ready = ::poll(fds, 2, static_cast<int>(std::min<int64_t>(left.count(), INT_MAX)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || fds[1].revents) return Waited::Stopped;
      if (fds[0].revents) return Waited::Ready;
    }
  }

  // One transfer attempt: bytes moved, 0 at the end, -1 on error, kAgain with `want` to wait for.
  ssize_t RecvSome(char* ptr, size_t size, short& want) {
    if (!ssl_) {
      ssize_t got = ::recv(fd_, ptr, size, 0);
      if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return got;
      want = POLLIN;
      return kAgain;
    }
    ERR_clear_error();
    int got = SSL_read(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (got > 0) return got;
    int error = SSL_get_error(ssl_, got);
    if (error == SSL_ERROR_ZERO_RETURN) return 0;
    want = Want(error);
    return want ? kAgain : -1;
  }

  ssize_t SendSome(const char* ptr, size_t size, short& want) {
    if (!ssl_) {
      ssize_t put = ::send(fd_, ptr, size, MSG_NOSIGNAL);
      if (put >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return put;
      want = POLLOUT;
      return kAgain;
    }
    ERR_clear_error();
    int put = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (put > 0) return put;
    want = Want(SSL_get_error(ssl_, put));
    return want ? kAgain : -1;
  }

  // Refills the buffer within the request's deadline and byte allowance.
  ssize_t Fill() {
    begin_ = end_ = 0;
    if (requestBytes_ >= limits_.requestByteLimit) {
      overran_ = true;
      return -1;
    }
    size_t room = std::min(sizeof buffer_, limits_.requestByteLimit - requestBytes_);
    for (;;) {
      short want = 0;
      ssize_t got = RecvSome(buffer_, room, want);
      if (got > 0) {
        end_ = static_cast<size_t>(got);
        requestBytes_ += end_;
        return got;
      }
      if (got != kAgain) return got;
      Waited waited = Wait(want, deadline_);
      if (waited == Waited::TimedOut) overran_ = true;
      if (waited != Waited::Ready) return -1;
    }
  }

  int fd_;
  SSL* ssl_;
  int stopFd_;
  const std::atomic<bool>& stopping_;
  const ConnectionLimits& limits_;
  SendPacer pacer_;
  char buffer_[16384];
  size_t begin_ = 0;
  size_t end_ = 0;
  Clock::time_point deadline_ = Clock::now() + limits_.requestDeadline;
  size_t requestBytes_ = 0;
  bool overran_ = false;
};

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

void CloseAfterResponse() { tCloseAfterResponse = true; }

ConnectionServer::ConnectionServer(std::string scheme, Log log, ConnectionLimits limits)
    : scheme_(std::move(scheme)), log_(std::move(log)), limits_(limits) {
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
  set_keep_alive_max_count(limits_.maxRequestsPerConnection);
  set_keep_alive_timeout(limits_.idleTimeout.count());
}

ConnectionServer::~ConnectionServer() {
  Stop();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  if (listenFd_ >= 0) close(listenFd_);
  for (int fd : stopPipe_) {
    if (fd >= 0) close(fd);
  }
  SSL_CTX_free(tls_);
}

bool ConnectionServer::UseTls(const std::string& certFile, const std::string& keyFile,
                              std::string& error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  bool usable = ctx && SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) == 1 &&
                SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
                SSL_CTX_check_private_key(ctx) == 1;
  if (!usable) {
    SSL_CTX_free(ctx);
    error = "cannot use certificate " + certFile + " with key " + keyFile;
    return false;
  }
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION);
  tls_ = ctx;
  return true;
}

int ConnectionServer::Bind(const std::string& address, int port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    error = "cannot resolve the listen address " + address;
    return -1;
  }
  int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  bool bound = fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
               ::listen(fd, SOMAXCONN) == 0;
  freeaddrinfo(found);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (!bound || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    error = std::strerror(errno);
    if (fd >= 0) close(fd);
    return -1;
  }
  listenFd_ = fd;
  // The library stops streaming an answer once it sees no listening socket; it must see ours.
  svr_sock_ = fd;
  int boundPort = 0;
  AddressText(local, boundPort);
  return boundPort;
}

void ConnectionServer::Run() {
  while (!stopping_) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    if (!fds[0].revents) continue;
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) Admit(fd);
  }
  std::unique_lock lock(mutex_);
  stopping_ = true;
  for (int fd : pending_) close(fd);
  pending_.clear();
  wake_.notify_all();
  lock.unlock();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

void ConnectionServer::Stop() {
  stopping_ = true;
  svr_sock_ = INVALID_SOCKET;
  if (stopPipe_[1] >= 0) {
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(stopPipe_[1], &byte, 1);
  }
}

void ConnectionServer::Admit(int fd) {
  std::lock_guard lock(mutex_);
  if (busy_ + pending_.size() >= limits_.maxConnections) {
    close(fd);
    return;
  }
  pending_.push_back(fd);
  if (idle_ >= pending_.size()) {
    wake_.notify_one();
    return;
  }
  try {
    threads_.emplace_back([this] { Worker(); });
  } catch (const std::system_error&) {  // no thread to be had: this connection waits its turn
    log_(scheme_ + " no thread for a new connection; it waits for a free one");
  }
}

void ConnectionServer::Worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    --idle_;
    if (pending_.empty()) return;
    int fd = pending_.front();
    pending_.pop_front();
    ++busy_;
    lock.unlock();
    Serve(fd);
    lock.lock();
    --busy_;
  }
}

void ConnectionServer::Serve(int fd) {
  SetNonBlocking(fd);
  SSL* ssl = tls_ ? SSL_new(tls_) : nullptr;
  ConnectionStream stream(fd, ssl, stopPipe_[0], stopping_, limits_, sendRate_);
  bool drain = false;
  if (!tls_ || (ssl && stream.Handshake())) {
    for (size_t served = 0; served < limits_.maxRequestsPerConnection && !stopping_; ++served) {
      if (!stream.AwaitRequest(limits_.idleTimeout)) break;
      stream.BeginRequest();
      tCloseAfterResponse = false;
      bool closed = false;
      bool last = served + 1 == limits_.maxRequestsPerConnection;
      bool answered = process_request(stream, last, closed, [](httplib::Request&) {});
      drain = tCloseAfterResponse;
      if (stream.Overran()) {
        std::string ip;
        int port = 0;
        stream.get_remote_ip_and_port(ip, port);
        log_(scheme_ + " " + ip + " request not complete within " +
             std::to_string(limits_.requestDeadline.count()) + " s or " +
             std::to_string(limits_.requestByteLimit / 1024) + " KiB: connection closed");
      }
      if (!answered || closed || drain || stream.Overran()) break;
    }
  }
  stream.End(drain);
  SSL_free(ssl);
  close(fd);
}

}  // namespace cloudservice
