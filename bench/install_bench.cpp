// Install benchmark: the whole install pipeline (download over HTTPS from cloud-service on
// loopback, CRC-32, extraction, the installer's files, shortcuts, registry, reports) against
// `curl -o` followed by `7zz x` of the same package, in the same run, alternating who goes
// first, several rounds. Every party runs as a child process of its own, so that its wall time,
// CPU time (user + system, from wait4) and peak resident memory are its own.
//
//   bench_install [--work DIR] [--size-mb N] [--rounds N]   (defaults: /tmp/qv-bench-install, 200, 5)
//
// The package (LZMA2, solid, as 7-Zip makes it by default) holds text and logs, the machine's own
// programs and libraries, already-compressed data and many small files; it is kept in the work
// folder and reused by later runs of the same size. The pipeline runs headless with an observer
// that only counts, and its pauses (500 ms before it starts, 1000 ms after stopping a client)
// are left out: the reference has nothing to wait for either.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "engine/InstallPipeline.h"
#include "platform/Machine.h"
#include "platform/Text.h"
#include "server/testkit/CloudServiceProcess.h"
#include "server/testkit/TestCa.h"
#include "service/InstallerReportData.h"

namespace fs = std::filesystem;

namespace {

struct Measure {
  double seconds = 0;
  double cpuSeconds = 0;
  long peakKiB = 0;
  int status = -1;
};

double CpuOf(const rusage& usage) {
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs argv (environment additions in env) with its output thrown away.
Measure Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpuSeconds = CpuOf(usage);
  m.peakKiB = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

// Two programs one after the other, as one party: times and CPU add up, the peak is the larger.
Measure Then(const Measure& a, const Measure& b) {
  return {a.seconds + b.seconds, a.cpuSeconds + b.cpuSeconds, std::max(a.peakKiB, b.peakKiB),
          a.status != 0 ? a.status : b.status};
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string LogText(std::mt19937& random, size_t size) {
  static const char* words[] = {"client", "session", "connect", "frame", "decode", "render", "user",
                                "cloud", "desktop", "stream", "latency", "packet", "ok", "retry"};
  std::string out;
  char line[160];
  while (out.size() < size) {
    auto n = [&](uint32_t range) { return static_cast<unsigned>(random() % range); };
    std::snprintf(line, sizeof line, "2026-12-%02u %02u:%02u:%02u.%03u [%s] %s %s id=%u value=%u\n",
                  1 + n(28), n(24), n(60), n(60), n(1000), words[n(14)], words[n(14)], words[n(14)],
                  n(100000), n(1000));
    out += line;
  }
  out.resize(size);
  return out;
}

// Already-compressed data: random bytes deflated by zlib are no more compressible than the
// media and archives a client ships.
std::string CompressedBytes(std::mt19937& random, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t v = random();
    std::memcpy(&out[i], &v, 4);
  }
  uLongf packed = compressBound(static_cast<uLong>(size));
  std::string deflated(packed, '\0');
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &packed,
            reinterpret_cast<const Bytef*>(out.data()), static_cast<uLong>(size), 6);
  deflated.resize(packed);
  return deflated;
}

uint64_t MakeCorpus(const fs::path& root, uint64_t targetBytes) {
  std::mt19937 random(20261212);
  uint64_t total = 0;
  for (int i = 0; total < targetBytes * 30 / 100; ++i) {
    std::string text = LogText(random, 64 * 1024 + random() % (512 * 1024));
    WriteFile(root / "logs" / ("part" + std::to_string(i / 50)) / ("log" + std::to_string(i) + ".txt"), text);
    total += text.size();
  }
  uint64_t binaries = 0;
  for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/bin"}) {
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
      if (binaries >= targetBytes * 35 / 100) break;
      if (!item.is_regular_file() || item.is_symlink() || item.file_size() < 4096) continue;
      fs::path to = root / "bin" / fs::path(folder).filename() / item.path().filename();
      fs::create_directories(to.parent_path());
      fs::copy_file(item.path(), to, fs::copy_options::overwrite_existing, ec);
      if (!ec) binaries += item.file_size();
    }
  }
  total += binaries;
  for (int i = 0; total < targetBytes * 90 / 100; ++i) {
    std::string media = CompressedBytes(random, 4 * 1024 * 1024 + random() % (4 * 1024 * 1024));
    WriteFile(root / "media" / ("asset" + std::to_string(i) + ".pak"), media);
    total += media.size();
  }
  for (int i = 0; total < targetBytes; ++i) {
    std::string small = LogText(random, 512 + random() % 4096);
    WriteFile(root / "res" / std::to_string(i % 7) / std::to_string(i % 13) / ("r" + std::to_string(i) + ".cfg"), small);
    total += small.size();
  }
  return total;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class CountingObserver : public InstallObserver {
 public:
  void OnNote(const std::wstring&) override {}
  void OnDownloadProgress(uint64_t, uint64_t) override { ++pieces; }
  void OnExtractProgress(int32_t) override { ++entries; }
  void OnFailed(const std::wstring& text) override { failure = text; }
  void OnCompleted(const std::wstring&) override {}
  long pieces = 0, entries = 0;
  std::wstring failure;
};

// The child's side: QV_PREFIX and the service's ports come from the environment.
int InstallChild(const std::string& url, const std::string& crc, const std::string& caFile) {
  fs::copy_file(caFile, *platform::ToHostPath(platform::GetTempPath() + L"cacert.pem"),
                fs::copy_options::overwrite_existing);
  InstallRequest request;
  request.installPath = L"C:\\Program Files\\ViviVadaZeduz\\";
  request.clientExe = L"qvBenchClient.exe";  // nothing of that name runs: nothing is stopped
  request.browserExe = L"qvBenchBrowser.exe";
  request.package = {platform::FromUtf8(url), 0, std::strtoll(crc.c_str(), nullptr, 10), L"1.2.4.0"};
  CountingObserver observer;
  InstallServices services;
  services.pause = [](uint32_t) {};
  InstallOutcome outcome = RunInstallPipeline(request, observer, services);
  std::fprintf(stderr, "pieces %ld, entries %ld, failure [%s]\n", observer.pieces, observer.entries,
               platform::ToUtf8(observer.failure).c_str());
  return outcome == InstallOutcome::Completed ? 0 : 1;
}

int64_t FileCrc(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  uLong crc = crc32(0L, Z_NULL, 0);
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(in.gcount()));
  return static_cast<int64_t>(crc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--install") return InstallChild(argv[2], argv[3], argv[4]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each round shows as it ends

  fs::path work = "/tmp/qv-bench-install";
  uint64_t sizeMb = 200;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--work") work = argv[i + 1];
    else if (option == "--size-mb") sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  fs::path root = work / "root";
  fs::path corpus = work / ("corpus-" + std::to_string(sizeMb));
  const std::string packageName = "bench-" + std::to_string(sizeMb) + ".7z";
  fs::path package = root / "packages" / packageName;
  if (!fs::exists(package)) {
    fs::remove_all(corpus);
    fs::create_directories(package.parent_path());
    uint64_t bytes = MakeCorpus(corpus, sizeMb * 1024 * 1024);
    std::printf("corpus: %.1f MiB\n", bytes / 1048576.0);
    std::string command = "cd '" + corpus.string() + "' && 7zz a -bd -bso0 -bsp0 '" + package.string() + "' .";
    if (std::system(command.c_str()) != 0) return 1;
  }
  WriteFile(root / "catalogue.json",
            "{\"default\": {\"file\": \"packages/" + packageName + "\", \"version\": \"1.2.4.0\"}}\n");
  const int64_t crc = FileCrc(package);
  std::printf("package: %s, %.1f MiB packed, CRC-32 %lld\n", package.c_str(),
              fs::file_size(package) / 1048576.0, static_cast<long long>(crc));
  std::system(("cat '" + package.string() + "' > /dev/null").c_str());  // into the page cache

  cloudservice::testkit::TestCa ca((work / "ca").string());
  auto cert = ca.Valid() ? ca.Issue("server", {"localhost"}, {"127.0.0.1"}) : std::nullopt;
  if (!cert) {
    std::printf("no test certificate: %s\n", ca.Error().c_str());
    return 1;
  }
  cloudservice::testkit::CloudServiceProcess service(
      {"--http-port", "auto", "--https-port", "auto", "--cert", cert->cert, "--key", cert->key,
       "--root", root.string(), "--db", (work / "reports.db").string()});
  if (!service.Ready()) {
    std::printf("cloud-service did not start: %s\n", service.Log().c_str());
    return 1;
  }
  const std::string port = std::to_string(service.HttpsPort());
  const std::string url = "https://127.0.0.1/packages/" + packageName;
  const std::string self = fs::read_symlink("/proc/self/exe");
  const fs::path machine = work / "machine", download = work / "curl.7z", reference = work / "out-7zz";
  const std::vector<std::string> env = {
      "QV_PREFIX=" + machine.string(), "QV_BACKEND=headless", "QV_SERVICE_HOST=127.0.0.1",
      "QV_REPORT_HOST=127.0.0.1", "QV_HTTPS_PORT=" + port,
      "QV_HTTP_PORT=" + std::to_string(service.HttpPort())};

  std::vector<double> wallRatio, cpuRatio, oursWall, refWall, oursCpu, refCpu;
  long oursPeak = 0, refPeak = 0;
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(machine);
    fs::remove_all(reference);
    fs::remove(download);
    Measure ours, ref;
    for (int turn = 0; turn < 2; ++turn) {
      std::system("sync");
      if ((turn == 0) == (round % 2 == 0)) {
        ours = Run({self, "--install", url, std::to_string(crc), ca.CaFile()}, env);
      } else {
        Measure fetch = Run({"curl", "-sS", "--cacert", ca.CaFile(), "-o", download.string(),
                             "https://127.0.0.1:" + port + "/packages/" + packageName});
        ref = Then(fetch, Run({"7zz", "x", "-y", "-bd", "-o" + reference.string(), download.string()}));
      }
    }
    if (ours.status != 0 || ref.status != 0) {
      std::printf("round %d failed: pipeline %d, curl + 7zz %d\n", round, ours.status, ref.status);
      return 1;
    }
    std::printf("round %d: pipeline %.2f s (cpu %.2f s) %.1f MiB | curl + 7zz x %.2f s (cpu %.2f s) %.1f MiB\n",
                round, ours.seconds, ours.cpuSeconds, ours.peakKiB / 1024.0, ref.seconds, ref.cpuSeconds,
                ref.peakKiB / 1024.0);
    oursWall.push_back(ours.seconds);
    refWall.push_back(ref.seconds);
    oursCpu.push_back(ours.cpuSeconds);
    refCpu.push_back(ref.cpuSeconds);
    wallRatio.push_back(ours.seconds / ref.seconds);
    cpuRatio.push_back(ours.cpuSeconds / ref.cpuSeconds);
    oursPeak = std::max(oursPeak, ours.peakKiB);
    refPeak = std::max(refPeak, ref.peakKiB);
  }
  const std::string installed = (machine / "drive_c/Program Files/ViviVadaZeduz").string();
  bool same = std::system(("diff -rq -x tmpClient -x dat.ini -x Cloud.ico -x boot_background_game.png "
                           "-x oem.png -x NetLink.dat '" + reference.string() + "' '" + installed +
                           "' > /dev/null").c_str()) == 0;
  std::printf("\nmedian wall: pipeline %.2f s, curl + 7zz x %.2f s; median of the round ratios %.3f (target <= 1.3)\n",
              Median(oursWall), Median(refWall), Median(wallRatio));
  std::printf("median cpu:  pipeline %.2f s, curl + 7zz x %.2f s; median of the round ratios %.3f\n",
              Median(oursCpu), Median(refCpu), Median(cpuRatio));
  std::printf("peak memory: pipeline %.1f MiB (target < 64), curl + 7zz x %.1f MiB\n", oursPeak / 1024.0,
              refPeak / 1024.0);
  std::printf("installed files identical to 7zz's: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
