/*
 * Starts test programs with posix_spawnp and collects what they print. RunCommand sends standard
 * output and standard error to temporary files and reads them once the program has ended.
 * ChildProcess instead reads standard output live from a pipe and keeps standard error in a file.
 * CloudServiceProcess wraps a ChildProcess of the service, and its constructor reads the printed
 * port lines until "ready" before it returns. Once a child has been reaped its pid is set to -1,
 * so later calls to Stop, Wait and Exited only return the stored exit code.
 */
#include "reference_service/testkit/CloudServiceProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace cloudservice::testkit {

namespace {

// mkstemp creates the file, so it exists for the later opens that pass no O_CREAT; only its path
// is kept and the descriptor is closed.
std::string TempFile(const char* stem) {
  std::string pattern = "/tmp/" + std::string(stem) + "-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd >= 0) close(fd);
  return pattern;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An inherited entry is dropped when an extra entry has the same name, so with PATH=/bin inherited
// and PATH=/x given the child sees only PATH=/x.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    std::string name = text.substr(0, text.find('='));
    bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& e) {
      return e.substr(0, e.find('=')) == name;
    });
    if (!replaced) merged.push_back(text);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

// The pointers point into `texts`, which must stay alive and unchanged until the spawn; the
// trailing null ends the argv or envp array.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns argv with standard output to `stdoutFd` and standard error to `errorFile`.
pid_t Spawn(std::vector<std::string> argv, const std::vector<std::string>& env, int stdoutFd,
            const std::string& errorFile) {
  std::vector<std::string> environment = MergedEnvironment(env);
  auto args = Pointers(argv);
  auto envp = Pointers(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a child never reads the test's terminal; standard error is
  // opened on errorFile with truncation, which needs the file TempFile already created.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_TRUNC, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A signal ending is folded into one number, so SIGTERM (15) gives 143; a waitpid interrupted by
  // a signal is retried above.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

std::string CloudServiceExe() { return QV_CLOUD_SERVICE_EXE; }
std::string StandInFolder() { return QV_STANDIN_DIR; }

CommandResult RunCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& env) {
  CommandResult result;
  std::string outFile = TempFile("qv-run-out");
  std::string errFile = TempFile("qv-run-err");
  int outFd = open(outFile.c_str(), O_WRONLY | O_TRUNC);
  // Output goes to a file rather than a pipe, so a child that prints a lot cannot block while
  // nothing reads it.
  pid_t pid = outFd >= 0 ? Spawn(argv, env, outFd, errFile) : -1;
  if (outFd >= 0) close(outFd);
  if (pid > 0) result.exitCode = WaitFor(pid);
  result.output = ReadWhole(outFile);
  // When the spawn failed, exitCode stays -1 and the error text names the program.
  result.errors = pid > 0 ? ReadWhole(errFile) : "cannot start " + argv[0];
  unlink(outFile.c_str());
  unlink(errFile.c_str());
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env)
    : errorFile_(TempFile("qv-child-err")) {
  int fds[2];
  // When this fails pid_ stays -1, so Started is false and ReadLine returns false at once.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = Spawn(argv, env, fds[1], errorFile_);
  // The parent closes its write end so that read sees the end of the pipe once the child's copies
  // are closed.
  close(fds[1]);
  stdoutFd_ = fds[0];
}

ChildProcess::~ChildProcess() {
  Stop(SIGTERM);
  if (stdoutFd_ >= 0) close(stdoutFd_);
  unlink(errorFile_.c_str());
}

bool ChildProcess::ReadLine(std::string& line) {
  for (;;) {
    // Bytes read past a line break stay in pending_ for the next call.
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return true;
    }
    char buffer[4096];
    ssize_t got = stdoutFd_ >= 0 ? read(stdoutFd_, buffer, sizeof buffer) : 0;
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending_.append(buffer, static_cast<size_t>(got));
  }
}

int ChildProcess::Stop(int signal) {
  if (pid_ > 0) kill(pid_, signal);
  return Wait();
}

int ChildProcess::Wait() {
  if (pid_ > 0) {
    exitCode_ = WaitFor(pid_);
    // Clearing pid_ makes later Wait and Stop calls, and the destructor, return the stored code
    // without waiting or signalling again.
    pid_ = -1;
  }
  return exitCode_;
}

bool ChildProcess::Exited() {
  if (pid_ <= 0) return true;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs.
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  pid_ = -1;
  return true;
}

std::string ChildProcess::Errors() const { return ReadWhole(errorFile_); }

namespace {

std::vector<std::string> ServiceCommand(std::vector<std::string> args) {
  bool portGiven = std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return a == "--http-port" || a == "--https-port";
  });
  // Either port flag suppresses the default, so a test that gives only --https-port leaves http at
  // the service's own default.
  if (!portGiven) args.insert(args.end(), {"--http-port", "auto"});
  args.insert(args.begin(), CloudServiceExe());
  return args;
}

}  // namespace

CloudServiceProcess::CloudServiceProcess(std::vector<std::string> args)
    : child_(ServiceCommand(std::move(args))) {
  std::string line;
  // Blocks until "ready" or until the service's standard output ends, which leaves ready_ false.
  while (child_.ReadLine(line)) {
    if (line == "ready") {
      ready_ = true;
      return;
    }
    startup_ += line + "\n";
    std::istringstream words(line);
    std::string scheme, host;
    int port = 0;
    words >> scheme >> host >> port;
    if (scheme == "http") httpPort_ = port;
    if (scheme == "https") httpsPort_ = port;
  }
}

}  // namespace cloudservice::testkit
