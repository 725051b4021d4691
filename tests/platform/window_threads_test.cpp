// Messages between threads: posts and sends from workers, sends handled inside nested loops,
// sends to windows that are going or gone, and the worker that sends while the UI thread destroys
// the window and joins it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/system/Error.h"
#include "platform/window/Window.h"
#include "window_test_support.h"
#include "common/WaitUntil.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;
using qvtest::CreateProbeWindow;
using qvtest::Probe;
using qvtest::UiThread;

constexpr uint32_t kExtractProgress = WM_USER + 1009;  // 2033, sent before each archive entry

// Runs fn and ends the whole test program when it does not return in time: a deadlock must fail
// the test, not hang it.
void WithinOrAbort(std::chrono::seconds limit, const char* what, std::function<void()> fn) {
  auto done = std::async(std::launch::async, std::move(fn));
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not finish within " << limit.count() << " s (deadlock)";
    std::fprintf(stderr, "%s: deadlock, giving up\n", what);
    std::_Exit(1);
  }
  done.get();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 30s) {
  return qvtest::WaitUntil(condition, timeout, 1ms);
}

TEST(CrossThreadSend, RunsOnTheOwningThreadAndReturnsTheResult) {
  Probe probe;
  probe.handler = [](WindowHandle, uint32_t message, WParam wParam, LParam lParam) -> std::optional<LResult> {
    if (message == WM_USER + 1) return static_cast<LResult>(wParam) + lParam;
    return std::nullopt;
  };
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe); });
  EXPECT_EQ(GetWindowThreadId(window), ui.Id());

  EXPECT_EQ(SendMessage(window, WM_USER + 1, 20, 22), 42);
  auto handled = probe.Only({WM_USER + 1});
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].threadId, ui.Id());
  ui.Run([&] { DestroyWindow(window); });
}

TEST(CrossThreadPost, KeepsTheOrderOfPostsAndOfSendsFromOneWorker) {
  Probe probe;
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe); });
  std::thread worker([&] {
    for (WParam i = 0; i < 200; ++i) {
      PostMessage(window, WM_USER + 2, i, 0);
      if (i % 10 == 0) SendMessage(window, WM_USER + 3, i, 0);
    }
    PostMessage(window, WM_USER + 4, 0, 0);
  });
  worker.join();
  ASSERT_TRUE(probe.WaitFor(WM_USER + 4));
  auto posts = probe.Only({WM_USER + 2});
  auto sends = probe.Only({WM_USER + 3});
  ASSERT_EQ(posts.size(), 200u);
  ASSERT_EQ(sends.size(), 20u);
  for (WParam i = 0; i < 200; ++i) EXPECT_EQ(posts[i].wParam, i);
  for (WParam i = 0; i < 20; ++i) EXPECT_EQ(sends[i].wParam, i * 10);
  ui.Run([&] { DestroyWindow(window); });
}

TEST(CrossThreadSend, IsHandledInsideANestedModalLoop) {
  Probe probe;
  std::atomic<int> depth{0};
  std::atomic<int> depthWhenSent{-1};
  probe.handler = [&](WindowHandle w, uint32_t message, WParam, LParam) -> std::optional<LResult> {
    if (message == WM_USER + 1) {
      // A modal loop of its own, as a dialog would run, until WM_USER + 3 ends it.
      depth++;
      Message msg;
      while (GetMessage(msg) > 0) {
        if (msg.message == WM_USER + 3) break;
        TranslateMessage(msg);
        DispatchMessage(msg);
      }
      depth--;
      return 0;
    }
    if (message == WM_USER + 2) {
      depthWhenSent = depth.load();
      return 99;
    }
    return std::nullopt;
  };
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe); });
  PostMessage(window, WM_USER + 1, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return depth.load() == 1; }));
  EXPECT_EQ(SendMessage(window, WM_USER + 2, 0, 0), 99);
  EXPECT_EQ(depthWhenSent.load(), 1);
  PostMessage(window, WM_USER + 3, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return depth.load() == 0; }));
  ui.Run([&] { DestroyWindow(window); });
}

TEST(CrossThreadSend, ToAGoneWindowReturnsAtOnceWithoutCallingAnything) {
  Probe probe;
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe); });
  ui.Run([&] { DestroyWindow(window); });
  probe.Clear();
  WithinOrAbort(60s, "send to a destroyed window", [&] {
    EXPECT_EQ(SendMessage(window, WM_USER, 1, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  });
  EXPECT_TRUE(probe.Log().empty());
}

TEST(CrossThreadSend, ToAWindowBeingDestroyedReturnsAtOnce) {
  // The UI thread waits inside WM_DESTROY for a worker's send to come back; had the send been
  // queued for the UI thread, the two would wait for each other.
  Probe probe;
  std::atomic<bool> sendReturned{false};
  std::atomic<LResult> sendResult{-1};
  std::thread worker;
  probe.handler = [&](WindowHandle w, uint32_t message, WParam, LParam) -> std::optional<LResult> {
    if (message == WM_DESTROY) {
      worker = std::thread([&, w] {
        sendResult = SendMessage(w, WM_USER + 5, 0, 0);
        sendReturned = true;
      });
      EXPECT_TRUE(WaitUntil([&] { return sendReturned.load(); }, 30s));
    }
    return std::nullopt;
  };
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe); });
  WithinOrAbort(60s, "destroying while a worker sends", [&] { ui.Run([&] { DestroyWindow(window); }); });
  worker.join();
  EXPECT_TRUE(sendReturned.load());
  EXPECT_EQ(sendResult.load(), 0);
  EXPECT_TRUE(probe.Only({WM_USER + 5}).empty());
}

TEST(CrossThreadSend, WaitingSenderIsReleasedWhenTheWindowIsDestroyed) {
  Probe probe;
  std::atomic<bool> busy{false};
  std::atomic<bool> sendReturned{false};
  std::atomic<bool> releasedBeforeUiMovedOn{false};
  probe.handler = [&](WindowHandle w, uint32_t message, WParam, LParam) -> std::optional<LResult> {
    if (message == WM_USER + 1) {
      // Busy until the worker's send is queued for this thread; then the window goes, and this
      // thread waits for the sender without retrieving anything, as a joining thread would.
      busy = true;
      EXPECT_TRUE(WaitUntil([] { return (GetQueueStatus() & QS_SENDMESSAGE) != 0; }));
      DestroyWindow(w);
      releasedBeforeUiMovedOn = WaitUntil([&] { return sendReturned.load(); }, 30s);
      return 0;
    }
    return std::nullopt;
  };
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe); });
  PostMessage(window, WM_USER + 1, 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return busy.load(); }));
  LResult result = -1;
  WithinOrAbort(60s, "sender waiting on a window that is destroyed", [&] {
    result = SendMessage(window, WM_USER + 2, 0, 0);
    sendReturned = true;
  });
  ui.Run([] {});
  EXPECT_TRUE(releasedBeforeUiMovedOn.load());
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(probe.Only({WM_USER + 2}).empty());
}

// The progress window's shape: a worker sends the extraction progress for every entry and posts
// tasks; the window is closed (from outside, or by the worker's own close) and its final message
// joins the worker. Whatever the timing, both threads finish.
TEST(WorkerAndJoiner, UiThreadDestroyingAndJoiningASendingWorkerNeverDeadlocks) {
  for (int round = 0; round < 40; ++round) {
    Probe probe;
    std::thread worker;
    std::atomic<int> sendsHandled{0};
    std::atomic<bool> joined{false};
    int closeAfter = round % 8;  // close at different moments of the worker's sending
    probe.handler = [&](WindowHandle w, uint32_t message, WParam, LParam) -> std::optional<LResult> {
      if (message == kExtractProgress && ++sendsHandled == closeAfter) PostMessage(w, WM_CLOSE, 0, 0);
      if (message == WM_NCDESTROY) {
        worker.join();  // the final message joins the worker, on the UI thread
        joined = true;
      }
      return std::nullopt;
    };
    WindowHandle window = nullptr;
    WithinOrAbort(60s, "worker and joining UI thread", [&] {
      UiThread ui([&] {
        window = CreateProbeWindow(probe);
        worker = std::thread([&, window] {
          // Sends until the window is gone, like an extraction of many entries.
          for (int entry = 0; entry < 100000; ++entry) {
            PostMessage(window, WM_USER + 50, entry, 0);
            if (SendMessage(window, kExtractProgress, entry % 100, 0) == 0 && !IsWindow(window)) break;
          }
        });
        if (closeAfter == 0) PostMessage(window, WM_CLOSE, 0, 0);
      });
      ASSERT_TRUE(WaitUntil([&] { return joined.load(); }, 50s)) << "round " << round;
    });
    EXPECT_FALSE(IsWindow(window));
  }
}

TEST(CrossThreadSend, TwoThreadsSendingToEachOtherBothGetTheirAnswers) {
  Probe aProbe, bProbe;
  WindowHandle a = nullptr, b = nullptr;
  aProbe.handler = [&](WindowHandle, uint32_t message, WParam wParam, LParam) -> std::optional<LResult> {
    if (message == WM_USER + 1) return SendMessage(b, WM_USER + 2, wParam + 1, 0) + 1000;
    if (message == WM_USER + 3) return static_cast<LResult>(wParam) * 10;
    return std::nullopt;
  };
  bProbe.handler = [&](WindowHandle, uint32_t message, WParam wParam, LParam) -> std::optional<LResult> {
    // B asks A back while A waits for B.
    if (message == WM_USER + 2) return SendMessage(a, WM_USER + 3, wParam + 1, 0);
    return std::nullopt;
  };
  UiThread uiA([&] { a = CreateProbeWindow(aProbe); });
  UiThread uiB([&] { b = CreateProbeWindow(bProbe); });
  LResult result = 0;
  WithinOrAbort(60s, "threads sending to each other", [&] { result = SendMessage(a, WM_USER + 1, 1, 0); });
  EXPECT_EQ(result, 1030);
  EXPECT_EQ(aProbe.Only({WM_USER + 3}).front().threadId, uiA.Id());
  uiA.Run([&] { DestroyWindow(a); });
  uiB.Run([&] { DestroyWindow(b); });
}

TEST(CrossThreadCalls, ChangingAWindowFromAWorkerHappensOnItsThread) {
  Probe probe;
  WindowHandle window = nullptr;
  UiThread ui([&] { window = CreateProbeWindow(probe, {100, 100, 400, 300}); });
  probe.Clear();
  // What the install pipeline does with the progress window before the completion window.
  EXPECT_TRUE(ShowWindow(window, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_TRUE(SetWindowPos(window, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
  Rect rect;
  ASSERT_TRUE(GetWindowRect(window, rect));
  EXPECT_EQ(rect, (Rect{10, 20, 310, 220}));
  EXPECT_TRUE(SetWindowText(window, L"安装"));
  EXPECT_EQ(GetWindowText(window), L"安装");
  for (const auto& received : probe.Log()) EXPECT_EQ(received.threadId, ui.Id()) << received.message;
  EXPECT_FALSE(probe.Only({WM_SHOWWINDOW, WM_WINDOWPOSCHANGED, WM_SETTEXT}).empty());
  ui.Run([&] { DestroyWindow(window); });
  EXPECT_FALSE(ShowWindow(window, SW_SHOW));
}

TEST(ThreadEnd, TakesItsWindowsAlongAndReleasesTheirSenders) {
  Probe probe;
  WindowHandle window = nullptr;
  std::promise<void> created;
  std::thread owner([&] {
    window = CreateProbeWindow(probe);
    created.set_value();
    // Ends without destroying its window, as soon as someone waits on it.
    WaitUntil([] { return (GetQueueStatus() & QS_SENDMESSAGE) != 0; });
  });
  created.get_future().wait();
  LResult result = -1;
  WithinOrAbort(60s, "send to a window whose thread ends", [&] { result = SendMessage(window, WM_USER, 0, 0); });
  owner.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(probe.Only({WM_USER, WM_DESTROY, WM_NCDESTROY}).empty());
}

}  // namespace
