// What the end-to-end tests on an X display of their own share: the installer's windows as a
// user sees them, and the user's clicks.
//
// A window counts as on screen once it is mapped, stands where it belongs and stays there (the
// same place and size twice in a row: the installer creates a window visible and moves it to its
// place afterwards, so a window seen early may still move), and shows its skin rather than the
// black of a window that has not painted yet. Clicks and keys go to it only then, so no test
// sleeps in the hope that a window is ready.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "window/XvfbFixture.h"

namespace e2etest {

struct OnScreen {
  std::string id;  // empty: no such window
  int x = -1, y = -1, width = 0, height = 0;
  bool operator==(const OnScreen&) const = default;
};

// A window's place as `xdotool getwindowgeometry --shell` prints it (WINDOW, X, Y, WIDTH, HEIGHT).
OnScreen ParseWindowGeometry(const std::string& xdotoolShellOutput);

class InstallerScreenFixture : public qvtest::XvfbFixture {
 protected:
  using Placement = std::function<bool(const OnScreen&)>;
  // The visible window whose X class is the installer's window class (CheckWndUI, InstallWndUI,
  // ..., QvMessageBox) once it is on screen as above, where `placed` says it belongs; an empty id
  // after the timeout. `painted` false skips the skin check (message boxes are drawn by the
  // platform, not by a skin).
  static OnScreen WaitForWindow(const std::string& windowClass, const Placement& placed,
                                std::chrono::milliseconds timeout = std::chrono::seconds(60),
                                bool painted = true);
  // Placements: centred on the screen, or with its corner at (x, y).
  static bool Centred(const OnScreen& window);
  static Placement At(int x, int y);
  static bool Anywhere(const OnScreen&) { return true; }
  // Where that window is now (not waiting); an empty id when none is visible.
  static OnScreen Visible(const std::string& windowClass);
  // The window shows its skin: two points near its lower middle and its upper right corner are
  // not black.
  static bool Painted(const OnScreen& window);
  // The screen's pixel (0x00RRGGBB); 0xFFFFFFFF when it cannot be read.
  static uint32_t PixelAt(int x, int y);
  // A left click at the window's point (x, y), as a user clicks.
  static void ClickIn(const OnScreen& window, int x, int y);
  // The window's title.
  static std::string Title(const OnScreen& window);
  // Whether the process has ended (a zombie counts: it is this test's child).
  static bool Ended(pid_t pid);
};

}  // namespace e2etest
