/*
 * Runs programs as child processes and measures each by itself, and builds benchmark corpora of
 * generated and copied files. Run forks, silences the child's output and execs it, then reads wall
 * time from a steady clock and CPU time and peak memory from wait4; Then folds two such measures
 * into one. LogText, RandomBytes and CompressedBytes draw on a caller's mt19937. The corpus
 * builders pass one generator through logs, media and small files in that order, so the call order
 * fixes what each file holds.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <utility>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace bench {

namespace {

double CpuOf(const rusage& usage) {
  // Seconds and microseconds are summed separately: 1 s 600000 µs user plus 2 s 700000 µs system
  // gives 3 + 1.3 = 4.3.
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

Measure Run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args;
  // The pointers refer into the caller's strings, which live until execvp.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // putenv runs only in the child, so the parent's environment is unchanged; the strings stay
    // valid in the child's copy until exec.
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(args[0], args.data());
    // If exec fails the child leaves with status 127 instead of running the parent's code.
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reports this child's own usage, so CPU time and ru_maxrss (KiB on Linux) belong to it
  // alone.
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.cpuSeconds = CpuOf(usage);
  m.peakKiB = usage.ru_maxrss;
  // A child killed by a signal reports 128 plus the signal, e.g. SIGKILL (9) gives 137.
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return m;
}

Measure Then(const Measure& a, const Measure& b) {
  // The first nonzero status is kept.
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
  // Whole lines are added until the text reaches size, then it is cut, so the last line may end
  // mid-way; size 0 gives an empty string.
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
  // Only whole 4-byte words are filled: for size 10, bytes 8 and 9 stay zero.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t v = random();
    std::memcpy(&out[i], &v, 4);
  }
  return out;
}

std::string CompressedBytes(std::mt19937& random, size_t size) {
  std::string raw = RandomBytes(random, size);
  // The buffer is sized to zlib's bound and trimmed to the deflated length, so the result's length
  // differs from size.
  uLongf packed = compressBound(static_cast<uLong>(size));
  std::string deflated(packed, '\0');
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &packed,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(size), 6);
  deflated.resize(packed);
  return deflated;
}

namespace {

// Copies the machine's own programs and libraries (files of 4 KiB or more, no links) from the
// folders, in listing order, until `limit` bytes; returns the bytes copied.
uint64_t CopyPrograms(const fs::path& root, const std::vector<const char*>& folders, uint64_t limit) {
  uint64_t copied = 0;
  for (const char* folder : folders) {
    std::error_code ec;
    // With an error_code a missing folder yields no entries instead of throwing.
    for (const auto& item : fs::directory_iterator(folder, ec)) {
      // The limit is checked before each copy, so the total can pass it by one file.
      if (copied >= limit) break;
      if (!item.is_regular_file() || item.is_symlink() || item.file_size() < 4096) continue;
      // /usr/bin/ls lands at root/bin/bin/ls; files of one name in folders with the same last
      // component overwrite each other.
      fs::path to = root / "bin" / fs::path(folder).filename() / item.path().filename();
      fs::create_directories(to.parent_path());
      fs::copy_file(item.path(), to, fs::copy_options::overwrite_existing, ec);
      if (!ec) copied += item.file_size();
    }
  }
  return copied;
}

uint64_t WriteLogs(const fs::path& root, std::mt19937& random, uint64_t limit) {
  uint64_t total = 0;
  for (int i = 0; total < limit; ++i) {
    // Each log is 64 KiB up to 576 KiB less one byte; 50 go in each part folder (log50 starts
    // part1).
    std::string text = LogText(random, 64 * 1024 + random() % (512 * 1024));
    WriteFile(root / "logs" / ("part" + std::to_string(i / 50)) / ("log" + std::to_string(i) + ".txt"), text);
    total += text.size();
  }
  return total;
}

uint64_t WriteSmallFiles(const fs::path& root, std::mt19937& random, uint64_t total, uint64_t targetBytes) {
  for (int i = 0; total < targetBytes; ++i) {
    std::string small = LogText(random, 512 + random() % 4096);
    // Because 7 and 13 share no factor, 91 consecutive files fill all 91 folder pairs.
    WriteFile(root / "res" / std::to_string(i % 7) / std::to_string(i % 13) / ("r" + std::to_string(i) + ".cfg"), small);
    total += small.size();
  }
  return total;
}

}  // namespace

uint64_t MakeCorpus(const fs::path& root, uint64_t targetBytes, const MediaKind& media) {
  std::mt19937 random(20261212);
  // For 200 MiB: logs until 60 MiB, programs up to 70 MiB, media until 180 MiB, small files until
  // 200 MiB.
  uint64_t total = WriteLogs(root, random, targetBytes * 30 / 100);
  total += CopyPrograms(root, {"/usr/lib/x86_64-linux-gnu", "/usr/bin"}, targetBytes * 35 / 100);
  for (int i = 0; total < targetBytes * 90 / 100; ++i) {
    std::string bytes = media.bytes(random, 4 * 1024 * 1024 + random() % (4 * 1024 * 1024));
    WriteFile(root / "media" / ("asset" + std::to_string(i) + media.extension), bytes);
    total += bytes.size();
  }
  // The result is at least targetBytes, since the small files are written until the total reaches
  // it.
  return WriteSmallFiles(root, random, total, targetBytes);
}

uint64_t MakeProgramCorpus(const fs::path& root, uint64_t targetBytes) {
  std::mt19937 random(20261212);
  uint64_t total = WriteLogs(root, random, targetBytes * 15 / 100);
  // The limit subtracts the logs' bytes, so logs and programs together stop near 95 % of the
  // target.
  total += CopyPrograms(root, {"/usr/lib/x86_64-linux-gnu", "/usr/bin", "/usr/libexec"},
                        targetBytes * 95 / 100 - total);
  return WriteSmallFiles(root, random, total, targetBytes);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // An even count gives the upper middle: {1, 2, 3, 4} gives 3.
  return v[v.size() / 2];
}

Options ParseOptions(int argc, char** argv, Options defaults) {
  Options options = std::move(defaults);
  // Arguments are read in pairs; an unknown option skips its value, and a last option without a
  // value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--work") options.work = argv[i + 1];
    else if (option == "--size-mb") options.sizeMb = std::strtoull(argv[i + 1], nullptr, 10);
    else if (option == "--rounds") options.rounds = std::atoi(argv[i + 1]);
    else if (option == "--rate") options.rate = std::strtoull(argv[i + 1], nullptr, 10);
  }
  return options;
}

}  // namespace bench
