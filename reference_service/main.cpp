// cloud-service: the reference service of the cloud-PC client installer, and the maker of the
// demo's root folder. See ServiceOptions.h for the command line.
#include "reference_service/CloudService.h"
#include "reference_service/DemoRoot.h"
#include "reference_service/ServiceOptions.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <thread>

namespace {

volatile std::sig_atomic_t gStopSignal = 0;

void OnStopSignal(int signal) { gStopSignal = signal; }

int RunService(const std::vector<std::string>& args) {
  using namespace cloudservice;
  OptionsResult parsed = ParseServiceOptions(args);
  if (parsed.help) {
    std::fputs(UsageText(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "cloud-service: %s\n\n%s", parsed.error.c_str(), UsageText());
    return 2;
  }
  std::signal(SIGTERM, OnStopSignal);
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGPIPE, SIG_IGN);  // a client that goes away mid-answer is not our end
  CloudService service(parsed.options);
  std::string error;
  if (!service.Start(error)) {
    std::fprintf(stderr, "cloud-service: %s\n", error.c_str());
    return 1;
  }
  const std::string& host = parsed.options.listen;
  if (service.HttpPort()) std::printf("http %s %d\n", host.c_str(), service.HttpPort());
  if (service.HttpsPort()) std::printf("https %s %d\n", host.c_str(), service.HttpsPort());
  std::printf("ready\n");
  std::fflush(stdout);
  // Signal handlers may not stop the listeners themselves; this thread does it for them.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!gStopSignal && !done) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    service.Stop();
  });
  service.Wait();
  done = true;
  watcher.join();
  std::fprintf(stderr, "cloud-service: stopped%s\n", gStopSignal ? " on signal" : "");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "make-demo-root") {
    return cloudservice::MakeDemoRoot({args.begin() + 1, args.end()}, std::cout, std::cerr);
  }
  return RunService(args);
}
