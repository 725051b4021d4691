// Stand-in for the cloud-PC client programs of the demo package (built as qvClient.exe and as
// QtWebEngineProcess.exe). It records that it was started -- one line with its name, process
// id, time and arguments, appended to the file named by QV_CLIENT_LOG, else to <name>.log
// beside itself -- and then stays alive until it is ended. SIGTERM and SIGINT end it with a
// second line; SIGKILL (how the installer stops the client) ends it without one.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>

namespace {

volatile std::sig_atomic_t gEnded = 0;

void OnEnd(int signal) { gEnded = signal; }

std::string LocalTimeText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void Record(const std::filesystem::path& log, const std::string& line) {
  std::FILE* out = std::fopen(log.c_str(), "a");
  if (!out) {
    std::fprintf(stderr, "%s (log %s not writable)\n", line.c_str(), log.c_str());
    return;
  }
  std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv[0], ec);
  std::string name = self.filename().string();
  const char* logVar = std::getenv("QV_CLIENT_LOG");
  std::filesystem::path log = self.parent_path() / (self.stem().string() + ".log");
  if (logVar && *logVar) log = logVar;
  std::signal(SIGTERM, OnEnd);
  std::signal(SIGINT, OnEnd);

  std::string line = LocalTimeText() + " started " + name + " pid=" + std::to_string(getpid()) +
                     " args=[";
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  Record(log, line + "]");

  while (!gEnded) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Record(log, LocalTimeText() + " ended " + name + " pid=" + std::to_string(getpid()) +
                  " signal=" + std::to_string(gEnded));
  return 0;
}
