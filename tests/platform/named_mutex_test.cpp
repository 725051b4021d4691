// The single-instance lock: one holder at a time, released with its holder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "common/TempMachine.h"
#include "platform/system/Error.h"
#include "platform/system/NamedMutex.h"

namespace {

const std::wstring kName = L"CEDBFAAB-5DB5-41A5-9016-B12A1A1BAAE2";

// Create reports through its flag and through GetLastError whether the name was already held; the
// name only becomes free when every object for it has gone, so third sees it free only after both
// second and first are reset.
TEST(NamedMutexTest, SecondCreatorSeesAlreadyExistsUntilTheFirstGoes) {
  qvtest::TempMachine machine;
  bool exists = true;
  auto first = platform::NamedMutex::Create(kName, exists);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(exists);
  EXPECT_TRUE(first->IsOwner());

  auto second = platform::NamedMutex::Create(kName, exists);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(exists);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_ALREADY_EXISTS);
  second.reset();

  // A different name, backslash and slash included, does not collide with the held one.
  auto other = platform::NamedMutex::Create(L"Global\\other/name", exists);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(exists);

  first.reset();
  auto third = platform::NamedMutex::Create(kName, exists);
  ASSERT_NE(third, nullptr);
  EXPECT_FALSE(exists);
}

// The child writes 'k' to the ready pipe once it holds the lock, or 'x' if it found the lock
// already held, then blocks on the release pipe; the parent finds the name held while the child
// lives and free after waitpid.
TEST(NamedMutexTest, LockHeldByAnotherProcessDiesWithIt) {
  qvtest::TempMachine machine;
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool exists = false;
    auto held = platform::NamedMutex::Create(kName, exists);
    char c = exists ? 'x' : 'k';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);
    _exit(0);  // the lock goes with the process, without any destructor
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'k');
  bool exists = false;
  EXPECT_NE(platform::NamedMutex::Create(kName, exists), nullptr);
  EXPECT_TRUE(exists);
  (void)!write(release[1], "g", 1);
  int status = 0;
  waitpid(child, &status, 0);
  auto after = platform::NamedMutex::Create(kName, exists);
  EXPECT_FALSE(exists);
}

}  // namespace
