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

#include "platform/x11/X11Testing.h"

#include <X11/Xlib.h>
#include "common/WaitUntil.h"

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

}  // namespace

bool XvfbServer::Installed() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

// Xvfb chooses the display number itself (-displayfd): it takes the first number whose lock it
// can win and writes it to the pipe once it listens. Test processes starting at the same moment
// therefore never share a display, and no process ever removes another server's lock or socket.
bool XvfbServer::Start(std::string& error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = "no pipe for Xvfb's display number";
    return false;
  }
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]), close(fds[1]);
    error = "cannot fork for Xvfb";
    return false;
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test
    if (getppid() != parent) _exit(1);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    int writer = dup(fds[1]);  // without close-on-exec
    std::string fd = std::to_string(writer);
    std::string screen = std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24";
    // -noreset: the server keeps its state when its last client leaves, rather than resetting
    // and refusing connections for a moment (a client starting just then would find no display).
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
           screen.c_str(), "-wr", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  for (;;) {  // Xvfb writes "<number>\n" once it listens; EOF means it gave up
    ssize_t n = read(fds[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    error = "Xvfb did not start (it named no display)";
    return false;
  }
  pid_ = pid;
  number_ = std::stoi(number);
  // Ready once a client gets a connection: the socket is there and the server answers. A server
  // that lets nobody in is a failure here rather than a program that silently runs headless.
  std::string socket = "/tmp/.X11-unix/X" + number;
  const std::string display = DisplayName();
  const bool answers = WaitUntil([&] {
    if (!Exists(socket)) return false;
    Display* connection = XOpenDisplay(display.c_str());
    if (connection) XCloseDisplay(connection);
    return connection != nullptr;
  }, std::chrono::seconds(30), std::chrono::milliseconds(20));
  if (!answers) {
    error = "Xvfb on " + display + " accepts no connection";
    Stop();
    return false;
  }
  return true;
}

void XvfbServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) != 0; }, std::chrono::seconds(10));
  if (!ended) {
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


}  // namespace qvtest
