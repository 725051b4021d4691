// Install benchmark: the whole install pipeline (download over HTTPS from cloud-service on
// loopback, CRC-32, extraction, the installer's files, shortcuts, registry, reports) against
// `curl -o` followed by `7zz x` of the same package, in the same run, alternating who goes
// first, several rounds. Every party runs as a child process of its own, so that its wall time,
// CPU time (user + system, from wait4) and peak resident memory are its own.
//
//   bench_install [--work DIR] [--size-mb N] [--rounds N] [--rate BYTES_PER_SECOND]
//                 [--corpus mixed|programs]
//                 (defaults: /tmp/qv-bench-install, 200, 5, no limit, mixed)
//
// The package is signed with the development key (minisign) as the operator signs it, and the
// pipeline also runs without the signature check (its fetch and the BLAKE2b-512 beside the
// CRC-32), to show what the check costs.
//
// --rate makes cloud-service send at most that many bytes a second per connection, as over a
// real link (12500000 is 100 Mbit/s), and curl is held to the same rate (--limit-rate): the
// download then takes about as long as the unpacking, and an install that unpacks while the
// package arrives takes the time of the slower half instead of the sum.
// The package (LZMA2, solid, as 7-Zip makes it by default) holds the client, text and logs, the
// machine's own programs and libraries, already-compressed data and many small files ("mixed"),
// or mostly programs and libraries ("programs", packing to about a fifth, like the client
// itself); it is staged and moved into place as every install is. It is kept in the work folder
// and reused by later runs of the same size and kind. The pipeline runs headless with an observer
// that only counts, and its pauses (500 ms before it starts, 1000 ms after stopping a client)
// are left out: the reference has nothing to wait for either.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <zlib.h>

#include "BenchSupport.h"
#include "engine/InstallPipeline.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/PackageSignatures.h"
#include "reference_service/testkit/TestCa.h"
#include "service_client/InstallerReportData.h"

namespace fs = std::filesystem;
using bench::Measure;
using bench::Median;
using bench::Run;
using bench::Then;
using bench::WriteFile;

namespace {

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
int InstallChild(const std::string& url, const std::string& crc, const std::string& caFile, bool checkSignature) {
  fs::copy_file(caFile, *platform::ToHostPath(platform::GetTempPath() + L"cacert.pem"),
                fs::copy_options::overwrite_existing);
  InstallRequest request;
  request.installPath = L"C:\\Program Files\\ViviVadaZeduz\\";
  request.clientExe = L"qvBenchClient.exe";  // in the package; nothing of that name runs
  request.browserExe = L"qvBenchBrowser.exe";
  request.package = {platform::FromUtf8(url), 0, std::strtoll(crc.c_str(), nullptr, 10), L"1.2.4.0"};
  CountingObserver observer;
  InstallServices services;
  services.pause = [](uint32_t) {};
  services.checkSignature = checkSignature;
  InstallOutcome outcome = RunInstallPipeline(request, observer, services);
  std::fprintf(stderr, "pieces %ld, entries %ld, failure [%s]\n", observer.pieces, observer.entries,
               platform::ToUtf8(observer.failure).c_str());
  return outcome == InstallOutcome::Completed ? 0 : 1;
}

std::string CorpusKind(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--corpus") return argv[i + 1];
  return "mixed";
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
  if (argc == 6 && std::string(argv[1]) == "--install")
    return InstallChild(argv[2], argv[3], argv[4], std::string(argv[5]) == "signed");
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each round shows as it ends

  const auto [work, sizeMb, rounds, rate] = bench::ParseOptions(argc, argv, {"/tmp/qv-bench-install", 200, 5, 0});
  fs::path root = work / "root";
  const std::string kind = CorpusKind(argc, argv);
  if (kind != "mixed" && kind != "programs") {
    std::printf("--corpus is mixed or programs, not %s\n", kind.c_str());
    return 2;
  }
  const std::string stem = (kind == "mixed" ? "" : kind + "-") + std::to_string(sizeMb);
  fs::path corpus = work / ("corpus-" + stem);
  // The package holds the client the install looks for (a copy of a small host program).
  const std::string packageName = "bench-" + stem + "-client.7z";
  fs::path package = root / "packages" / packageName;
  if (!fs::exists(package)) {
    fs::remove_all(corpus);
    fs::create_directories(package.parent_path());
    uint64_t bytes = kind == "programs"
                         ? bench::MakeProgramCorpus(corpus, sizeMb * 1024 * 1024)
                         : bench::MakeCorpus(corpus, sizeMb * 1024 * 1024, {bench::CompressedBytes, ".pak"});
    fs::copy_file("/bin/true", corpus / "qvBenchClient.exe", fs::copy_options::overwrite_existing);
    std::printf("corpus: %.1f MiB\n", bytes / 1048576.0);
    std::string command = "cd '" + corpus.string() + "' && 7zz a -bd -bso0 -bsp0 '" + package.string() + "' .";
    if (std::system(command.c_str()) != 0) return 1;
  }
  std::string signError;  // signed as the operator signs it
  if (!cloudservice::testkit::SignWithDevelopmentKey(package, "1.2.4.0", signError)) {
    std::printf("cannot sign the package: %s\n", signError.c_str());
    return 1;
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
       "--root", root.string(), "--db", (work / "reports.db").string(), "--rate", std::to_string(rate)});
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
  std::vector<double> plainWall, plainCpu, signWallRatio, signCpuRatio;
  long oursPeak = 0, refPeak = 0;
  // Each party starts on a synced drive: the previous install's files are removed and the
  // removal written out before the child starts, as the reference's are at the round's start.
  auto pipeline = [&](const char* mode) {
    fs::remove_all(machine);
    std::system("sync");
    return Run({self, "--install", url, std::to_string(crc), ca.CaFile(), mode}, env);
  };
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(reference);
    fs::remove(download);
    Measure ours, plain, ref;
    for (int turn = 0; turn < 3; ++turn) {
      std::system("sync");
      const int party = (turn + round) % 3;  // who goes first rotates
      if (party == 0) {
        ours = pipeline("signed");
      } else if (party == 1) {
        plain = pipeline("unsigned");  // the same pipeline without the signature check
      } else {
        std::vector<std::string> curl = {"curl", "-sS", "--cacert", ca.CaFile(), "-o", download.string(),
                                         "https://127.0.0.1:" + port + "/packages/" + packageName};
        if (rate) curl.insert(curl.begin() + 1, {"--limit-rate", std::to_string(rate)});
        Measure fetch = Run(curl);
        ref = Then(fetch, Run({"7zz", "x", "-y", "-bd", "-o" + reference.string(), download.string()}));
      }
    }
    if (ours.status != 0 || plain.status != 0 || ref.status != 0) {
      std::printf("round %d failed: pipeline %d, without signature %d, curl + 7zz %d\n", round, ours.status,
                  plain.status, ref.status);
      return 1;
    }
    std::printf("round %d: pipeline %.2f s (cpu %.2f s) %.1f MiB | without signature %.2f s (cpu %.2f s) | "
                "curl + 7zz x %.2f s (cpu %.2f s) %.1f MiB\n",
                round, ours.seconds, ours.cpuSeconds, ours.peakKiB / 1024.0, plain.seconds, plain.cpuSeconds,
                ref.seconds, ref.cpuSeconds, ref.peakKiB / 1024.0);
    plainWall.push_back(plain.seconds);
    plainCpu.push_back(plain.cpuSeconds);
    signWallRatio.push_back(ours.seconds / plain.seconds);
    signCpuRatio.push_back(ours.cpuSeconds / plain.cpuSeconds);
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
  if (rate) std::printf("\nrate: %llu bytes a second per connection (%.1f Mbit/s)\n",
                        static_cast<unsigned long long>(rate), rate * 8 / 1e6);
  std::printf("\nmedian wall: pipeline %.2f s, curl + 7zz x %.2f s; median of the round ratios %.3f (target <= %s)\n",
              Median(oursWall), Median(refWall), Median(wallRatio), rate ? "0.75 at 12.5 MB/s" : "1.0");
  std::printf("median cpu:  pipeline %.2f s, curl + 7zz x %.2f s; median of the round ratios %.3f (target <= 1.1)\n",
              Median(oursCpu), Median(refCpu), Median(cpuRatio));
  std::printf("signature check: wall %.2f s against %.2f s without it, median of the round ratios %.3f; "
              "cpu %.2f s against %.2f s, ratio %.3f (target <= 1.03 each)\n",
              Median(oursWall), Median(plainWall), Median(signWallRatio), Median(oursCpu), Median(plainCpu),
              Median(signCpuRatio));
  std::printf("peak memory: pipeline %.1f MiB (target < 64), curl + 7zz x %.1f MiB\n", oursPeak / 1024.0,
              refPeak / 1024.0);
  std::printf("installed files identical to 7zz's: %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}
