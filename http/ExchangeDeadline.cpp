#include "http/ExchangeDeadline.h"

namespace comm {

ExchangeDeadline::ExchangeDeadline(httplib::ClientImpl& client, Clock::time_point deadline)
    : thread_([this, &client, deadline] { Watch(client, deadline); }) {}

ExchangeDeadline::~ExchangeDeadline() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ExchangeDeadline::Watch(httplib::ClientImpl& client, Clock::time_point deadline) {
  std::unique_lock<std::mutex> guard(lock_);
  if (wake_.wait_until(guard, deadline, [this] { return done_; })) return;
  expired_ = true;
  // A stop that lands while the connection is still being made finds no socket to stop yet;
  // repeat it until the request returns.
  do {
    client.stop();
  } while (!wake_.wait_for(guard, std::chrono::milliseconds(50), [this] { return done_; }));
}

std::chrono::milliseconds Remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 1 ? std::chrono::milliseconds(1) : left;
}

}  // namespace comm
