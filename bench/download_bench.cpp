// Package download throughput and memory: the installer's download client (httplib_down_muti
// over HTTPS, httplib_down_http over HTTP) against `curl -o`, both fetching the same 1 GiB
// package from cloud-service on loopback, in alternating rounds of one run.
//
//   bench_download [--size-mb N] [--rounds N]      (1024 MiB, 5 rounds)
//
// Everything lives in a folder under /tmp that is removed at the end: the package, the test CA
// and the downloaded copies. Each download runs in a child process of its own (the installer
// side is this program started with --client), so its peak resident memory is the child's
// ru_maxrss as wait4 reports it. Throughput counts from the start of the child to its end, so
// it includes the start of the process and the TLS handshake (a few milliseconds). The machine
// is shared: the medians of several rounds are what to read.
#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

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

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--client") return ClientMain(argv[2], argv[3], argv[4]);

  uint64_t sizeMb = 1024;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--size-mb") sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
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
