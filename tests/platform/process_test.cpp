// The process list, process handles and the debug privilege, with real processes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/TempMachine.h"
#include "platform/system/Error.h"
#include "platform/system/Process.h"
#include "platform/system/Text.h"
#include "common/WaitUntil.h"

namespace fs = std::filesystem;

namespace {

std::wstring NameOf(uint32_t pid) {
  auto all = platform::ListProcesses();
  if (!all) return L"<no list>";
  for (const auto& p : *all)
    if (p.pid == pid) return p.exeFile;
  return L"<not listed>";
}

// Starts `path` with the argument 60 (seconds, for sleep) and waits until the list names it `expected`.
pid_t Start(const std::string& path, const std::wstring& expected) {
  pid_t pid = fork();
  if (pid == 0) {
    execl(path.c_str(), path.c_str(), "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  qvtest::WaitUntil([&] { return NameOf(static_cast<uint32_t>(pid)) == expected; });
  return pid;
}

int Reap(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : -WEXITSTATUS(status);
}

class ProcessTest : public ::testing::Test {
 protected:
  qvtest::TempMachine machine_;
  std::string bin_ = machine_.MakeHostFolder("bin");
};

TEST_F(ProcessTest, ListNamesProgramsAndScriptsByTheirWholeFileName) {
  // A program under a name longer than the kernel keeps, and a script run through its
  // interpreter line, which the kernel names after the script.
  std::string program = bin_ + "/QtWebEngineProcess.exe";
  fs::copy_file("/bin/sleep", program);
  std::string script = bin_ + "/qvClientLauncher.exe";
  qvtest::WriteHostFile(script, "#!/bin/sh\nwhile :; do sleep 1; done\n");
  fs::permissions(script, fs::perms::owner_all);

  pid_t a = Start(program, L"QtWebEngineProcess.exe");
  pid_t b = Start(script, L"qvClientLauncher.exe");
  EXPECT_EQ(NameOf(static_cast<uint32_t>(a)), L"QtWebEngineProcess.exe");
  EXPECT_EQ(NameOf(static_cast<uint32_t>(b)), L"qvClientLauncher.exe");
  EXPECT_EQ(NameOf(static_cast<uint32_t>(getpid())),
            platform::FromUtf8(fs::read_symlink("/proc/self/exe").filename().string()));
  kill(a, SIGKILL);
  kill(b, SIGKILL);
  Reap(a);
  Reap(b);
}

TEST_F(ProcessTest, ListIsInIdOrderWithoutEndedProcesses) {
  std::string program = bin_ + "/ender.exe";
  fs::copy_file("/bin/true", program);
  pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_TRUE(qvtest::WaitUntil([&] {  // ended, not yet reaped
    return qvtest::ReadHostFile("/proc/" + std::to_string(ended) + "/stat").find(") Z") != std::string::npos;
  }));
  auto all = platform::ListProcesses();
  ASSERT_TRUE(all);
  for (size_t i = 1; i < all->size(); ++i) EXPECT_LT((*all)[i - 1].pid, (*all)[i].pid);
  EXPECT_EQ(NameOf(static_cast<uint32_t>(ended)), L"<not listed>");
  Reap(ended);
}

TEST_F(ProcessTest, TerminateKillsTheProcessItWasOpenedFor) {
  std::string program = bin_ + "/victim.exe";
  fs::copy_file("/bin/sleep", program);
  pid_t pid = fork();
  if (pid == 0) {
    execl(program.c_str(), "victim.exe", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  platform::ProcessHandle handle = platform::ProcessHandle::Open(static_cast<uint32_t>(pid), platform::PROCESS_ALL_ACCESS);
  ASSERT_TRUE(handle.IsValid());
  EXPECT_TRUE(handle.Terminate(0));
  EXPECT_EQ(Reap(pid), SIGKILL);
  // Gone and reaped: the handle no longer reaches anything, and the id opens nothing.
  EXPECT_FALSE(handle.Terminate(0));
  EXPECT_FALSE(platform::ProcessHandle::Open(static_cast<uint32_t>(pid), platform::PROCESS_ALL_ACCESS).IsValid());
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_PARAMETER);
}

TEST_F(ProcessTest, EndedButUnreapedProcessIsNotTerminated) {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  platform::ProcessHandle handle = platform::ProcessHandle::Open(static_cast<uint32_t>(pid), platform::PROCESS_ALL_ACCESS);
  ASSERT_TRUE(qvtest::WaitUntil([&] {
    return qvtest::ReadHostFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") != std::string::npos;
  }));
  if (handle.IsValid()) {
    EXPECT_FALSE(handle.Terminate(0));
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(Reap(pid), 0);
}

TEST_F(ProcessTest, DebugPrivilegeNeedsTheRightToSignalOtherUsers) {
  if (geteuid() == 0) {
    EXPECT_TRUE(platform::EnableDebugPrivilege());
    pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
      bool granted = platform::EnableDebugPrivilege();
      _exit(!granted && platform::GetLastError() == platform::ERROR_NOT_ALL_ASSIGNED ? 0 : 1);
    }
    EXPECT_EQ(Reap(child), 0);
  } else {
    bool granted = platform::EnableDebugPrivilege();
    if (!granted) {
      EXPECT_EQ(platform::GetLastError(), platform::ERROR_NOT_ALL_ASSIGNED);
    }
  }
}

// The end the completion window's close button takes: the code given, what the program printed
// still reaches its file, and no exit handler runs (nothing is torn down under other threads).
TEST_F(ProcessTest, ExitProcessNowEndsWithTheCodeFlushesStdioAndRunsNoExitHandler) {
  static std::string handlerMark;
  handlerMark = bin_ + "/exit-handler-ran";
  const std::string out = bin_ + "/stdout.txt";
  pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(2);
    std::atexit([] {
      if (FILE* mark = std::fopen(handlerMark.c_str(), "w")) std::fclose(mark);
    });
    std::fputs("last words", stdout);  // buffered: a file stream is not line-buffered
    platform::ExitProcessNow(7);
  }
  EXPECT_EQ(Reap(child), -7);
  EXPECT_EQ(qvtest::ReadHostFile(out), "last words");
  EXPECT_FALSE(fs::exists(handlerMark));
}

}  // namespace
