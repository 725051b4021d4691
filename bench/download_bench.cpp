// Package download throughput and memory: the installer's download client (httplib_down_muti
// over HTTPS, httplib_down_http over HTTP) against `curl -o`, both fetching the same 1 GiB
// package from cloud-service on loopback, in alternating rounds of one run.
//
//   bench_download [--size-mb N] [--rounds N]      (1024 MiB, 5 rounds)
//   bench_download --drop-every MIB [--size-mb N] [--rounds N] [--scheme https|http]
//
// With --drop-every the installer downloads through a relay on loopback that resets the
// connection (RST) after every MIB MiB it passed from the service, so each drop is resumed with
// a Range request; the same download through the relay without drops is the clean run beside it
// (3 rounds each by default, HTTPS by default). Reported per round: wall time, CPU time (user +
// system) per GiB, peak memory and the bytes the relay passed against the file's size.
//
// Everything lives in a folder under /tmp that is removed at the end: the package, the test CA
// and the downloaded copies. Each download runs in a child process of its own (the installer
// side is this program started with --client), so its peak resident memory is the child's
// ru_maxrss as wait4 reports it. Throughput counts from the start of the child to its end, so
// it includes the start of the process and the TLS handshake (a few milliseconds). The machine
// is shared: the medians of several rounds are what to read.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "http/HttpLibDownLoad.h"
#include "platform/system/Machine.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/TestCa.h"
#include "support/LogWriter.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Measure {
  double seconds = 0;
  double cpuSeconds = 0;  // user + system
  long maxRssKib = 0;
  int exitCode = -1;
};

Measure RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  Measure measure;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return measure;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) < 0) return measure;
  measure.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  measure.maxRssKib = usage.ru_maxrss;
  measure.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  measure.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return measure;
}

// The installer side: one download into `target` (a host path), as the install pipeline makes it.
int ClientMain(const std::string& scheme, const std::string& path, const std::string& target) {
  CLogWriter* log = CLogWriter::Instance();
  log->outputFlags = 1;  // lines to standard output only: nothing to write beside the package
  log->levelMask = 47;
  std::wstring windowsTarget = platform::ToWindowsPath(target);
  // The pipeline's receiver does a little work per piece; so does this one.
  uint64_t pieces = 0;
  auto progress = [&pieces](uint64_t, uint64_t) {
    ++pieces;
    return 0;
  };
  int result = scheme == "https" ? httplib_down_muti("127.0.0.1", path, windowsTarget, progress)
                                 : httplib_down_http("127.0.0.1", path, windowsTarget, progress);
  return result == 0 ? 0 : 1;
}

void WritePackage(const std::string& file, uint64_t bytes) {
  fs::create_directories(fs::path(file).parent_path());
  std::vector<char> block(1 << 20);
  std::mt19937_64 random(1321);
  for (size_t i = 0; i < block.size(); i += 8) {
    uint64_t v = random();
    std::memcpy(&block[i], &v, 8);
  }
  std::ofstream out(file, std::ios::binary);
  for (uint64_t written = 0; written < bytes; written += block.size()) {
    block[0] = static_cast<char>(written >> 20);  // no two blocks alike
    out.write(block.data(), static_cast<std::streamsize>(std::min<uint64_t>(block.size(), bytes - written)));
  }
}

// Removes a downloaded copy and waits until the file system has let it go (this disk discards
// freed blocks, which otherwise stalls whichever download comes next).
void ForgetFile(const std::string& file) {
  std::error_code ec;
  fs::remove(file, ec);
  sync();
}

// A TCP relay on loopback in front of the service: passes each connection through and, when
// dropEvery is not 0, resets the client's connection once it has passed that many bytes from the
// service on it. Counts every byte it passed from the service.
class DropRelay {
 public:
  DropRelay(int servicePort, uint64_t dropEvery) : servicePort_(servicePort), dropEvery_(dropEvery) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    listen(listener_, 16);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Accept(); });
  }
  ~DropRelay() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int Port() const { return port_; }
  uint64_t Passed() const { return passed_; }
  void ResetCount() { passed_ = 0; }

 private:
  static sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
  }
  void Accept() {
    while (!stop_) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      std::thread([this, client] { Relay(client); }).detach();
    }
  }
  void Relay(int client) {
    int service = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(servicePort_);
    if (connect(service, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(service);
      close(client);
      return;
    }
    std::vector<char> buffer(256 << 10);
    uint64_t fromService = 0;
    pollfd ends[2] = {{client, POLLIN, 0}, {service, POLLIN, 0}};
    while (!stop_ && poll(ends, 2, 1000) >= 0) {
      if (ends[0].revents && !Pass(client, service, buffer, nullptr)) break;
      if (ends[1].revents && !Pass(service, client, buffer, &fromService)) break;
      if (dropEvery_ && fromService >= dropEvery_) {
        // What was passed reaches the client before the reset (a reset drops the relay's unsent
        // bytes, which would count as transferred without ever arriving).
        int unsent = 1;
        for (int i = 0; i < 500 && ioctl(client, SIOCOUTQ, &unsent) == 0 && unsent > 0; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        linger reset{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        break;
      }
    }
    close(client);
    close(service);
  }
  bool Pass(int from, int to, std::vector<char>& buffer, uint64_t* counted) {
    size_t room = buffer.size();
    if (counted && dropEvery_) room = std::min<uint64_t>(room, dropEvery_ - *counted);
    ssize_t n = recv(from, buffer.data(), room, 0);
    if (n <= 0) return false;
    if (counted) {
      *counted += static_cast<uint64_t>(n);
      passed_ += static_cast<uint64_t>(n);
    }
    for (ssize_t sent = 0; sent < n;) {
      ssize_t m = send(to, buffer.data() + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL);
      if (m <= 0) return false;
      sent += m;
    }
    return true;
  }

  int servicePort_;
  uint64_t dropEvery_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> passed_{0};
  std::thread thread_;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The clean run and the run with drops, alternating, through relays in front of the service.
int DropRuns(cloudservice::testkit::CloudServiceProcess& service, const std::string& scheme,
             uint64_t dropEvery, int rounds, uint64_t size, const std::string& self,
             const std::string& packagePath, const std::string& target, const std::string& prefix) {
  const int servicePort = scheme == "https" ? service.HttpsPort() : service.HttpPort();
  DropRelay clean(servicePort, 0), dropping(servicePort, dropEvery);
  const double gib = static_cast<double>(size) / (1 << 30);
  int status = 0;
  std::vector<double> cpu[2], wall[2], overhead[2];
  long peak[2] = {0, 0};
  for (int round = 0; round < rounds; ++round) {
    for (int drop : {0, 1}) {
      DropRelay& relay = drop ? dropping : clean;
      relay.ResetCount();
      const std::string port = std::to_string(relay.Port());
      Measure m = RunChild({self, "--client", scheme, packagePath, target},
                           {"QV_PREFIX=" + prefix, "QV_HTTPS_PORT=" + port, "QV_HTTP_PORT=" + port,
                            "QV_BACKEND=headless"});
      const bool whole = m.exitCode == 0 && fs::exists(target) && fs::file_size(target) == size;
      ForgetFile(target);
      const double extra = 100.0 * (static_cast<double>(relay.Passed()) - size) / size;
      if (!whole) std::printf("child exit %d\n", m.exitCode);
      std::printf("%-5s %-10s round %d: %s wall %6.1f s, cpu %5.2f s/GiB, peak %6.1f MiB, relayed %+.2f %% of the file\n",
                  scheme.c_str(), drop ? "drops" : "clean", round + 1, whole ? "complete  " : "INCOMPLETE",
                  m.seconds, m.cpuSeconds / gib, m.maxRssKib / 1024.0, extra);
      std::fflush(stdout);
      if (!whole) {
        status = 1;
        continue;
      }
      cpu[drop].push_back(m.cpuSeconds / gib);
      wall[drop].push_back(m.seconds);
      overhead[drop].push_back(extra);
      peak[drop] = std::max(peak[drop], m.maxRssKib);
    }
  }
  for (int drop : {0, 1}) {
    if (cpu[drop].empty()) continue;
    std::printf("%-5s %-10s median: wall %.1f s, cpu %.2f s/GiB, peak %.1f MiB, relayed %+.2f %%\n",
                scheme.c_str(), drop ? "drops" : "clean", Median(wall[drop]), Median(cpu[drop]),
                peak[drop] / 1024.0, Median(overhead[drop]));
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--client") return ClientMain(argv[2], argv[3], argv[4]);

  uint64_t sizeMb = 1024;
  uint64_t dropEveryMib = 0;
  int rounds = 0;
  std::string dropScheme = "https";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--size-mb") sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
    if (std::string(argv[i]) == "--drop-every") dropEveryMib = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::string(argv[i]) == "--scheme") dropScheme = argv[i + 1];
  }
  if (rounds == 0) rounds = dropEveryMib ? 3 : 5;
  const uint64_t size = sizeMb << 20;

  std::string folder = "/tmp/qv-download-bench-XXXXXX";
  if (!mkdtemp(folder.data())) return 1;
  const std::string root = folder + "/root";
  const std::string packagePath = "/packages/bench-client.7z";
  std::printf("writing a %llu MiB package under %s\n", static_cast<unsigned long long>(sizeMb), folder.c_str());
  WritePackage(root + packagePath, size);
  std::ofstream(root + "/catalogue.json")
      << R"({"default": {"file": "packages/bench-client.7z", "version": "1.0.0.0"}})";

  int status = 0;
  {
    using namespace cloudservice::testkit;
    TestCa ca(folder + "/ca");
    auto cert = ca.Valid() ? ca.Issue("server", {"localhost"}, {"127.0.0.1"}) : std::nullopt;
    if (!cert) {
      std::fprintf(stderr, "no test certificate: %s\n", ca.Error().c_str());
      fs::remove_all(folder);
      return 1;
    }
    CloudServiceProcess service({"--http-port", "auto", "--https-port", "auto", "--cert", cert->cert,
                                 "--key", cert->key, "--root", root, "--db", folder + "/reports.db"});
    if (!service.Ready()) {
      std::fprintf(stderr, "cloud-service did not start:\n%s\n", service.Log().c_str());
      fs::remove_all(folder);
      return 1;
    }

    // The installer finds the CA bundle in its temporary folder, as start-up leaves it there.
    const std::string prefix = folder + "/machine";
    setenv("QV_PREFIX", prefix.c_str(), 1);
    auto tempHost = platform::ToHostPath(platform::GetTempPath());
    fs::copy_file(ca.CaFile(), *tempHost + "/cacert.pem");
    const std::vector<std::string> clientEnv = {
        "QV_PREFIX=" + prefix, "QV_HTTPS_PORT=" + std::to_string(service.HttpsPort()),
        "QV_HTTP_PORT=" + std::to_string(service.HttpPort()), "QV_BACKEND=headless"};
    const std::string self = fs::canonical("/proc/self/exe").string();
    const std::string target = folder + "/download.7z";

    if (dropEveryMib) {
      status = DropRuns(service, dropScheme, dropEveryMib << 20, rounds, size, self, packagePath, target, prefix);
      fs::remove_all(folder);
      return status;
    }

    for (std::string scheme : {"https", "http"}) {
      const int port = scheme == "https" ? service.HttpsPort() : service.HttpPort();
      const std::string url = scheme + "://127.0.0.1:" + std::to_string(port) + packagePath;
      std::vector<double> ours, curls;
      long oursRss = 0, curlRss = 0;
      for (int round = 0; round < rounds; ++round) {
        auto installer = [&] {
          Measure m = RunChild({self, "--client", scheme, packagePath, target}, clientEnv);
          if (m.exitCode == 0 && (!fs::exists(target) || fs::file_size(target) != size)) m.exitCode = -2;
          ForgetFile(target);
          return m;
        };
        auto curl = [&] {
          Measure m = RunChild({"curl", "-s", "-S", "-o", target, "--cacert", ca.CaFile(), url}, {});
          if (m.exitCode == 0 && (!fs::exists(target) || fs::file_size(target) != size)) m.exitCode = -2;
          ForgetFile(target);
          return m;
        };
        // Alternate who goes first, so that neither always meets the other's leftovers.
        Measure m, c;
        if (round % 2 == 0) {
          m = installer();
          c = curl();
        } else {
          c = curl();
          m = installer();
        }
        bool whole = m.exitCode == 0, curlWhole = c.exitCode == 0;
        if (!whole || !curlWhole) {
          std::fprintf(stderr, "%s round %d: incomplete download (installer exit %d, curl exit %d)\n",
                       scheme.c_str(), round + 1, m.exitCode, c.exitCode);
          status = 1;
          continue;
        }
        double mib = static_cast<double>(size) / (1 << 20);
        ours.push_back(mib / m.seconds);
        curls.push_back(mib / c.seconds);
        oursRss = std::max(oursRss, m.maxRssKib);
        curlRss = std::max(curlRss, c.maxRssKib);
        std::printf("%-5s round %d: installer %7.1f MiB/s %6.1f MiB peak | curl %7.1f MiB/s %6.1f MiB peak\n",
                    scheme.c_str(), round + 1, ours.back(), m.maxRssKib / 1024.0, curls.back(),
                    c.maxRssKib / 1024.0);
        std::fflush(stdout);
      }
      if (ours.empty()) continue;
      double ratio = Median(ours) / Median(curls);
      std::printf("%-5s median: installer %.1f MiB/s, curl %.1f MiB/s, ratio %.2f; peak memory "
                  "installer %.1f MiB, curl %.1f MiB\n",
                  scheme.c_str(), Median(ours), Median(curls), ratio, oursRss / 1024.0, curlRss / 1024.0);
    }
  }
  fs::remove_all(folder);
  return status;
}
