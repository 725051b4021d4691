// Helpers for the window layer's tests: a window class that records every message it gets (and
// on which thread), lets a test answer chosen messages, and a thread that runs a message loop.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/system/Thread.h"
#include "platform/window/Window.h"

namespace qvtest {

using namespace platform;

struct Received {
  WindowHandle window;
  uint32_t message;
  WParam wParam;
  LParam lParam;
  uint32_t threadId;
};

// The object behind a test window: its message log and an optional answer for messages.
class Probe {
 public:
  // Returns a result to answer the message, nullopt to let DefWindowProc have it.
  std::function<std::optional<LResult>(WindowHandle, uint32_t, WParam, LParam)> handler;

  void Record(const Received& received) {
    std::lock_guard lock(mutex_);
    log_.push_back(received);
    cv_.notify_all();
  }
  std::vector<Received> Log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }
  std::vector<uint32_t> Messages() const {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> out;
    for (const Received& r : log_) out.push_back(r.message);
    return out;
  }
  // The recorded messages of these numbers, in order.
  std::vector<Received> Only(std::initializer_list<uint32_t> numbers) const {
    std::lock_guard lock(mutex_);
    std::vector<Received> out;
    for (const Received& r : log_)
      for (uint32_t n : numbers)
        if (r.message == n) out.push_back(r);
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  // Waits (without pumping) until count messages of that number have been recorded.
  bool WaitFor(uint32_t message, size_t count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      size_t seen = 0;
      for (const Received& r : log_)
        if (r.message == message) ++seen;
      return seen >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Received> log_;
};

// A shared log for the messages of several windows, in the order they arrived.
inline Probe& SharedLog() {
  static Probe probe;
  return probe;
}

inline LResult ProbeProc(WindowHandle window, uint32_t message, WParam wParam, LParam lParam) {
  if (message == WM_NCCREATE) {
    auto* params = reinterpret_cast<CreateParams*>(lParam);
    SetWindowUserData(window, reinterpret_cast<intptr_t>(params->createParam));
  }
  auto* probe = reinterpret_cast<Probe*>(GetWindowUserData(window));
  if (probe) {
    probe->Record({window, message, wParam, lParam, GetCurrentThreadId()});
    if (probe->handler) {
      if (std::optional<LResult> answer = probe->handler(window, message, wParam, lParam)) return *answer;
    }
  }
  return DefWindowProc(window, message, wParam, lParam);
}

inline const wchar_t* ProbeClass() {
  static bool registered = RegisterWindowClass({L"QvProbeWindow", 0, ProbeProc});
  (void)registered;
  return L"QvProbeWindow";
}

inline const wchar_t* DoubleClickProbeClass() {
  static bool registered = RegisterWindowClass({L"QvProbeWindowDbl", CS_DBLCLKS, ProbeProc});
  (void)registered;
  return L"QvProbeWindowDbl";
}

inline WindowHandle CreateProbeWindow(Probe& probe, Rect rect = {100, 100, 500, 400},
                                      uint32_t style = WS_POPUP | WS_VISIBLE, WindowHandle parent = nullptr,
                                      const wchar_t* className = nullptr) {
  return CreateWindowEx(0, className ? className : ProbeClass(), L"probe", style, rect.left, rect.top,
                        rect.Width(), rect.Height(), parent, &probe);
}

// Dispatches this thread's messages until the condition holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Message msg;
    while (PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(msg);
      DispatchMessage(msg);
    }
    if (!condition()) WaitForMessages(20);
  }
  return true;
}

// Dispatches everything that is there now.
inline void PumpPending() {
  Message msg;
  while (PeekMessage(msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
}

// A thread with its own message loop: setup runs on it first (create windows there), then
// GetMessage/TranslateMessage/DispatchMessage until WM_QUIT. The destructor ends the loop.
class UiThread {
 public:
  explicit UiThread(std::function<void()> setup) {
    std::promise<uint32_t> started;
    auto ready = started.get_future();
    thread_ = std::thread([this, setup, &started] {
      if (setup) setup();
      // The thread's queue must exist before its id is handed out: a thread message posted to
      // a thread without a queue is refused, and Run or the destructor would then wait for ever.
      Message probe;
      PeekMessage(probe, nullptr, 0, 0, PM_NOREMOVE);
      started.set_value(GetCurrentThreadId());
      Message msg;
      while (GetMessage(msg) > 0) {
        if (RunIfTask(msg)) continue;
        TranslateMessage(msg);
        DispatchMessage(msg);
      }
    });
    threadId_ = ready.get();
  }
  ~UiThread() {
    PostThreadMessage(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  uint32_t Id() const { return threadId_; }
  // Runs fn on the loop's thread and waits for it (through a thread message).
  void Run(std::function<void()> fn) {
    auto task = new std::packaged_task<void()>(std::move(fn));
    auto done = task->get_future();
    PostThreadMessage(threadId_, kRunMessage, reinterpret_cast<WParam>(task), 0);
    done.get();
  }
  static bool RunIfTask(const Message& msg) {
    if (msg.window || msg.message != kRunMessage) return false;
    auto* task = reinterpret_cast<std::packaged_task<void()>*>(msg.wParam);
    (*task)();
    delete task;
    return true;
  }
  static constexpr uint32_t kRunMessage = WM_USER + 0x300;

 private:
  std::thread thread_;
  uint32_t threadId_ = 0;
};

}  // namespace qvtest
