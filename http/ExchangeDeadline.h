// A time limit on a whole exchange with a server. The library's own time-outs bound each
// connect and each read, but a server that trickles a byte every few seconds never trips them;
// this watch stops the client's connection once the exchange has run out of time, which ends
// the blocked read at once (the library's stop is safe while a request is in flight).
#pragma once
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace comm {

using Clock = std::chrono::steady_clock;

class ExchangeDeadline {
 public:
  // Watches `client` until the object goes; stops it at `deadline`.
  ExchangeDeadline(httplib::ClientImpl& client, Clock::time_point deadline);
  ~ExchangeDeadline();
  ExchangeDeadline(const ExchangeDeadline&) = delete;
  ExchangeDeadline& operator=(const ExchangeDeadline&) = delete;

  // The deadline passed and the connection was stopped.
  bool Expired() const { return expired_.load(); }

 private:
  void Watch(httplib::ClientImpl& client, Clock::time_point deadline);

  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> expired_{false};
  std::thread thread_;
};

// What is left of a time budget, at least one millisecond, for the library's per-step time-outs.
std::chrono::milliseconds Remaining(Clock::time_point deadline);

}  // namespace comm
