// Wall clock, local time and the tick count, with a clock that tests can set so that day changes,
// the deletion of old day files and window timers can be tested without waiting. Local time
// follows the host's time zone (TZ).
//
// The tick count is monotonic: it never goes back, whatever the wall clock does. While a test has
// set the clock, both stand still until the test moves them on (AdvanceClock, or SetClock to a
// later instant, which moves the tick count by the same amount; an earlier instant leaves it).
// Window timers count in ticks, so a test that advances the clock sees the timers that fell due.
#pragma once
#include <cstdint>
#include <ctime>

namespace platform {

struct SystemTime {  // the fields of GetLocalTime
  uint16_t year;
  uint16_t month;      // 1..12
  uint16_t dayOfWeek;  // 0 = Sunday
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// Milliseconds since 1970 (UTC).
int64_t NowMilliseconds();
// Seconds since 1970, like time(nullptr).
int64_t Time();
// The local time now.
SystemTime GetLocalTime();
// Local broken-down time of a calendar time (localtime).
bool LocalTime(int64_t secondsSince1970, std::tm& out);
// Milliseconds of the monotonic tick count (see above).
int64_t TickMilliseconds();
// Whether a test has set the clock (the tick count then moves only when the test moves it).
bool IsClockSet();
// Waits until the tick count has moved on by `milliseconds` (returns at once for 0 or less):
// real time while the clock runs freely; while a test has set it, until the test has moved it
// on that far (looked at every few milliseconds), so minimum display times need no real wait.
void SleepMilliseconds(int64_t milliseconds);

namespace detail {
// Called after every change a test makes to the clock, on the thread that made it: the window
// layer wakes its waiting threads so that timers which fell due fire. One listener.
void SetClockChangeListener(void (*listener)());
}  // namespace detail

namespace testing {
// Freezes the clock at this instant (milliseconds since 1970) until ClearClock.
void SetClock(int64_t millisecondsSince1970);
// Moves the set clock on (sets it first, at the current instant, when it runs freely). A
// negative amount moves the wall clock back and leaves the tick count.
void AdvanceClock(int64_t milliseconds);
// Back to the real clock; the tick count goes on from where the test left it.
void ClearClock();
// How many threads are inside SleepMilliseconds now. A sleep measures from the tick count at
// its start, so a test that moves the set clock for a sleeper must wait until it sleeps.
int Sleepers();
}  // namespace testing

}  // namespace platform
