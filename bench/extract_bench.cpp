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
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "engine/Extract7zPackage.h"
#include "platform/system/Machine.h"

namespace fs = std::filesystem;
using bench::Measure;
using bench::Median;
using bench::Run;

namespace {

int ExtractChild(const std::string& package, const std::string& output) {
  std::wstring folder = platform::ToWindowsPath(output);
  std::string narrow;
  for (wchar_t c : platform::ToWindowsPath(package)) narrow.push_back(static_cast<char>(c));  // ASCII path
  return Extract7zPackage(narrow.c_str(), folder.c_str(), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--extract") return ExtractChild(argv[2], argv[3]);

  // Nothing is downloaded here: the rate is not used.
  [[maybe_unused]] const auto [work, sizeMb, rounds, rate] =
      bench::ParseOptions(argc, argv, {"/tmp/qv-bench-extract", 220, 5});
  setenv("QV_PREFIX", (work / "machine").c_str(), 1);
  fs::path corpus = work / ("corpus-" + std::to_string(sizeMb));
  fs::path package = work / ("package-" + std::to_string(sizeMb) + ".7z");
  if (!fs::exists(package)) {
    fs::remove_all(corpus);
    uint64_t bytes = bench::MakeCorpus(corpus, sizeMb * 1024 * 1024, {bench::RandomBytes, ".bin"});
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
