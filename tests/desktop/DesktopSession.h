// A desktop of the test's own: an Xvfb (-displayfd), a real window manager and a compositing
// manager on it, as Linux desktop users run the installer.
//
// Start brings up, in order, the X server (waiting until it takes connections), the window
// manager (waiting until its check window announces it), a plain desktop background (so that shadows show against a known colour) and
// the compositing manager (waiting until it owns the compositing selection). xfwm4 keeps its
// settings behind a D-Bus session: the desktop starts a bus of its own for it (its settings
// daemon is started by that bus), with configuration and cache folders under the desktop's own
// folder. Every process but the X server runs in one process group, so Stop (and the destructor,
// also after a failed assertion) ends all of them, helpers the bus started included, then the
// X server; each direct child also dies with the test process.
#pragma once
#include <sys/types.h>

#include <ostream>
#include <string>
#include <vector>

#include "window/XvfbFixture.h"

namespace qvtest {

struct DesktopKind {
  const char* name;          // for test names: "OpenboxXcompmgr"
  const char* manager;       // "openbox", "xfwm4", "metacity", "fluxbox"
  const char* compositor;    // "xcompmgr", "picom", "" (the manager's own, or none)
  bool managerComposites;    // the manager draws with its own compositor
};

// Test parameters print as their names.
inline void PrintTo(const DesktopKind& kind, std::ostream* out) { *out << kind.name; }

class DesktopSession {
 public:
  DesktopSession();
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // The programs the kind needs are installed (Xvfb included).
  static bool Installed(const DesktopKind& kind, std::string& missing);
  // Starts everything and sets DISPLAY for this process; false with the reason in error.
  bool Start(const DesktopKind& kind, std::string& error);
  void Stop();

  // The window manager's process still runs and its check window still announces it.
  bool ManagerRunning() const;
  pid_t ManagerPid() const { return manager_; }
  // Processes of the desktop's group that still run (none after Stop).
  std::vector<pid_t> GroupProcesses() const;
  std::string DisplayName() const { return server_.DisplayName(); }
  // The desktop's background colour (0xRRGGBB).
  static constexpr uint32_t kBackground = 0x4A7A9C;
  // What the manager and compositor wrote (for a failure's message).
  std::string Logs() const;

 private:
  pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              const std::string& log);
  bool StartBus(std::string& error);
  bool StartManager(const DesktopKind& kind, std::string& error);
  bool StartCompositor(const DesktopKind& kind, std::string& error);

  XvfbServer server_;
  std::string folder_;
  std::string busAddress_;
  pid_t group_ = 0;
  pid_t manager_ = -1;
  std::vector<pid_t> children_;
};

}  // namespace qvtest
