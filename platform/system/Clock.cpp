/*
 * Supplies the wall clock and the monotonic tick count, read either from the host clocks or from
 * values a test has frozen. frozenMs and frozenTick hold the frozen values, and kFree in them
 * means the host clock is read. Readers load these atomics without locking. Freeze and ClearClock
 * change them one at a time under settingMutex, then call the listener outside the lock.
 * tickOffset carries the frozen tick count over when a test returns to the host clock.
 */
#include "platform/system/Clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace platform {

namespace {
// INT64_MIN serves as the "not frozen" mark, so it can never itself be set as a frozen instant.
constexpr int64_t kFree = INT64_MIN;
// kFree: the real clock. Otherwise the frozen test instant and the frozen tick count.
std::atomic<int64_t> frozenMs{kFree};
std::atomic<int64_t> frozenTick{kFree};
// Added to the host's steady clock, so that the tick count goes on where a test left it.
std::atomic<int64_t> tickOffset{0};
std::atomic<void (*)()> changeListener{nullptr};
std::mutex settingMutex;  // one test change at a time

int64_t SteadyMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t RealMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Sets the frozen instant; the tick count moves on by as much as the instant moves forward.
void Freeze(int64_t instant) {
  {
    std::lock_guard<std::mutex> lock(settingMutex);
    // Read before the new values are stored, so the first freeze starts from the live tick count.
    int64_t tick = TickMilliseconds();
    int64_t previous = frozenMs.load();
    if (previous == kFree) previous = RealMilliseconds();
    // Only forward moves carry over to the tick count. For example, frozen at 1000 ms with tick
    // 500, AdvanceClock(200) stores instant 1200 and tick 700, while SetClock(800) keeps tick 500.
    if (instant > previous) tick += instant - previous;
    frozenTick.store(tick);
    // The tick is stored before the instant, so a reader that already sees the new instant also
    // sees its tick.
    frozenMs.store(instant);
  }
  // Called outside the lock, so the listener can read the clock without deadlocking.
  if (auto listener = changeListener.load()) listener();
}
}  // namespace

int64_t NowMilliseconds() {
  int64_t frozen = frozenMs.load();
  return frozen != kFree ? frozen : RealMilliseconds();
}

int64_t TickMilliseconds() {
  int64_t frozen = frozenTick.load();
  // While free, tickOffset is 0 until a ClearClock has followed a freeze.
  return frozen != kFree ? frozen : SteadyMilliseconds() + tickOffset.load();
}

bool IsClockSet() { return frozenMs.load() != kFree; }

namespace {
std::atomic<int> sleepers{0};
}  // namespace

void SleepMilliseconds(int64_t milliseconds) {
  // Callers count on zero and negative waits returning at once, without touching sleepers.
  if (milliseconds <= 0) return;
  sleepers.fetch_add(1);
  // The end is fixed at entry; a test that moves the clock before this point moves the start too,
  // hence Sleepers().
  const int64_t end = TickMilliseconds() + milliseconds;
  // Sleeps in slices of at most 10 ms and measures again after each one. A 25 ms wait on the free
  // clock runs as 10, 10 and 5 ms, while a frozen clock keeps the loop polling until a test moves
  // the tick past the end.
  for (int64_t left = milliseconds; left > 0; left = end - TickMilliseconds())
    std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? left : 10));
  sleepers.fetch_sub(1);
}

namespace testing {
int Sleepers() { return sleepers.load(); }
}  // namespace testing

int64_t Time() {
  int64_t ms = NowMilliseconds();
  // Rounds toward minus infinity rather than zero: -1 ms gives -1 s and -1000 ms also gives -1 s.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

bool LocalTime(int64_t secondsSince1970, std::tm& out) {
  std::time_t t = static_cast<std::time_t>(secondsSince1970);
  return localtime_r(&t, &out) != nullptr;
}

SystemTime GetLocalTime() {
  int64_t ms = NowMilliseconds();
  int64_t seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  std::tm tm{};
  LocalTime(seconds, tm);
  SystemTime st{};
  st.year = static_cast<uint16_t>(tm.tm_year + 1900);
  st.month = static_cast<uint16_t>(tm.tm_mon + 1);
  st.dayOfWeek = static_cast<uint16_t>(tm.tm_wday);
  st.day = static_cast<uint16_t>(tm.tm_mday);
  st.hour = static_cast<uint16_t>(tm.tm_hour);
  st.minute = static_cast<uint16_t>(tm.tm_min);
  st.second = static_cast<uint16_t>(tm.tm_sec);
  // Never negative because seconds was floored: -1 ms gives seconds -1 and 999 milliseconds.
  st.milliseconds = static_cast<uint16_t>(ms - seconds * 1000);
  return st;
}

// A later call replaces the earlier listener; null removes it.
void detail::SetClockChangeListener(void (*listener)()) { changeListener.store(listener); }

namespace testing {
void SetClock(int64_t millisecondsSince1970) { Freeze(millisecondsSince1970); }
void AdvanceClock(int64_t milliseconds) { Freeze(NowMilliseconds() + milliseconds); }
void ClearClock() {
  {
    std::lock_guard<std::mutex> lock(settingMutex);
    int64_t tick = frozenTick.load();
    // Keeps the tick continuous: frozen tick 5000 with steady clock 3000 stores offset 2000, so
    // the next free reading is 3000 + 2000.
    if (tick != kFree) tickOffset.store(tick - SteadyMilliseconds());
    frozenMs.store(kFree);
    frozenTick.store(kFree);
  }
  if (auto listener = changeListener.load()) listener();
}
}  // namespace testing

}  // namespace platform
