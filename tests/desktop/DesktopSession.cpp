// A desktop of the test's own (DesktopSession.h).
#include "desktop/DesktopSession.h"

#include "common/WaitUntil.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/TempMachine.h"
#include "platform/x11/X11Testing.h"

namespace qvtest {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// command -v exits with 0 only when the shell finds the program on PATH.
bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The first three fields of /proc/<pid>/stat are the pid, the name and the state. A missing file
// or the zombie state Z counts as not alive, and a pid of zero or less is never alive.
bool Alive(pid_t pid) {
  if (pid <= 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  return (stat >> id >> name >> state) && state != "Z";
}

// The process group of a process, read from /proc; -1 when it is gone.
pid_t GroupOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The name field sits in parentheses and may contain spaces, so parsing resumes after the last
  // ')'. The +2 skips ") ", leaving the state, the parent pid and the group.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 2));
  std::string state;
  pid_t parent = 0, group = -1;
  rest >> state >> parent >> group;
  // A zombie counts as gone, so it never holds up the waits in Stop.
  return state == "Z" ? -1 : group;
}

// mkdtemp replaces XXXXXX with a unique suffix and creates the folder. On failure folder_ stays
// empty, which Start refuses and the destructor skips.
std::string MakeFolder() {
  char pattern[] = "/tmp/qv-desktop-XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "";
}

}  // namespace

DesktopSession::DesktopSession() : folder_(MakeFolder()) {}

// Stop runs first, so no child can still be writing into the folder while it is removed. Errors
// from removal are ignored.
DesktopSession::~DesktopSession() {
  Stop();
  std::error_code ignored;
  if (!folder_.empty()) fs::remove_all(folder_, ignored);
}

// The programs needed are Xvfb, xdotool, the manager, the compositor when one is named, and
// dbus-daemon for xfwm4. The first one missing is reported.
bool DesktopSession::Installed(const DesktopKind& kind, std::string& missing) {
  std::vector<std::string> programs = {"Xvfb", "xdotool", kind.manager};
  // An empty C string in compositor means no separate compositor.
  if (*kind.compositor) programs.push_back(kind.compositor);
  if (std::string(kind.manager) == "xfwm4") programs.push_back("dbus-daemon");
  for (const std::string& program : programs) {
    if (OnPath(program)) continue;
    missing = program;
    return false;
  }
  return true;
}

// A child in the desktop's process group (the first one starts it), dying with the test.
pid_t DesktopSession::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const std::string& log) {
  // The parent pid is taken before the fork, so the child can tell whether its parent has already
  // died.
  pid_t parent = getpid();
  pid_t group = group_;
  pid_t pid = fork();
  if (pid != 0) {
    if (pid > 0) {
      setpgid(pid, group ? group : pid);  // also here, so the group exists before fork returns
      // The first child spawned becomes the leader, and its pid becomes the group id for every
      // later child.
      if (!group_) group_ = pid;
      children_.push_back(pid);
    }
    return pid;
  }
  // Also set in the child itself, since either side may run first after fork; 0 makes the first
  // child its own group leader.
  setpgid(0, group ? group : 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // PR_SET_PDEATHSIG only covers a parent that dies after the call. A parent lost in between
  // leaves getppid different, so the child exits at once.
  if (getppid() != parent) _exit(1);
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  int in = open("/dev/null", O_RDONLY);
  // Standard input comes from /dev/null; standard output and standard error are appended to the
  // log.
  dup2(in, 0), dup2(out, 1), dup2(out, 2);
  // putenv keeps the pointer it is given, so each entry is copied with strdup. Only the child's
  // environment changes.
  for (const std::string& entry : env) putenv(strdup(entry.c_str()));
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Exit status 127 reports that exec failed.
  _exit(127);
}

bool DesktopSession::StartBus(std::string& error) {
  // The bus socket lives in the session folder, and its appearance is taken as the sign that the
  // bus is ready.
  busAddress_ = "unix:path=" + folder_ + "/bus";
  Spawn({"dbus-daemon", "--session", "--nofork", "--address=" + busAddress_}, {}, folder_ + "/bus.log");
  if (!WaitUntil([&] { return fs::exists(folder_ + "/bus"); })) {
    error = "the D-Bus session of xfwm4 did not start";
    return false;
  }
  return true;
}

// Each manager gets config, cache, data and HOME inside the session folder. xfwm4 also needs a
// session bus, which must start before it does.
bool DesktopSession::StartManager(const DesktopKind& kind, std::string& error) {
  std::string name = kind.manager;
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + folder_ + "/config", "XDG_CACHE_HOME=" + folder_ + "/cache",
                                  "XDG_DATA_HOME=" + folder_ + "/data", "HOME=" + folder_, "NO_AT_BRIDGE=1"};
  std::vector<std::string> argv = {name};
  if (name == "xfwm4") {
    if (!StartBus(error)) return false;
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    argv = {"xfwm4", kind.managerComposites ? "--compositor=on" : "--compositor=off", "--sm-client-disable"};
  } else if (name == "openbox") {
    argv = {"openbox", "--sm-disable"};
  } else if (name == "fluxbox") {
    // No background of its own (it would start a background setter, which complains in a
    // window when it finds none).
    fs::create_directories(folder_ + "/.fluxbox");
    std::ofstream(folder_ + "/.fluxbox/overlay") << "background: none\n";
  }
  manager_ = Spawn(argv, env, folder_ + "/manager.log");
  // The wait also ends if the manager dies, which the check below then reports together with the
  // logs.
  bool announced = WaitUntil([&] {
    return !Alive(manager_) || platform::x11::testing::WindowManagerRunning();
  }, 30s);
  if (!announced || !Alive(manager_)) {
    error = name + " did not come up\n" + Logs();
    return false;
  }
  return true;
}

// xcompmgr or picom is started by name. With neither named and a manager that does not composite,
// there is nothing to wait for. Otherwise it waits up to 30 s for a compositing manager, which may
// be the window manager itself.
bool DesktopSession::StartCompositor(const DesktopKind& kind, std::string& error) {
  std::string name = kind.compositor;
  if (name == "xcompmgr") Spawn({"xcompmgr", "-c"}, {}, folder_ + "/compositor.log");
  if (name == "picom") Spawn({"picom", "--backend", "xrender", "--shadow"}, {"HOME=" + folder_}, folder_ + "/compositor.log");
  if (name.empty() && !kind.managerComposites) return true;
  if (!WaitUntil([] { return platform::x11::testing::CompositingManagerRunning(); }, 30s)) {
    error = std::string("no compositing manager came up (") + (name.empty() ? kind.manager : name) + ")\n" + Logs();
    return false;
  }
  return true;
}

// The steps run in order: folder, X server, DISPLAY exported for the X helpers and for every later
// child, manager, background, compositor.
bool DesktopSession::Start(const DesktopKind& kind, std::string& error) {
  if (folder_.empty()) {
    error = "no folder for the desktop";
    return false;
  }
  for (const char* sub : {"config", "cache", "data"}) fs::create_directories(folder_ + "/" + sub);
  if (!server_.Start(error)) return false;
  setenv("DISPLAY", server_.DisplayName().c_str(), 1);
  if (!WaitUntil([] { return platform::x11::testing::DisplayReachable(); })) {
    error = "the X server " + server_.DisplayName() + " takes no connection";
    return false;
  }
  if (!StartManager(kind, error)) return false;
  if (!platform::x11::testing::SetDesktopBackground(kBackground)) {
    error = "cannot set the desktop background";
    return false;
  }
  return StartCompositor(kind, error);
}

// Scans the numeric /proc entries for processes whose group is group_. GroupOf leaves out zombies
// and processes that have vanished.
std::vector<pid_t> DesktopSession::GroupProcesses() const {
  std::vector<pid_t> found;
  if (!group_) return found;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t pid = std::stoi(name);
    if (GroupOf(pid) == group_) found.push_back(pid);
  }
  return found;
}

// Sends SIGTERM to the whole group (a negative pid), waits up to 5 s, then sends SIGKILL to any
// left. It reaps its own children so they do not stay as zombies, and waits again. Resetting the
// fields afterwards lets Stop run twice, once directly and once from the destructor.
void DesktopSession::Stop() {
  if (group_) {
    kill(-group_, SIGTERM);
    WaitUntil([&] { return GroupProcesses().empty(); }, 5s);
    if (!GroupProcesses().empty()) kill(-group_, SIGKILL);
    for (pid_t child : children_) waitpid(child, nullptr, 0);
    WaitUntil([&] { return GroupProcesses().empty(); }, 5s);
  }
  children_.clear();
  group_ = 0;
  manager_ = -1;
  server_.Stop();
}

// True only while the manager process is alive and a window manager is announced on the display.
bool DesktopSession::ManagerRunning() const {
  return Alive(manager_) && platform::x11::testing::WindowManagerRunning();
}

// Joins the non-empty logs under headers, for use in error messages.
std::string DesktopSession::Logs() const {
  std::string all;
  for (const char* name : {"manager.log", "compositor.log", "bus.log"}) {
    std::string text = ReadHostFile(folder_ + "/" + name);
    if (!text.empty()) all += std::string("--- ") + name + "\n" + text;
  }
  return all;
}

}  // namespace qvtest
