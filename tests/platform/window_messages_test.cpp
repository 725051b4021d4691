// One thread's message queue: posted messages, quit, paint, timers, filters, the modal loop and
// what happens to messages whose window goes away.
#include <gtest/gtest.h>

#include "platform/system/Clock.h"
#include "platform/system/Error.h"
#include "platform/window/Window.h"
#include "window_test_support.h"

namespace {

using namespace platform;
using qvtest::CreateProbeWindow;
using qvtest::Probe;

// Takes everything that is there now, without dispatching.
std::vector<Message> Drain(WindowHandle filter = nullptr) {
  std::vector<Message> taken;
  Message msg;
  while (PeekMessage(msg, filter, 0, 0, PM_REMOVE)) {
    taken.push_back(msg);
    // Removing a WM_PAINT does not validate the window, so without this the same paint would come
    // back on every peek and the loop would never end.
    if (msg.message == WM_PAINT) ValidateRect(msg.window, nullptr);
  }
  return taken;
}

// Reduces messages to their numbers so that a whole sequence can be compared in one EXPECT_EQ.
std::vector<uint32_t> Numbers(const std::vector<Message>& messages) {
  std::vector<uint32_t> out;
  for (const Message& m : messages) out.push_back(m.message);
  return out;
}

TEST(PostedMessages, ArriveInOrderAndThreadMessagesHaveNoWindow) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 100, 100}, WS_POPUP);
  // The negative lParam checks that signed values survive the queue: for i = 3 the message is
  // WM_USER + 3 with wParam 3 and lParam -3.
  for (uint32_t i = 0; i < 5; ++i) ASSERT_TRUE(PostMessage(window, WM_USER + i, i, -static_cast<LParam>(i)));
  // A null window makes this a thread message; it was posted last, so it is expected at index 5.
  ASSERT_TRUE(PostMessage(nullptr, WM_USER + 9, 9, 0));
  std::vector<Message> taken = Drain();
  ASSERT_EQ(taken.size(), 6u);
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(taken[i].window, window);
    EXPECT_EQ(taken[i].message, WM_USER + i);
    EXPECT_EQ(taken[i].lParam, -static_cast<LParam>(i));
  }
  EXPECT_EQ(taken[5].window, nullptr);
  // A message with no window has no window procedure to run, so dispatching it yields 0.
  EXPECT_EQ(DispatchMessage(taken[5]), 0);
  DestroyWindow(window);
}

TEST(PostedMessages, PeekWithoutRemovingLeavesThemAndFiltersSelect) {
  Probe firstProbe, secondProbe;
  WindowHandle first = CreateProbeWindow(firstProbe, {0, 0, 100, 100}, WS_POPUP);
  WindowHandle second = CreateProbeWindow(secondProbe, {0, 0, 100, 100}, WS_POPUP);
  PostMessage(first, WM_USER + 1, 0, 0);
  PostMessage(second, WM_USER + 2, 0, 0);
  PostMessage(first, WM_TIMER, 0, 0);

  Message msg;
  // With PM_NOREMOVE the oldest message, first's WM_USER + 1, is reported but stays queued.
  ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1);
  // The window filter skips first's message at the head and removes the one for second.
  ASSERT_TRUE(PeekMessage(msg, second, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 2);
  // The range WM_TIMER..WM_TIMER picks the timer message even though an older WM_USER + 1 is
  // queued ahead of it.
  ASSERT_TRUE(PeekMessage(msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_FALSE(PeekMessage(msg, second, 0, 0, PM_REMOVE));
  // Only the message that was peeked without removal is left.
  EXPECT_EQ(Numbers(Drain()), (std::vector<uint32_t>{WM_USER + 1}));

  DestroyWindow(first);
  // Once first is destroyed its handle names no window, so GetMessage fails with -1 instead of
  // blocking.
  EXPECT_EQ(GetMessage(msg, first, 0, 0), -1);  // a filter naming no window
  DestroyWindow(second);
}

TEST(QuitMessage, ComesAfterThePostedMessagesWithItsExitCode) {
  PostMessage(nullptr, WM_USER + 1, 0, 0);
  // WM_QUIT is held back until the posted messages are gone, even WM_USER + 2 posted after it; the
  // exit code 7 travels in wParam.
  PostQuitMessage(7);
  PostMessage(nullptr, WM_USER + 2, 0, 0);
  Message msg;
  ASSERT_EQ(GetMessage(msg), 1);
  EXPECT_EQ(msg.message, WM_USER + 1);
  ASSERT_EQ(GetMessage(msg), 1);
  EXPECT_EQ(msg.message, WM_USER + 2);
  // GetMessage returns 0 for WM_QUIT, which is what ends loops written as GetMessage(msg) > 0.
  ASSERT_EQ(GetMessage(msg), 0);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 7u);
  // The quit is reported once and then is gone.
  EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE));

  // A posted WM_QUIT ends GetMessage just the same.
  PostMessage(nullptr, WM_QUIT, 3, 0);
  ASSERT_EQ(GetMessage(msg), 0);
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(PaintMessages, ComeForVisibleInvalidWindowsAfterPostedOnesUntilValidated) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 200, 100}, WS_POPUP);
  // Clears whatever creating the window queued, so only this test's messages are seen.
  Drain();
  Rect part{10, 10, 20, 20};
  InvalidateRect(window, &part);
  Message msg;
  EXPECT_FALSE(PeekMessage(msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));  // hidden: no paint

  // SW_SHOWNA shows the window without activating it, and showing invalidates the whole client
  // area.
  ShowWindow(window, SW_SHOWNA);
  PostMessage(window, WM_USER, 0, 0);
  ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER);
  // The paint was pending before WM_USER was posted, yet it comes after it.
  ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  // Removing WM_PAINT does not validate; it comes again until the window paints.
  ASSERT_TRUE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);

  Rect update;
  ASSERT_TRUE(GetUpdateRect(window, update));
  EXPECT_EQ(update, (Rect{0, 0, 200, 100}));  // showing the window invalidated all of it
  probe.Clear();
  // The probe's handler returns nothing for WM_PAINT, so DefWindowProc gets it and validates the
  // window.
  DispatchMessage(msg);  // the default handling paints (validates)
  EXPECT_EQ(probe.Messages(), (std::vector<uint32_t>{WM_PAINT}));
  EXPECT_FALSE(GetUpdateRect(window, update));
  EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE));

  InvalidateRect(window, &part);
  Rect other{50, 40, 60, 90};
  InvalidateRect(window, &other);
  PaintInfo info;
  BeginPaint(window, info);
  EndPaint(window, info);
  // The two invalid rects {10,10,20,20} and {50,40,60,90} merge into their bounding rect
  // {10,10,60,90}; EndPaint validates it, so no paint follows.
  EXPECT_EQ(info.paintRect, (Rect{10, 10, 60, 90}));
  EXPECT_FALSE(PeekMessage(msg, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(window);
}

// Timers follow the settable clock: each case freezes it and moves it on by hand, so nothing
// waits for real time to pass.
class Timers : public ::testing::Test {
 protected:
  // Each case starts from the same frozen time, and TearDown hands the real clock back so that
  // later tests do not run on a frozen clock.
  void SetUp() override { platform::testing::SetClock(kStart); }
  void TearDown() override { platform::testing::ClearClock(); }
  static constexpr int64_t kStart = 1796745600000LL;
};

TEST_F(Timers, FallDueWhenTheClockSaysSoWithTheirIdOnTheirWindow) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 10, 10}, WS_POPUP);
  // SetTimer with a window returns the id it was given.
  ASSERT_EQ(SetTimer(window, 100, 50), 100u);
  // At 49 of 50 ms the timer is not due; one more millisecond makes QS_TIMER show without taking
  // anything.
  platform::testing::AdvanceClock(49);
  EXPECT_TRUE(Drain().empty());
  EXPECT_EQ(GetQueueStatus() & QS_TIMER, 0u);
  platform::testing::AdvanceClock(1);
  EXPECT_EQ(GetQueueStatus() & QS_TIMER, QS_TIMER);
  std::vector<Message> taken = Drain();
  ASSERT_EQ(Numbers(taken), (std::vector<uint32_t>{WM_TIMER}));
  EXPECT_EQ(taken[0].window, window);
  EXPECT_EQ(taken[0].wParam, 100u);
  DestroyWindow(window);
}

TEST_F(Timers, AWaitingThreadWakesWhenAnotherThreadMovesTheClockOn) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 10, 10}, WS_POPUP);
  Drain();
  SetTimer(window, 3, 1000);
  std::promise<void> waiting;
  std::thread mover([&] {
    waiting.get_future().wait();
    // The sleep gives GetMessage time to block, so the test checks that advancing the clock wakes
    // a waiting thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let GetMessage block first
    platform::testing::AdvanceClock(1000);
  });
  waiting.set_value();
  Message msg;
  ASSERT_EQ(GetMessage(msg), 1);
  mover.join();
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 3u);
  DestroyWindow(window);
}

TEST_F(Timers, AThreadThatFallsBehindGetsOneTickNotABurst) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 10, 10}, WS_POPUP);
  SetTimer(window, 1, 500);
  // Four intervals pass without the thread looking at its queue.
  platform::testing::AdvanceClock(2100);
  EXPECT_EQ(Numbers(Drain()), (std::vector<uint32_t>{WM_TIMER}));
  EXPECT_EQ(GetQueueStatus(), 0u);
  // The next tick counts from the one taken.
  platform::testing::AdvanceClock(499);
  EXPECT_TRUE(Drain().empty());
  platform::testing::AdvanceClock(1);
  EXPECT_EQ(Numbers(Drain()), (std::vector<uint32_t>{WM_TIMER}));
  DestroyWindow(window);
}

TEST_F(Timers, KilledOrOrphanedTimersStopFiring) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 10, 10}, WS_POPUP);
  WindowHandle other = CreateProbeWindow(probe, {0, 0, 10, 10}, WS_POPUP);
  SetTimer(window, 1, 300);
  SetTimer(window, 2, 300);
  SetTimer(other, 3, 300);
  EXPECT_TRUE(KillTimer(window, 1));
  // The second kill fails because timer 1 no longer exists.
  EXPECT_FALSE(KillTimer(window, 1));
  // Destroying other takes its timer 3 with it, so only timer 2 fires at 300 ms.
  DestroyWindow(other);
  platform::testing::AdvanceClock(300);
  std::vector<Message> taken = Drain();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].message, WM_TIMER);
  EXPECT_EQ(taken[0].wParam, 2u);
  DestroyWindow(window);
}

TEST_F(Timers, OnlyTheOwningThreadSetsOrKillsThem) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 10, 10}, WS_POPUP);
  SetTimer(window, 2, 300);
  // Starting values are the opposite of the expected ones, so the checks prove that the other
  // thread wrote them.
  uintptr_t setElsewhere = 1;
  bool killedElsewhere = true;
  uint32_t killError = 0;
  std::thread([&] {
    setElsewhere = SetTimer(window, 4, 10);
    killedElsewhere = KillTimer(window, 2);
    killError = GetLastError();
  }).join();
  EXPECT_EQ(setElsewhere, 0u);
  EXPECT_FALSE(killedElsewhere);
  EXPECT_EQ(killError, ERROR_ACCESS_DENIED);
  platform::testing::AdvanceClock(300);
  std::vector<Message> taken = Drain();
  ASSERT_EQ(taken.size(), 1u);  // timer 2 still runs, timer 4 never started
  EXPECT_EQ(taken[0].wParam, 2u);
  DestroyWindow(window);
}

TEST_F(Timers, RestartingATimerKeepsOneTimerAndCountsFromTheRestart) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 10, 10}, WS_POPUP);
  SetTimer(window, 5, 300);
  platform::testing::AdvanceClock(200);
  // Restarting at 200 ms resets the count: nothing comes at 400 ms (where the first start would
  // have fired), and one tick comes at 500 ms, which is 200 + 300.
  SetTimer(window, 5, 300);
  platform::testing::AdvanceClock(200);
  EXPECT_TRUE(Drain().empty());
  platform::testing::AdvanceClock(100);
  EXPECT_EQ(Numbers(Drain()), (std::vector<uint32_t>{WM_TIMER}));
  DestroyWindow(window);
}

// A task message whose task object must be freed even when the message is never dispatched.
std::atomic<int> discardedTasks{0};
// Frees the int carried in wParam and counts the call, so the tests can see how many task messages
// were discarded without being dispatched.
void FreeTask(const Message& msg) {
  delete reinterpret_cast<int*>(msg.wParam);
  discardedTasks++;
}

TEST(DiscardedMessages, ReachTheirHandlerWhenTheWindowGoes) {
  constexpr uint32_t kTask = WM_USER + 50;
  // The handler is registered for kTask only, so the WM_USER + 51 message is dropped without a
  // call and the expected count is 2.
  SetDiscardedMessageHandler(kTask, FreeTask);
  // The counter is global across tests, so it is reset before each use.
  discardedTasks = 0;
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 10, 10}, WS_POPUP);
  PostMessage(window, kTask, reinterpret_cast<WParam>(new int(1)), 0);
  PostMessage(window, kTask, reinterpret_cast<WParam>(new int(2)), 0);
  PostMessage(window, WM_USER + 51, 0, 0);
  // Destroying the window discards its three queued messages and hands the two kTask ones to
  // FreeTask.
  DestroyWindow(window);
  EXPECT_EQ(discardedTasks.load(), 2);
  EXPECT_TRUE(Drain().empty());
  // The probe never saw a kTask, so the count above came only from discarding.
  EXPECT_TRUE(probe.Only({kTask}).empty());
  // Unregisters the handler so that later tests do not have their kTask messages freed.
  SetDiscardedMessageHandler(kTask, nullptr);
}

TEST(DiscardedMessages, ReachTheirHandlerWhenTheirThreadEnds) {
  constexpr uint32_t kTask = WM_USER + 50;
  SetDiscardedMessageHandler(kTask, FreeTask);
  discardedTasks = 0;
  std::promise<void> posted;
  std::thread owner([&] {
    Probe probe;
    WindowHandle window = CreateProbeWindow(probe, {0, 0, 10, 10}, WS_POPUP);
    // The posting thread is joined before posted is set, so all three messages are queued before
    // the owner thread ends.
    std::thread([&] {
      // From another thread, as a worker hands tasks to a window: one for the window, one for
      // its thread, and one that is no task.
      PostMessage(window, kTask, reinterpret_cast<WParam>(new int(1)), 0);
      // A thread message to the owner's thread id is discarded with the thread and also counts.
      PostThreadMessage(GetWindowThreadId(window), kTask, reinterpret_cast<WParam>(new int(2)), 0);
      PostMessage(window, WM_USER + 51, 0, 0);
    }).join();
    posted.set_value();
    // The thread ends with its window and the three messages never retrieved.
  });
  posted.get_future().wait();
  owner.join();
  EXPECT_EQ(discardedTasks.load(), 2);
  SetDiscardedMessageHandler(kTask, nullptr);
}

TEST(ModalLoop, WrittenWithGetMessageEndsWithTheResultOfAPostedClose) {
  // The shape of the window base's modal loop: a posted WM_CLOSE carries the result, the default
  // handling destroys the window, and the loop ends because the window is gone.
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 100, 100});
  PostMessage(window, WM_USER, 0, 0);
  // The -1 travels as a WParam and comes back as the int -1 when cast in the loop.
  PostMessage(window, WM_CLOSE, static_cast<WParam>(-1), 0);
  PostMessage(window, WM_USER + 1, 0, 0);  // dropped with the window

  int result = 0;
  Message msg;
  // IsWindow is tested first: once WM_CLOSE has destroyed the window and WM_USER + 1 has been
  // dropped, GetMessage would block on an empty queue.
  while (IsWindow(window) && GetMessage(msg) > 0) {
    if (msg.message == WM_CLOSE && msg.window == window) result = static_cast<int>(msg.wParam);
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(IsWindow(window));
  // WM_USER + 1 is in the filter so that the check shows it never arrived.
  auto seen = probe.Only({WM_USER, WM_CLOSE, WM_DESTROY, WM_NCDESTROY, WM_USER + 1});
  std::vector<uint32_t> order;
  for (auto& r : seen) order.push_back(r.message);
  EXPECT_EQ(order, (std::vector<uint32_t>{WM_USER, WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_TRUE(Drain().empty());
}

TEST(QueueStatus, ShowsWhatIsWaitingWithoutTakingIt) {
  Probe probe;
  WindowHandle window = CreateProbeWindow(probe, {0, 0, 10, 10});
  Drain();
  EXPECT_EQ(GetQueueStatus(), 0u);
  PostMessage(window, WM_USER, 0, 0);
  InvalidateRect(window, nullptr);
  EXPECT_EQ(GetQueueStatus(), QS_POSTMESSAGE | QS_PAINT);
  // Asking twice gives the same bits, so reading the status takes nothing.
  EXPECT_EQ(GetQueueStatus(), QS_POSTMESSAGE | QS_PAINT);
  Drain();
  EXPECT_EQ(GetQueueStatus(), 0u);
  DestroyWindow(window);
}

TEST(ThreadMessages, ReachAThreadByIdAndFailForUnknownThreads) {
  std::promise<uint32_t> started;
  std::promise<Message> got;
  std::thread receiver([&] {
    Message msg;
    // The queue must exist before the id is handed out, or PostThreadMessage to this thread would
    // fail.
    PeekMessage(msg, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
    started.set_value(GetCurrentThreadId());
    GetMessage(msg);
    got.set_value(msg);
  });
  uint32_t id = started.get_future().get();
  ASSERT_TRUE(PostThreadMessage(id, WM_USER + 7, 70, 700));
  Message msg = got.get_future().get();
  receiver.join();
  EXPECT_EQ(msg.window, nullptr);
  EXPECT_EQ(msg.message, WM_USER + 7);
  EXPECT_EQ(msg.wParam, 70u);
  // The receiver has ended and its queue is gone, so the post fails with ERROR_INVALID_THREAD_ID.
  EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));  // that thread has ended
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

}  // namespace
