// Extraction benchmark: a client package of at least 200 MB of mixed files, made the way 7-Zip
// makes it by default (LZMA2, solid), unpacked by Extract7zPackage and by `7zz x` in the same
// run, each in a child process of its own. Reports wall time and peak memory of each and the
// time ratio.
//
//   bench_extract [--work DIR] [--size-mb N] [--rounds N]   (defaults: /tmp/qv-bench-extract, 220, 5)
//
// The corpus and the archive are kept in the work folder (default /tmp/qv-bench-extract) and
// reused by later runs of the same size. Both extractors read the package from the page cache
// (it is read once before the rounds) and write into a fresh folder of the same disk.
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

#include "engine/Extract7zPackage.h"
#include "platform/Machine.h"

namespace fs = std::filesystem;

namespace {

struct Measure {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the child
  long peakKiB = 0;
  int status = -1;
};

// Runs argv with standard output and error thrown away; wall time and peak resident memory.
Measure Run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = usage.ru_maxrss;
  m.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                 (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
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

std::string RandomBytes(std::mt19937& random, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t v = random();
    std::memcpy(&out[i], &v, 4);
  }
  return out;
}

// Text and logs, the machine's own programs and libraries (executables, as a client package
// holds), incompressible media-like data, and many small files in nested folders.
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
    std::string media = RandomBytes(random, 4 * 1024 * 1024 + random() % (4 * 1024 * 1024));
    WriteFile(root / "media" / ("asset" + std::to_string(i) + ".bin"), media);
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

int ExtractChild(const std::string& package, const std::string& output) {
  std::wstring folder = platform::ToWindowsPath(output);
  std::string narrow;
  for (wchar_t c : platform::ToWindowsPath(package)) narrow.push_back(static_cast<char>(c));  // ASCII path
  return Extract7zPackage(narrow.c_str(), folder.c_str(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--extract") return ExtractChild(argv[2], argv[3]);

  fs::path work = "/tmp/qv-bench-extract";
  uint64_t sizeMb = 220;
  int rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--work") work = argv[i + 1];
    else if (option == "--size-mb") sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  setenv("QV_PREFIX", (work / "machine").c_str(), 1);
  fs::path corpus = work / ("corpus-" + std::to_string(sizeMb));
  fs::path package = work / ("package-" + std::to_string(sizeMb) + ".7z");
  if (!fs::exists(package)) {
    fs::remove_all(corpus);
    uint64_t bytes = MakeCorpus(corpus, sizeMb * 1024 * 1024);
    std::printf("corpus: %.1f MiB\n", bytes / 1048576.0);
    std::string command = "cd '" + corpus.string() + "' && 7zz a -bd -bso0 -bsp0 '" + package.string() + "' .";
    if (std::system(command.c_str()) != 0) return 1;
  }
  uint64_t unpacked = 0;
  size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(corpus))
    if (item.is_regular_file()) unpacked += item.file_size(), ++files;
  std::printf("package: %s, %.1f MiB packed, %.1f MiB in %zu files\n", package.c_str(),
              fs::file_size(package) / 1048576.0, unpacked / 1048576.0, files);
  std::system(("7zz l -slt '" + package.string() + "' | grep -m3 -E '^(Method|Solid|Blocks) ='").c_str());
  std::system(("cat '" + package.string() + "' > /dev/null").c_str());  // into the page cache

  std::string self = fs::read_symlink("/proc/self/exe");
  fs::path ours = work / "out-ours", reference = work / "out-7zz";
  std::vector<double> oursTime, refTime, oursCpu, refCpu;
  long oursPeak = 0, refPeak = 0;
  for (int round = 0; round < rounds; ++round) {
    for (const fs::path& out : {ours, reference}) {
      fs::remove_all(out);
      fs::create_directories(out);
    }
    // The machine is shared: alternate who goes first so that neither always gets the quieter
    // moment.
    Measure a, b;
    for (int turn = 0; turn < 2; ++turn) {
      std::system("sync");
      if ((turn == 0) == (round % 2 == 0))
        a = Run({self, "--extract", package.string(), ours.string()});
      else
        b = Run({"7zz", "x", "-y", "-bd", "-o" + reference.string(), package.string()});
    }
    if (a.status != 0 || b.status != 0) {
      std::printf("round %d failed: Extract7zPackage %d, 7zz %d\n", round, a.status, b.status);
      return 1;
    }
    std::printf("round %d: Extract7zPackage %.2f s (cpu %.2f s) %.1f MiB | 7zz x %.2f s (cpu %.2f s) %.1f MiB\n",
                round, a.seconds, a.cpuSeconds, a.peakKiB / 1024.0, b.seconds, b.cpuSeconds, b.peakKiB / 1024.0);
    oursTime.push_back(a.seconds);
    refTime.push_back(b.seconds);
    oursCpu.push_back(a.cpuSeconds);
    refCpu.push_back(b.cpuSeconds);
    oursPeak = std::max(oursPeak, a.peakKiB);
    refPeak = std::max(refPeak, b.peakKiB);
  }
  bool same = std::system(("diff -rq '" + ours.string() + "' '" + reference.string() + "' > /dev/null").c_str()) == 0;
  double ratio = Median(oursTime) / Median(refTime);
  std::printf("\nmedian wall time: Extract7zPackage %.2f s, 7zz x %.2f s, ratio %.3f (target <= 1.05)\n",
              Median(oursTime), Median(refTime), ratio);
  // On a shared machine the quickest round of each is the one least disturbed by others.
  double bestOurs = *std::min_element(oursTime.begin(), oursTime.end());
  double bestRef = *std::min_element(refTime.begin(), refTime.end());
  std::printf("best wall time: Extract7zPackage %.2f s, 7zz x %.2f s, ratio %.3f\n", bestOurs, bestRef,
              bestOurs / bestRef);
  std::printf("median cpu time: Extract7zPackage %.2f s, 7zz x %.2f s, ratio %.3f\n", Median(oursCpu),
              Median(refCpu), Median(oursCpu) / Median(refCpu));
  std::printf("peak memory: Extract7zPackage %.1f MiB (target < 48), 7zz x %.1f MiB\n", oursPeak / 1024.0,
              refPeak / 1024.0);
  std::printf("outputs identical: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
