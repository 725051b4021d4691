// An Xvfb per test process, and the helpers of window tests on it (XvfbFixture.h).
#include "window/XvfbFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/X11Testing.h"

namespace qvtest {

namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

XvfbServer& ProcessServer() {
  static XvfbServer* server = new XvfbServer;  // stopped by the environment below
  return *server;
}

// Stops the process's server after its last test.
class XvfbEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { ProcessServer().Stop(); }
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// The process named by a display's lock file (0 when there is none or it is unreadable).
long LockHolder(int number) {
  long pid = 0;
  if (FILE* file = std::fopen(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), "r")) {
    if (std::fscanf(file, "%ld", &pid) != 1) pid = 0;
    std::fclose(file);
  }
  return pid;
}

// A display number is free when no live server holds its lock file. A server that was killed
// leaves its lock and socket behind: those are removed.
bool Free(int number) {
  std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
  std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  if (Exists(lock)) {
    long pid = LockHolder(number);
    if (pid <= 0 || kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) return false;
    unlink(lock.c_str());
    unlink(socket.c_str());
    return true;
  }
  return !Exists(socket);
}

}  // namespace

bool XvfbServer::Installed() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

bool XvfbServer::TryNumber(int number) {
  std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
  if (!Free(number)) return false;
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    if (getppid() != parent) _exit(1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    std::string display = ":" + std::to_string(number);
    std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    execlp("Xvfb", "Xvfb", display.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(), "-wr",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int waited = 0; waited < 10000; waited += 20) {
    // Ours only when our server holds the lock: another test process may have started one on
    // the same number a moment earlier, and ours then gives up.
    if (LockHolder(number) == pid && Exists(socket)) {
      pid_ = pid;
      number_ = number;
      return true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;  // taken by another server
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

bool XvfbServer::Start(std::string& error) {
  for (int number = 50; number <= 99; ++number)
    if (TryNumber(number)) return true;
  error = "Xvfb did not start on any display from :50 to :99";
  return false;
}

void XvfbServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int waited = 0; waited < 3000 && waitpid(pid_, &status, WNOHANG) == 0; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (kill(pid_, 0) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

XvfbServer& XvfbFixture::Server() { return ProcessServer(); }

void XvfbFixture::SetUp() {
  if (!XvfbServer::Installed()) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb): no X display to test on";
  XvfbServer& server = Server();
  if (!server.Running()) {
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
  }
  setenv("DISPLAY", server.DisplayName().c_str(), 1);
  setenv("QV_BACKEND", "x11", 1);
}

int XvfbFixture::Run(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buffer;
  std::string text;
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) text.append(buffer.data(), got);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<uint32_t> XvfbFixture::Screen(const platform::Rect& area) {
  return platform::x11::testing::ScreenPixels(area).value_or(std::vector<uint32_t>{});
}

bool XvfbFixture::Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace qvtest
