// The log writer is made once even when many threads ask for it at the same moment. This file
// holds only this test, so that its first call is the process's first use.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "support/LogWriter.h"

namespace {

TEST(LogWriterInstance, ConcurrentFirstCallsShareOneWriterWithTheInitialSettings) {
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::vector<CLogWriter*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      seen[t] = CLogWriter::Instance();
    });
  }
  for (auto& thread : threads) thread.join();

  CLogWriter* writer = CLogWriter::Instance();
  ASSERT_NE(writer, nullptr);
  for (CLogWriter* other : seen) EXPECT_EQ(other, writer);
  EXPECT_EQ(writer->outputFlags, 15u);
  EXPECT_EQ(writer->headerFlags, 15u);
  EXPECT_EQ(writer->levelMask, 127u);
  EXPECT_EQ(writer->keepDays, 30);
  EXPECT_EQ(writer->prefix, L"N_A");
  EXPECT_EQ(writer->Directory(), L"./log");
}

}  // namespace
