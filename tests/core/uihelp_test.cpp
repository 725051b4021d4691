// The installer state: one object for the whole process, with its defaults.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "core/UIHelp.h"

namespace {

// Reads the defaults from the process-wide object that Instance returns.
TEST(UIHelpTest, StartsWithTheInstallerDefaults) {
  CUIHelp* state = CUIHelp::Instance();
  EXPECT_EQ(state->installPath, L"C:\\Program Files\\ViviVadaZeduz");
  EXPECT_EQ(state->clientExe, L"qvClient.exe");
  EXPECT_EQ(state->type, CHECK_REQUEST_FAILED);
  EXPECT_EQ(state->windowRect, platform::Rect{});
}

// Sixteen threads wait on a flag so that their first Instance calls overlap. Every returned
// pointer must collapse into one set entry, and a write through one pointer must be seen through a
// later call.
TEST(UIHelpTest, ConcurrentFirstUseCreatesOneObject) {
  constexpr int kThreads = 16;
  std::vector<CUIHelp*> seen(kThreads);
  std::vector<std::thread> threads;
  // The threads spin on this atomic flag so that they all start together once it is set.
  std::atomic<bool> go{false};
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = CUIHelp::Instance();
    });
  go.store(true);
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<CUIHelp*>(seen.begin(), seen.end()).size(), 1u);
  seen[0]->installPath = L"D:\\Apps\\Cloud\\";
  EXPECT_EQ(CUIHelp::Instance()->installPath, L"D:\\Apps\\Cloud\\");  // fields are shared
}

}  // namespace
