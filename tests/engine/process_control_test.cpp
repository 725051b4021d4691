// Finding and ending the client's processes, with a real stand-in client started by the test.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/TempMachine.h"
#include "engine/ProcessControl.h"
#include "platform/system/Process.h"
#include "platform/system/Text.h"
#include "common/WaitUntil.h"

namespace fs = std::filesystem;

namespace {

// A running copy of the stand-in client under a file name of the test's choosing; reaped when
// the object goes.
class StandIn {
 public:
  StandIn(const std::string& folder, const std::string& fileName) {
    path_ = folder + "/" + fileName;
    fs::copy_file(QV_STANDIN_CLIENT, path_, fs::copy_options::overwrite_existing);
    pid_ = fork();
    if (pid_ == 0) {
      execl(path_.c_str(), fileName.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // Wait until the child runs the stand-in rather than a copy of the test.
    std::wstring wide = platform::FromUtf8(fileName);
    qvtest::WaitUntil([&] { return Listed(wide); });
  }
  ~StandIn() {
    if (!reaped_) {
      kill(pid_, SIGKILL);
      Reap();
    }
  }
  uint32_t Pid() const { return static_cast<uint32_t>(pid_); }
  // The signal that ended it (waits for the end).
  int Reap() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }

 private:
  bool Listed(const std::wstring& name) const {
    auto all = platform::ListProcesses();
    if (!all) return false;
    for (const auto& p : *all)
      if (p.pid == static_cast<uint32_t>(pid_) && p.exeFile == name) return true;
    return false;
  }
  std::string path_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class ProcessControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Parallel test runs start stand-ins too: a name of this run's own keeps the cases apart.
    unique_ = "qvClient" + std::to_string(getpid()) + ".exe";
    folder_ = machine_.MakeHostFolder("client");
  }
  std::wstring Wide(const std::string& s) const { return platform::FromUtf8(s); }

  qvtest::TempMachine machine_;
  std::string unique_;
  std::string folder_;
};

TEST_F(ProcessControlTest, StandInClientIsFoundWithoutRegardToCaseAndEnded) {
  StandIn client(folder_, unique_);
  std::string lower = unique_, upper = unique_;
  for (char& c : lower) c = static_cast<char>(std::tolower(c));
  for (char& c : upper) c = static_cast<char>(std::toupper(c));

  EXPECT_EQ(FindProcessByName(Wide(unique_)), client.Pid());
  EXPECT_EQ(FindProcessByName(Wide(lower)), client.Pid());
  EXPECT_EQ(FindProcessByName(Wide(upper)), client.Pid());

  EXPECT_NE(KillProcess(client.Pid()), 0);
  EXPECT_EQ(client.Reap(), SIGKILL);
}

TEST_F(ProcessControlTest, OnlyTheWholeNameMatches) {
  StandIn backup(folder_, unique_ + ".bak");
  std::string stem = unique_.substr(0, unique_.size() - 4);
  EXPECT_EQ(FindProcessByName(Wide(unique_)), 0u);  // the running one only begins with it
  EXPECT_EQ(FindProcessByName(Wide(stem)), 0u);       // nor does a name that only begins its name
  EXPECT_EQ(FindProcessByName(Wide(unique_ + ".bak")), backup.Pid());
}

TEST_F(ProcessControlTest, FirstOfTwoMatchesIsReturnedAndTheOtherKeepsRunning) {
  StandIn first(folder_, unique_);
  std::string other = machine_.MakeHostFolder("other");
  StandIn second(other, unique_);
  uint32_t expected = std::min(first.Pid(), second.Pid());
  uint32_t found = FindProcessByName(Wide(unique_));
  EXPECT_EQ(found, expected);

  ASSERT_NE(KillProcess(found), 0);
  uint32_t survivor = expected == first.Pid() ? second.Pid() : first.Pid();
  EXPECT_EQ((expected == first.Pid() ? first : second).Reap(), SIGKILL);
  EXPECT_EQ(FindProcessByName(Wide(unique_)), survivor);
}

TEST_F(ProcessControlTest, InstallerNeverFindsItself) {
  std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_NE(FindProcessByName(Wide(self)), static_cast<uint32_t>(getpid()));
}

TEST_F(ProcessControlTest, EndedOrUnknownProcessCannotBeKilled) {
  StandIn client(folder_, unique_);
  uint32_t pid = client.Pid();
  kill(static_cast<pid_t>(pid), SIGKILL);
  // Ended but not yet reaped: no longer listed, and no longer something to terminate.
  EXPECT_TRUE(qvtest::WaitUntil([&] { return FindProcessByName(Wide(unique_)) == 0; }));
  EXPECT_EQ(KillProcess(pid), 0);
  client.Reap();
  EXPECT_EQ(KillProcess(pid), 0);  // gone for good
}

}  // namespace
