// Test kit: runs programs as real child processes -- cloud-service on free loopback ports above
// all -- and hands back what they printed. For the service's own tests and for the installer's
// network tests that want a real peer.
//
//   CloudServiceProcess service({"--root", root, "--db", db});   // ports "auto" unless given
//   ASSERT_TRUE(service.Ready()) << service.Log();
//   httplib::Client client("127.0.0.1", service.HttpPort());
#pragma once
#include <csignal>
#include <string>
#include <vector>

#include <sys/types.h>

namespace cloudservice::testkit {

// Paths fixed by the build.
std::string CloudServiceExe();
std::string StandInFolder();  // where qvClient.exe, QtWebEngineProcess.exe, Uninstaller.exe are

struct CommandResult {
  int exitCode = -1;   // the exit code, or 128 + signal number when a signal ended it
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs argv[0] (found on PATH when it has no slash) to its end. `env` entries ("NAME=value")
// are added to this process's environment for the child.
CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env = {});

// A child process that keeps running until Stop (or the destructor, which sends SIGTERM).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return pid_; }
  bool Started() const { return pid_ > 0; }
  // Reads one line of its standard output (without the line break); false at its end.
  bool ReadLine(std::string& line);
  // Sends `signal` and waits for the end; the exit code as in CommandResult.
  int Stop(int signal = SIGTERM);
  // Waits for the end without sending anything.
  int Wait();
  // Whether it has ended (without waiting); its exit code is then what Wait returns.
  bool Exited();
  // Its standard error so far.
  std::string Errors() const;

 private:
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  std::string pending_;
  std::string errorFile_;
  int exitCode_ = -1;
};

class CloudServiceProcess {
 public:
  // Starts cloud-service with `args`; "--http-port auto" is added unless a port flag is given.
  explicit CloudServiceProcess(std::vector<std::string> args);

  // True once the service printed "ready"; false when it ended before that.
  bool Ready() const { return ready_; }
  int HttpPort() const { return httpPort_; }
  int HttpsPort() const { return httpsPort_; }
  pid_t Pid() const { return child_.Pid(); }
  // The exit code after SIGTERM (or another signal).
  int Stop(int signal = SIGTERM) { return child_.Stop(signal); }
  int Wait() { return child_.Wait(); }
  // Its request log (standard error) so far.
  std::string Log() const { return child_.Errors(); }
  // What it printed on standard output before "ready" (or before it ended).
  const std::string& Startup() const { return startup_; }

 private:
  ChildProcess child_;
  bool ready_ = false;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  std::string startup_;
};

}  // namespace cloudservice::testkit
