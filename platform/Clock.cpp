/*
 * Supplies the wall clock from the system clock, or from a frozen instant that the testing
 * functions set, advance and clear through one atomic value shared by all threads.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>

namespace platform {

namespace {
// INT64_MIN: the real clock. Otherwise the frozen test instant.
std::atomic<int64_t> frozenMs{INT64_MIN};
}  // namespace

int64_t NowMilliseconds() {
  int64_t frozen = frozenMs.load();
  if (frozen != INT64_MIN) return frozen;
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

int64_t Time() {
  int64_t ms = NowMilliseconds();
  // Rounds toward negative infinity so that times before 1970 stay correct: -1500 ms gives -2 s,
  // not -1.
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
  // Always 0..999 because seconds is floored: for -1500 ms this is -1500 - (-2000) = 500.
  st.milliseconds = static_cast<uint16_t>(ms - seconds * 1000);
  return st;
}

namespace testing {
void SetClock(int64_t millisecondsSince1970) { frozenMs.store(millisecondsSince1970); }
// Reads the current time first, so when the clock is not frozen this freezes it at the real time
// plus the step.
void AdvanceClock(int64_t milliseconds) {
  int64_t current = NowMilliseconds();
  frozenMs.store(current + milliseconds);
}
void ClearClock() { frozenMs.store(INT64_MIN); }
}  // namespace testing

}  // namespace platform
