// The day-file log: line format, level mask, cut, code page, day change, deletion of old files,
// lines from several threads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/TempMachine.h"
#include "platform/system/Clock.h"
#include "platform/system/Machine.h"
#include "platform/system/Thread.h"
#include "support/FormatString.h"
#include "support/LogWriter.h"
#include "support/TextHelpers.h"

namespace {

using namespace std::chrono;

// An environment variable for the life of the object; nullptr unsets it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is saved before Set overwrites it, so the destructor can restore it, or unset
    // the variable if there was none.
    if (const char* old = std::getenv(name)) previous_ = old;
    Set(value);
  }
  ~ScopedEnv() { Set(previous_ ? previous_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
    if (value)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
    // tzset makes the C library reread TZ, so mktime and local-time conversions in this process
    // see the new zone at once.
    tzset();
  }
  std::string name_;
  std::optional<std::string> previous_;
};

std::string DateText(year_month_day date) {
  // Builds the eight-digit date used in day-file names; for example, 8 December 2026 gives
  // "20261208".
  return FormatString("%04d%02u%02u", int{date.year()}, unsigned{date.month()},
                      unsigned{date.day()});
}

// Milliseconds since 1970 of a local date and time in the time zone of TZ.
int64_t LocalInstant(year_month_day date, int hour, int minute, int second, int ms) {
  std::tm tm{};
  tm.tm_year = int{date.year()} - 1900;
  tm.tm_mon = static_cast<int>(unsigned{date.month()}) - 1;
  tm.tm_mday = static_cast<int>(unsigned{date.day()});
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A tm_isdst of -1 lets mktime decide whether summer time applies, which the EST5EDT cases
  // depend on.
  tm.tm_isdst = -1;
  // mktime gives whole seconds, so milliseconds are added after scaling; 14:03:07.250 therefore
  // ends in 250.
  return static_cast<int64_t>(std::mktime(&tm)) * 1000 + ms;
}

constexpr year_month_day kToday = 2026y / December / 8;

// Each case gets its own machine folder, the writer configured as start-up does (with the
// standard-output copy off), a clock frozen at 14:03:07.250 on 8 December 2026 and TZ=UTC.
class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writer_ = CLogWriter::Instance();
    // Output flag 2 alone writes only the day file; flag 1, the standard-output copy tested near
    // the end, stays off.
    writer_->outputFlags = 2;
    writer_->headerFlags = 15;
    // 47 is 1+2+4+8+32: Startup, Shutdown, Info, Warning and Error are written, Trace (16) and
    // Debug (64) are not.
    writer_->levelMask = 47;
    writer_->keepDays = 7;
    writer_->prefix = L"Installer";
    temp_ = platform::GetTempPath();
    tempHost_ = *platform::ToHostPath(temp_);
    // Setting the folder again also closes any day file left open, so each case starts with no
    // open file in its own machine folder.
    writer_->SetDirectory(temp_);
    SetNow(kToday, 14, 3, 7, 250);
  }

  void TearDown() override {
    platform::testing::ClearClock();
    writer_->SetDirectory(temp_);  // closes the day file before the machine folder goes
  }

  void SetNow(year_month_day date, int hour, int minute, int second, int ms) {
    platform::testing::SetClock(LocalInstant(date, hour, minute, second, ms));
  }

  std::string DayFile(year_month_day date, const std::string& prefix = "Installer") const {
    return tempHost_ + "/" + prefix + DateText(date) + ".log";
  }
  // Counts back in calendar days through sys_days, so DayFile(7) is the file of 1 December 2026.
  std::string DayFile(int daysBack) const { return DayFile(sys_days(kToday) - days(daysBack)); }
  std::string Today() const { return qvtest::ReadHostFile(DayFile(kToday)); }

  static std::string ThreadStamp() {
    return FormatString("[%04x]|", platform::GetCurrentThreadId());
  }
  static std::string Header(const char* level) {
    // Every header built here carries SetUp's frozen 14:03:07.250, so cases that move the clock
    // write their expectations by hand.
    return "[14:03:07.250]|" + ThreadStamp() + "[" + level + "]|";
  }

  qvtest::TempMachine machine_;
  // Members are built in order, so the machine folder exists and TZ and QV_ACP are set before
  // SetUp configures the writer, and they are undone in reverse afterwards.
  ScopedEnv timeZone_{"TZ", "UTC"};
  ScopedEnv ansiCodePage_{"QV_ACP", nullptr};
  CLogWriter* writer_ = nullptr;
  std::wstring temp_;
  std::string tempHost_;
};

TEST_F(LogWriterTest, EachLineIsStampedAndOnDiskWhenTheCallReturns) {
  QV_LOG(CLogWriter::Info, L" Get /pc/UpdateRequest Start");
  // The file is read straight after the call with no flush, which is what shows the line is
  // already on disk.
  EXPECT_EQ(Today(), Header("Info") + " Get /pc/UpdateRequest Start\r\n");

  QV_LOG(CLogWriter::Error, L"channel=%s epcode=%s", L"web", L"ep01");
  EXPECT_EQ(Today(), Header("Info") + " Get /pc/UpdateRequest Start\r\n" + Header("Error") +
                         "channel=web epcode=ep01\r\n");
}

TEST_F(LogWriterTest, HeaderFlagsChooseTimeStampAndThreadId) {
  // Header flag 1 adds the time stamp and 2 the thread id; with both, the time stamp comes first.
  const std::pair<uint32_t, std::string> cases[] = {
      {0, "[Info]|"},
      {1, "[14:03:07.250]|[Info]|"},
      {2, ThreadStamp() + "[Info]|"},
      {3, "[14:03:07.250]|" + ThreadStamp() + "[Info]|"},
  };
  std::string expected;
  for (const auto& [flags, header] : cases) {
    writer_->headerFlags = flags;
    // Every case appends to the same day file, so the expected text grows line by line in case
    // order.
    writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"flags", L"m");
    expected += header + "m\r\n";
  }
  EXPECT_EQ(Today(), expected);
}

TEST_F(LogWriterTest, TimeStampHasLeadingZeros) {
  SetNow(kToday, 1, 2, 3, 4);
  writer_->headerFlags = 1;
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"stamp", L"m");
  // 1:02:03.004 must keep two digits for hours, minutes and seconds and three for milliseconds.
  EXPECT_EQ(Today(), "[01:02:03.004]|[Info]|m\r\n");
}

struct LevelCase {
  uint32_t mask;
  uint32_t level;
  const char* name;  // nullptr: not written
};

TEST_F(LogWriterTest, LevelMaskDecidesWhatIsWrittenAndTheNameStandsInTheLine) {
  // A line is written when the level shares a bit with the mask, so 0 never appears; a level that
  // is not exactly one named bit, such as 3, 96 or 128, is named "Unknown".
  const LevelCase cases[] = {
      {47, 1, "Startup"},  {47, 2, "Shutdown"}, {47, 4, "Info"},     {47, 8, "Warning"},
      {47, 16, nullptr},   {47, 32, "Error"},   {47, 64, nullptr},   {47, 0, nullptr},
      {47, 3, "Unknown"},  {47, 128, nullptr},  {127, 16, "Trace"},  {127, 64, "Debug"},
      {127, 96, "Unknown"}, {0xFFFFFFFF, 128, "Unknown"}, {0xFFFFFFFF, 0, nullptr},
      {0, 4, nullptr},
  };
  writer_->headerFlags = 0;
  for (const auto& c : cases) {
    writer_->levelMask = c.mask;
    // Comparing with the file as it was before the call keeps each case independent of earlier
    // ones.
    std::string before = Today();
    writer_->LogWrite(c.level, L"LogWriterTest", __LINE__, L"levels", L"m");
    std::string added = c.name ? "[" + std::string(c.name) + "]|m\r\n" : "";
    EXPECT_EQ(Today(), before + added) << "mask " << c.mask << " level " << c.level;
  }
}

// The line before its line feed, as written into today's file.
std::string OnlyLine(const std::string& file) {
  // The file must end in CR LF and that must be its only LF, so a cut line cannot have spilled
  // into a second one.
  EXPECT_EQ(file.size() >= 2 ? file.substr(file.size() - 2) : file, "\r\n");
  EXPECT_EQ(file.find('\n'), file.size() - 1) << "more than one line";
  return file.substr(0, file.size() - 2);
}

TEST_F(LogWriterTest, LongMessagesAreCutSoTheLineKeepsItsHeaderAnd2047Characters) {
  const std::string header = Header("Info");
  // room is what is left of 2047 characters after the header; lengths just below, at and above it,
  // plus 3000, cover both sides of the cut.
  const size_t room = 2047 - header.size();
  const size_t lengths[] = {room - 1, room, room + 1, 3000};
  for (size_t length : lengths) {
    for (bool asArgument : {false, true}) {
      SCOPED_TRACE(testing::Message() << length << (asArgument ? " as argument" : " as format"));
      // Closing the day file before deleting it means OnlyLine sees only this pass's line.
      writer_->SetDirectory(temp_);
      std::remove(DayFile(kToday).c_str());
      std::wstring message(length, L'x');
      // Only the last character differs, so the expectation shows whether the message's end
      // survived, which it does only when the length fits the room.
      message.back() = L'y';
      if (asArgument)
        writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"cut", L"%s",
                          message.c_str());
      else
        writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"cut", message.c_str());
      std::string line = OnlyLine(Today());
      // With room R, a message of R+1 characters keeps R x's and loses its y, whether it came as
      // the format or through %s.
      std::string kept(std::min(length, room), 'x');
      if (length <= room) kept.back() = 'y';
      EXPECT_EQ(line, header + kept);
    }
  }
}

TEST_F(LogWriterTest, CutCountsUtf16UnitsAndNeverSplitsACharacter) {
  const std::string header = Header("Info");
  std::wstring emoji(3000, L'\x1F600');  // two UTF-16 units each; stored as "?" in GBK
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"cut", L"%s", emoji.c_str());
  // Each emoji is two UTF-16 units but one "?", so the room holds half as many, rounded down so no
  // pair is split.
  EXPECT_EQ(OnlyLine(Today()), header + std::string((2047 - header.size()) / 2, '?'));
}

TEST_F(LogWriterTest, FileIsInCodePage936WhateverTheAnsiCodePage) {
  // The expected bytes are the same with QV_ACP unset and with 65001, so the file's encoding must
  // not follow that variable.
  for (const char* acp : {static_cast<const char*>(nullptr), "65001"}) {
    ScopedEnv ansi("QV_ACP", acp);
    writer_->SetDirectory(temp_);
    std::remove(DayFile(kToday).c_str());
    writer_->headerFlags = 0;
    writer_->LogWrite(CLogWriter::Error, L"LogWriterTest", __LINE__, L"gbk", L"%s 中文",
                      L"安装程序只能运行一个");
    EXPECT_EQ(Today(),
              "[Error]|\xB0\xB2\xD7\xB0\xB3\xCC\xD0\xF2\xD6\xBB\xC4\xDC\xD4\xCB\xD0\xD0\xD2\xBB"
              "\xB8\xF6 \xD6\xD0\xCE\xC4\r\n")
        << (acp ? acp : "default");
  }
}

TEST_F(LogWriterTest, MessageTextIsStoredAsTheFileExpectsIt) {
  writer_->headerFlags = 0;
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"text", L"%s",
                    L" Get /pc/UpdateRequest response[{\n\"data\":1}] ");
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"text", L"a😀b中");
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"text", L"ab%ccd", L'\0');
  EXPECT_EQ(Today(),
            "[Info]| Get /pc/UpdateRequest response[{\r\n\"data\":1}] \r\n"  // LF -> CR LF
            "[Info]|a?b\xD6\xD0\r\n"  // no GBK form: "?", and the line is kept
            "[Info]|ab\r\n");         // a zero character ends the message, not the line
}

TEST_F(LogWriterTest, LinesAcrossMidnightGoToTwoFilesAndTheNewDayDeletesOldFiles) {
  const auto tomorrow = year_month_day(sys_days(kToday) + days(1));
  writer_->headerFlags = 0;
  // 100 ms before midnight; advancing 200 ms crosses into 9 December, so the second line must open
  // a new day file.
  SetNow(kToday, 23, 59, 59, 900);
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"day", L"before midnight");
  // Seven days before today is kept today, and is the eighth day back from tomorrow.
  qvtest::WriteHostFile(DayFile(7), "old\r\n");
  platform::testing::AdvanceClock(200);
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"day", L"after midnight");

  EXPECT_EQ(Today(), "[Info]|before midnight\r\n");
  EXPECT_EQ(qvtest::ReadHostFile(DayFile(tomorrow)), "[Info]|after midnight\r\n");
  // The 1 December file is written after today's file was opened, so its deletion shows that
  // opening tomorrow's file runs the cleanup again.
  EXPECT_FALSE(qvtest::HostPathExists(DayFile(7)));
}

struct KeepCase {
  int32_t keepDays;
  int firstDeleted;  // days back
};

TEST_F(LogWriterTest, FirstLineDeletesFilesOlderThanTheKeptDays) {
  // firstDeleted is one past keepDays, and a keepDays of zero or below acts as zero, sparing only
  // today's file.
  const KeepCase cases[] = {{7, 8}, {0, 1}, {1, 2}, {30, 31}, {-5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "keepDays " << c.keepDays);
    writer_->keepDays = c.keepDays;
    // With the day file closed, the next LogWrite opens it again, which is when old files are
    // deleted.
    writer_->SetDirectory(temp_);
    for (int back = 0; back <= 40; ++back) qvtest::WriteHostFile(DayFile(back), "old\r\n");
    writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"keep", L"first line");
    for (int back = 0; back <= 40; ++back)
      EXPECT_EQ(qvtest::HostPathExists(DayFile(back)), back < c.firstDeleted) << back;
  }
}

TEST_F(LogWriterTest, DeletionStopsAtTheFirstDayWithoutAFile) {
  // The missing day 21 splits the run 1 to 20 from the day-22 file, and a file with another prefix
  // lies inside the run.
  for (int back = 1; back <= 20; ++back) qvtest::WriteHostFile(DayFile(back), "old\r\n");
  qvtest::WriteHostFile(DayFile(22), "older\r\n");
  qvtest::WriteHostFile(DayFile(sys_days(kToday) - days(10), "Other"), "other\r\n");

  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"gap", L"first line");

  for (int back = 1; back <= 7; ++back) EXPECT_TRUE(qvtest::HostPathExists(DayFile(back))) << back;
  for (int back = 8; back <= 20; ++back)
    EXPECT_FALSE(qvtest::HostPathExists(DayFile(back))) << back;
  // Day 22 survives because the day-by-day walk back stops at the missing day 21.
  EXPECT_TRUE(qvtest::HostPathExists(DayFile(22)));
  EXPECT_TRUE(qvtest::HostPathExists(DayFile(sys_days(kToday) - days(10), "Other")));
}

TEST_F(LogWriterTest, OldFilesAreDeletedOnlyWhenADayFileIsOpened) {
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"once", L"first line");
  qvtest::WriteHostFile(DayFile(8), "old\r\n");
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"once", L"second line");
  // The day file was already open for the second line, so the day-8 file written in between stays.
  EXPECT_TRUE(qvtest::HostPathExists(DayFile(8)));
}

struct SummerTimeCase {
  year_month_day today;
  int hour;
  int minute;
};

// A day of 23 or 25 hours between the kept days and the old ones must neither spare a file of
// the run nor delete a kept one.
TEST_F(LogWriterTest, DeletionFollowsCalendarDaysAcrossSummerTimeChanges) {
  // The chosen times, just after midnight or just before the next, are where a 23- or 25-hour day
  // in the span would shift a count of 24-hour steps by one day.
  ScopedEnv zone("TZ", "EST5EDT,M3.2.0,M11.1.0");
  const SummerTimeCase cases[] = {
      {2023y / March / 20, 0, 30},      // summer time began on 12 March
      {2023y / March / 13, 23, 30},
      {2023y / November / 10, 23, 30},  // and ended on 5 November
      {2023y / November / 6, 0, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << DateText(c.today));
    writer_->SetDirectory(temp_);
    auto dayBack = [&](int n) { return DayFile(year_month_day(sys_days(c.today) - days(n))); };
    for (int back = 1; back <= 20; ++back) qvtest::WriteHostFile(dayBack(back), "old\r\n");
    // The clock is set after the old files are written, so the day file opened carries the case's
    // own date.
    SetNow(c.today, c.hour, c.minute, 0, 0);
    writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"dst", L"first line");
    EXPECT_TRUE(qvtest::HostPathExists(DayFile(c.today)));
    for (int back = 1; back <= 20; ++back)
      EXPECT_EQ(qvtest::HostPathExists(dayBack(back)), back <= 7) << back;
  }
}

TEST_F(LogWriterTest, UnwritableFolderDropsTheDaysLinesAndTriesAgainTheNextDay) {
  const std::wstring folder = temp_ + L"missing\\logs";
  writer_->SetDirectory(folder);  // one level only: "missing" is not made
  const std::string host = tempHost_ + "/missing/logs";
  writer_->LogWrite(CLogWriter::Error, L"LogWriterTest", __LINE__, L"folder", L"dropped");
  // The parent folder is missing, so the log folder cannot be created and the line is lost.
  EXPECT_FALSE(qvtest::HostPathExists(host));

  // Making the folder later does not help on the same day; only the next date brings a new
  // attempt.
  machine_.MakeHostFolder(host.substr(machine_.Folder().size() + 1));
  writer_->LogWrite(CLogWriter::Error, L"LogWriterTest", __LINE__, L"folder", L"same day");
  EXPECT_FALSE(qvtest::HostPathExists(host + "/Installer20261208.log"));

  writer_->headerFlags = 0;
  // A full day forward makes the next line try to open 9 December's file, which now succeeds.
  platform::testing::AdvanceClock(24LL * 3600 * 1000);
  writer_->LogWrite(CLogWriter::Error, L"LogWriterTest", __LINE__, L"folder", L"next day");
  EXPECT_EQ(qvtest::ReadHostFile(host + "/Installer20261209.log"), "[Error]|next day\r\n");
}

TEST_F(LogWriterTest, FolderOnAnUnmappedDriveStoresNothing) {
  writer_->SetDirectory(L"Q:\\logs");
  writer_->LogWrite(CLogWriter::Error, L"LogWriterTest", __LINE__, L"folder", L"dropped");
  // The folder keeps its trailing backslash even though nothing could be written there.
  EXPECT_EQ(writer_->Directory(), L"Q:\\logs\\");
}

TEST_F(LogWriterTest, SetDirectoryEndsTheFolderWithABackslashCreatesItAndMovesTheLog) {
  writer_->headerFlags = 0;
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"move", L"in temp");
  // The earlier line stays in temp's day file, and the next goes to the same-named file in the new
  // folder.
  writer_->SetDirectory(temp_ + L"logs");
  EXPECT_EQ(writer_->Directory(), temp_ + L"logs\\");
  EXPECT_TRUE(qvtest::HostPathExists(tempHost_ + "/logs"));
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"move", L"in logs");
  // A path that already ends in a backslash gets no second one.
  writer_->SetDirectory(temp_ + L"logs\\");
  EXPECT_EQ(writer_->Directory(), temp_ + L"logs\\");

  EXPECT_EQ(Today(), "[Info]|in temp\r\n");
  EXPECT_EQ(qvtest::ReadHostFile(tempHost_ + "/logs/Installer20261208.log"), "[Info]|in logs\r\n");
}

TEST_F(LogWriterTest, StandardOutputCopyIsUtf8AndFileOutputCanBeTurnedOff) {
  writer_->headerFlags = 0;
  // Flag 1 alone copies lines to standard output as UTF-8 ending in a bare LF and writes no day
  // file; 0 writes nowhere.
  writer_->outputFlags = 1;
  testing::internal::CaptureStdout();
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"console", L"中文 %d", 7);
  writer_->outputFlags = 0;
  writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"console", L"nowhere");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Info]|\xE4\xB8\xAD\xE6\x96\x87 7\n");
  EXPECT_FALSE(qvtest::HostPathExists(DayFile(kToday)));
}

TEST_F(LogWriterTest, LinesFromManyThreadsNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  writer_->headerFlags = 2;
  std::vector<std::thread> threads;
  std::vector<std::string> stamps(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      stamps[t] = ThreadStamp();
      // A 400-character body in the thread's own letter makes any mixing of two lines visible in
      // the comparison below.
      std::wstring body(400, static_cast<wchar_t>(L'a' + t));
      for (int i = 0; i < kLines; ++i)
        writer_->LogWrite(CLogWriter::Info, L"LogWriterTest", __LINE__, L"threads",
                          L"thread %d line %d %s", t, i, body.c_str());
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<int> next(kThreads, 0);
  std::string file = Today();
  size_t lines = 0;
  for (size_t start = 0; start < file.size(); ++lines) {
    size_t end = file.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::string line = file.substr(start, end - start);
    start = end + 2;
    int t = -1;
    int i = -1;
    // %*[^|]| skips the thread stamp; the exact comparison after it fails any line that mixes two
    // threads.
    ASSERT_EQ(std::sscanf(line.c_str(), "%*[^|]|[Info]|thread %d line %d ", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]++) << "lines of one thread stay in order";
    EXPECT_EQ(line, stamps[t] + "[Info]|" + FormatString("thread %d line %d ", t, i) +
                        std::string(400, static_cast<char>('a' + t)));
  }
  // Every line of every thread, 8 times 300, must be in the file exactly once.
  EXPECT_EQ(lines, size_t{kThreads * kLines});
}

}  // namespace
