// What the package benchmarks share: child processes timed on their own (wall time, CPU time and
// peak resident memory from wait4), the mixed corpus a client package is made of, and medians.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace bench {

struct Measure {
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the child
  long peakKiB = 0;
  int status = -1;
};

// Runs argv (environment additions in env) with standard output and error thrown away.
Measure Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// Two programs one after the other, as one party: times and CPU add up, the peak is the larger.
Measure Then(const Measure& a, const Measure& b);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Log lines of size bytes.
std::string LogText(std::mt19937& random, size_t size);

// Incompressible bytes straight from the generator.
std::string RandomBytes(std::mt19937& random, size_t size);

// Already-compressed data: random bytes deflated by zlib are no more compressible than the
// media and archives a client ships.
std::string CompressedBytes(std::mt19937& random, size_t size);

// How the corpus's media files are made and named (".bin", ".pak").
struct MediaKind {
  std::string (*bytes)(std::mt19937& random, size_t size);
  const char* extension;
};

// Text and logs, the machine's own programs and libraries (executables, as a client package
// holds), media-like data, and many small files in nested folders, under root; the same seed and
// media kind give the same files. Returns the bytes written.
uint64_t MakeCorpus(const std::filesystem::path& root, uint64_t targetBytes, const MediaKind& media);

// A client made mostly of programs and libraries (the machine's own), with some logs and many
// small files: it packs to about a fifth of its size, so that over a real link its download
// takes about as long as its unpacking. Returns the bytes written.
uint64_t MakeProgramCorpus(const std::filesystem::path& root, uint64_t targetBytes);

double Median(std::vector<double> v);

// A package benchmark's command line: --work DIR, --size-mb N, --rounds N, and for the
// benchmarks that download, --rate BYTES_PER_SECOND (0: no limit).
struct Options {
  std::filesystem::path work;
  uint64_t sizeMb = 0;
  int rounds = 0;
  uint64_t rate = 0;
};

// The options given in argv over the defaults.
Options ParseOptions(int argc, char** argv, Options defaults);

}  // namespace bench
