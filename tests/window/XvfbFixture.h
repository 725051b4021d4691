// Tests on a real X display: an Xvfb of their own, never the developer's display.
//
// XvfbServer starts Xvfb on a display number that Xvfb itself picks as free (-displayfd;
// -nolisten tcp, -noreset, one 1280 x 800 x 24 screen with a white root), waits until a client
// gets a connection, and kills it in Stop or its destructor. The server also dies with the process that
// started it (a crashed test leaves nothing running).
//
// XvfbFixture is the fixture for window tests: derive from it, and each test runs with
// QV_BACKEND=x11 and DISPLAY naming that server. The window layer picks its backend and opens
// its display once per process, so the fixture starts one server for the process (at the
// first test) and stops it when the process's tests end; CTest runs every case in a process of
// its own, so there every case has a server of its own. A test is skipped, with a message that
// says so, only when Xvfb is not installed; a server that does not start fails the test.
//
// Helpers for the test body: Run a command on the display (xdotool, xprop) and read the screen's
// pixels; waits for a condition go through qvtest::WaitUntil (common/WaitUntil.h).
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/WaitUntil.h"
#include "platform/drawing/Geometry.h"
#include "common/WaitUntil.h"

namespace qvtest {

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer() { Stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  static bool Installed();
  // False (with the reason in error) when Xvfb did not start.
  bool Start(std::string& error);
  void Stop();
  bool Running() const { return pid_ > 0; }
  // ":57"
  std::string DisplayName() const { return ":" + std::to_string(number_); }
  pid_t Pid() const { return pid_; }

  static constexpr int kWidth = 1280;
  static constexpr int kHeight = 800;
  static constexpr uint32_t kRootColour = 0xFFFFFF;  // -wr

 private:
  pid_t pid_ = -1;
  int number_ = -1;
};

class XvfbFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // The process's server (started by the first SetUp).
  static XvfbServer& Server();

  // Runs a shell command with DISPLAY set; returns its exit status, its standard output in
  // output when given.
  static int Run(const std::string& command, std::string* output = nullptr);
  // The screen's pixels (0x00RRGGBB) in the area; empty when it cannot be read.
  static std::vector<uint32_t> Screen(const platform::Rect& area);
};

}  // namespace qvtest
