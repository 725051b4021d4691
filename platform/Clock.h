// Wall clock and local time, with a clock that tests can set so that day changes and the
// deletion of old day files can be tested without waiting for midnight. Local time follows the
// host's time zone (TZ).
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

namespace testing {
// Freezes the clock at this instant (milliseconds since 1970) until ClearClock.
void SetClock(int64_t millisecondsSince1970);
void AdvanceClock(int64_t milliseconds);
void ClearClock();
}  // namespace testing

}  // namespace platform
