// The clock tests can set, and local time from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/system/Clock.h"

namespace {

// Each test runs with a fixed UTC+8 zone. TearDown clears any frozen clock and the zone, so no
// state leaks into later tests.
class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In the POSIX form the offset's sign is inverted: CST-8 means eight hours east of UTC. tzset
    // makes the C library read it.
    setenv("TZ", "CST-8", 1);  // POSIX form: needs no zone files
    tzset();
  }
  void TearDown() override {
    platform::testing::ClearClock();
    unsetenv("TZ");
    tzset();
  }
};

TEST_F(ClockTest, FrozenClockGivesLocalTimeInTheHostZone) {
  // 2026-12-08 15:59:59.250 UTC is 23:59:59.250 in Shanghai (UTC+8).
  platform::testing::SetClock(1796745599250LL);
  platform::SystemTime t = platform::GetLocalTime();
  EXPECT_EQ(t.year, 2026);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 8);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.milliseconds, 250);
  // Time gives whole seconds with the milliseconds dropped: 1796745599250 / 1000 = 1796745599.
  EXPECT_EQ(platform::Time(), 1796745599LL);

  // 250 + 750 ms reaches exactly the next second, 00:00:00.000 local on the 9th.
  platform::testing::AdvanceClock(750);  // across local midnight
  t = platform::GetLocalTime();
  EXPECT_EQ(t.day, 9);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.milliseconds, 0);
}

TEST_F(ClockTest, RealClockRunsWhenCleared) {
  // A frozen clock of 0 is honoured as the epoch, not taken as "no clock".
  platform::testing::SetClock(0);
  EXPECT_EQ(platform::Time(), 0);
  platform::testing::ClearClock();
  // Once cleared, Time follows the system clock within two seconds.
  EXPECT_NEAR(static_cast<double>(platform::Time()), static_cast<double>(std::time(nullptr)), 2.0);
}

TEST_F(ClockTest, LocalTimeOfACalendarTime) {
  std::tm tm{};
  // Epoch second 0 in UTC+8 is 1970-01-01 08:00 local.
  ASSERT_TRUE(platform::LocalTime(0, tm));
  EXPECT_EQ(tm.tm_year + 1900, 1970);
  EXPECT_EQ(tm.tm_hour, 8);
}

}  // namespace
