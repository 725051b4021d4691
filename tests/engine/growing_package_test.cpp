// Unpacking a package while it is still being downloaded. A writer thread plays the download the
// way the installer's does it: the package's first bytes, then its end fetched ahead (the end
// header, read before anything else), then the file from its start, piece by piece. The packages
// are real 7z archives made with 7zz.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "PackageKit.h"
#include "common/TempMachine.h"
#include "engine/Extract7zPackage.h"
#include "engine/GrowingPackage.h"
#include "engine/PackageStartHeader.h"
#include "common/RandomBytes.h"

namespace fs = std::filesystem;
using qvtest::Make7z;
using qvtest::ReadHostFile;
using qvtest::WriteHostFile;

namespace {

using qvtest::RandomBytes;

// How the stand-in download ends.
enum class Ending { Complete, Fail, Cancel, Abandon, CompleteShort };

struct FeedPlan {
  size_t pieceSize = 16 * 1024;
  uint64_t stopAt = UINT64_MAX;         // bytes written before the download ends
  Ending ending = Ending::Complete;
  uint64_t holdAt = UINT64_MAX;         // pause once this many bytes are written...
  std::function<bool()> holdUntil;      // ...until this holds (bounded)
  bool held = false;                    // out: holdUntil became true
};

// Writes the package file from its start the way the download does: each piece written and
// handed to the system before it is announced.
void Feed(GrowingPackage& package, const std::string& hostPath, const std::string& bytes, FeedPlan& plan) {
  GrowingPackageFeed feed(package);
  FILE* file = std::fopen(hostPath.c_str(), "r+b");
  if (!file) return;  // the feed fails the package
  uint64_t written = package.ArrivedBytes();
  std::fseek(file, static_cast<long>(written), SEEK_SET);
  uint64_t end = std::min<uint64_t>(plan.stopAt, bytes.size());
  while (written < end) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(plan.pieceSize, end - written));
    std::fwrite(bytes.data() + written, 1, n, file);
    std::fflush(file);
    written += n;
    feed->Arrived(written);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (written >= plan.holdAt && plan.holdUntil && !plan.held) {
      for (int i = 0; i < 6000 && !plan.held; ++i) {
        plan.held = plan.holdUntil();
        if (!plan.held) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      plan.holdAt = UINT64_MAX;
    }
  }
  std::fclose(file);
  switch (plan.ending) {
    case Ending::Complete:
    case Ending::CompleteShort: feed->Complete(); break;
    case Ending::Fail: feed->Fail(); break;
    case Ending::Cancel: feed->Cancel(); break;
    case Ending::Abandon: break;  // the feed's end fails it
  }
}

class GrowingPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = machine_.MakeHostFolder("source");
    output_ = machine_.MakeHostFolder("drive_c/out");
    machine_.MakeHostFolder("drive_c/pkg");
  }

  // Four incompressible files of 256 KiB and a few small ones in folders.
  void MakeSourceTree() {
    for (int i = 0; i < 4; ++i)
      WriteHostFile(source_ + "/data/part" + std::to_string(i) + ".bin", RandomBytes(256 * 1024, i + 1));
    WriteHostFile(source_ + "/a/b/c.txt", "hello from a/b\n");
    WriteHostFile(source_ + "/readme.txt", std::string(5000, 'r'));
  }

  // Makes the package and returns its bytes; the package file itself starts empty, as the
  // download's target does.
  std::string MakePackage(const std::string& switches) {
    std::string archive = machine_.Folder() + "/made.7z";
    fs::remove(archive);
    Make7z(archive, source_, switches);
    std::string bytes = ReadHostFile(archive);
    WriteHostFile(PackageHost(), "");
    return bytes;
  }

  std::string PackageHost() const { return machine_.DriveC() + "/pkg/growing.7z"; }
  static constexpr const wchar_t* kPackagePath = L"C:\\pkg\\growing.7z";

  // The download's first steps: the start header arrives, then the end header is fetched ahead,
  // and more of the tail when the end header reaches before it (a packed header). Returns what
  // the end header told; `fetches` counts the range requests the tail took.
  PackageHeaderAhead FetchAhead(GrowingPackage& package, const std::string& bytes, int& fetches) const {
    WriteHostFile(PackageHost(), bytes.substr(0, kPackageStartHeaderSize));
    package.Arrived(kPackageStartHeaderSize);
    auto start = ReadPackageStartHeader(bytes.data(), bytes.size());
    PackageHeaderAhead header;
    fetches = 0;
    if (!start) return header;
    uint64_t from = TailFetchStart(*start, 0);
    package.AddTail(from, bytes.substr(from));
    for (fetches = 1; fetches <= 3; ++fetches) {
      int err = ReadPackageHeaderAhead(package, header);
      if (err == 0 || header.missingOffset < 0) return header;
      uint64_t missing = static_cast<uint64_t>(header.missingOffset);
      uint64_t tail = package.TailOffset();
      package.AddTail(missing, bytes.substr(missing, tail - missing));
    }
    return header;
  }

  // Runs the extractor on its own thread, as the pipeline does, while Feed plays the download.
  int ExtractWhileFeeding(GrowingPackage& package, const std::string& bytes, FeedPlan& plan) {
    int result = -100;
    std::thread extractor([&] {
      ::testing::internal::CaptureStdout();
      result = Extract7zPackage(package, L"C:\\out", nullptr);
      trace_ = ::testing::internal::GetCapturedStdout();
    });
    Feed(package, PackageHost(), bytes, plan);
    extractor.join();
    return result;
  }

  // Files in the output folder with exactly the bytes of the same file in the source.
  size_t CompleteFiles() const {
    size_t complete = 0;
    for (const auto& item : fs::recursive_directory_iterator(output_)) {
      if (!item.is_regular_file()) continue;
      fs::path relative = fs::relative(item.path(), output_);
      EXPECT_EQ(ReadHostFile(item.path()), ReadHostFile(fs::path(source_) / relative)) << relative;
      ++complete;
    }
    return complete;
  }

  // Whether some file of the output already holds all its bytes (checked while files are still
  // being written, so it asserts nothing).
  bool WholeFileOnDisk() const {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(output_, ec); it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file(ec)) continue;
      std::string expected = ReadHostFile(fs::path(source_) / fs::relative(it->path(), output_));
      if (expected.size() > 1000 && ReadHostFile(it->path()) == expected) return true;
    }
    return false;
  }

  size_t SourceFiles() const {
    size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(source_)) files += item.is_regular_file();
    return files;
  }
  // Files and folders: the entries of the package.
  size_t SourceEntries() const {
    return static_cast<size_t>(std::distance(fs::recursive_directory_iterator(source_), {}));
  }

  qvtest::TempMachine machine_;
  std::string source_;
  std::string output_;
  std::string trace_;
};

TEST_F(GrowingPackageTest, UnpacksWhileThePackageArrivesAndWaitsForTheRest) {
  MakeSourceTree();
  std::string bytes = MakePackage("-mx1");
  GrowingPackage package(kPackagePath, bytes.size());
  int fetches = 0;
  PackageHeaderAhead header = FetchAhead(package, bytes, fetches);
  ASSERT_EQ(header.entries, SourceEntries());
  ASSERT_LE(fetches, 2);

  // The download holds at 60 % until a whole file is on disk: only an extractor that unpacks
  // while the package arrives gets there; one that waited for the whole package would not.
  FeedPlan plan;
  plan.holdAt = bytes.size() * 6 / 10;
  plan.holdUntil = [this] { return WholeFileOnDisk(); };
  EXPECT_EQ(ExtractWhileFeeding(package, bytes, plan), 0) << trace_;
  EXPECT_TRUE(plan.held) << "nothing was unpacked while 60 % of the package had arrived";
  EXPECT_EQ(CompleteFiles(), SourceFiles());
  EXPECT_TRUE(trace_.ends_with("\nEverything is Ok\n")) << trace_;
}

TEST_F(GrowingPackageTest, TheEndHeaderFetchedAheadGivesTheEntriesAndTheUnpackedSize) {
  MakeSourceTree();
  uint64_t sourceBytes = 0;
  for (const auto& item : fs::recursive_directory_iterator(source_))
    if (item.is_regular_file()) sourceBytes += item.file_size();
  struct Case {
    const char* name;
    const char* switches;
    bool packedHeader;  // the end header's record points at packed bytes before it
  } cases[] = {{"packed end header", "-mx1", true}, {"plain end header", "-mx1 -mhc=off", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = MakePackage(c.switches);
    auto start = ReadPackageStartHeader(bytes.data(), bytes.size());
    ASSERT_TRUE(start);
    EXPECT_EQ(start->PackageSize(), bytes.size());

    GrowingPackage package(kPackagePath, bytes.size());
    int fetches = 0;
    PackageHeaderAhead header = FetchAhead(package, bytes, fetches);
    EXPECT_EQ(header.unpackedSize, sourceBytes);
    EXPECT_EQ(header.entries, SourceEntries());
    EXPECT_EQ(fetches, c.packedHeader ? 2 : 1);
    // Nothing of the body was needed: only the start header has arrived.
    EXPECT_EQ(package.ArrivedBytes(), kPackageStartHeaderSize);
    // With enough slack the packed bytes come in the first request.
    GrowingPackage slack(kPackagePath, bytes.size());
    uint64_t from = TailFetchStart(*start, 256 * 1024);
    slack.Arrived(kPackageStartHeaderSize);
    slack.AddTail(from, bytes.substr(from));
    PackageHeaderAhead again;
    EXPECT_EQ(ReadPackageHeaderAhead(slack, again), 0);
    EXPECT_EQ(again.unpackedSize, sourceBytes);
  }
}

TEST_F(GrowingPackageTest, ADamagedHeaderIsFoundBeforeTheBodyAndNothingIsWritten) {
  MakeSourceTree();
  std::string good = MakePackage("-mx1");
  auto start = ReadPackageStartHeader(good.data(), good.size());
  ASSERT_TRUE(start);
  struct Case {
    const char* name;
    size_t at;
    bool startHeader;  // the damage is found in the 32-byte start header
  } cases[] = {
      {"signature", 1, true},
      {"start header CRC", 9, true},
      {"end header offset", 13, true},
      {"end header record", good.size() - 3, false},
      {"packed end header", start->EndHeaderStart() - 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    bytes[c.at] = static_cast<char>(bytes[c.at] ^ 0x5A);
    EXPECT_EQ(ReadPackageStartHeader(bytes.data(), bytes.size()).has_value(), !c.startHeader);
    if (c.startHeader) continue;

    GrowingPackage package(kPackagePath, bytes.size());
    int fetches = 0;
    FetchAhead(package, bytes, fetches);
    PackageHeaderAhead header;
    EXPECT_NE(ReadPackageHeaderAhead(package, header), 0);
    EXPECT_EQ(header.missingOffset, -1) << "a damaged header is no missing part";
    // Unpacked anyway, it fails without writing a file.
    FeedPlan plan;
    EXPECT_EQ(ExtractWhileFeeding(package, bytes, plan), 1) << trace_;
    EXPECT_EQ(CompleteFiles(), 0u);
  }
}

TEST_F(GrowingPackageTest, ADownloadThatEndsEarlyEndsTheUnpackingWithAReadError) {
  MakeSourceTree();
  std::string bytes = MakePackage("-mx1");
  struct Case {
    const char* name;
    Ending ending;
  } cases[] = {
      {"failed", Ending::Fail},
      {"cancelled", Ending::Cancel},
      {"left without an end", Ending::Abandon},
      {"completed short", Ending::CompleteShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(output_);
    fs::create_directories(output_);
    WriteHostFile(PackageHost(), "");
    GrowingPackage package(kPackagePath, bytes.size());
    int fetches = 0;
    FetchAhead(package, bytes, fetches);
    FeedPlan plan;
    plan.stopAt = bytes.size() / 2;
    plan.ending = c.ending;
    EXPECT_EQ(ExtractWhileFeeding(package, bytes, plan), 1) << trace_;
    EXPECT_NE(trace_.find("\nERROR #8\n"), std::string::npos) << trace_;
    // What was unpacked from the half that arrived is whole; the file in progress is gone.
    EXPECT_LT(CompleteFiles(), SourceFiles());
    EXPECT_NE(package.CurrentState(), GrowingPackage::State::Growing);
  }
}

// A cancel stops the unpacking at its next read even when every byte is in hand (the install
// was cancelled, or the download started the file over).
TEST_F(GrowingPackageTest, ACancelStopsTheUnpackingWhateverIsInHand) {
  MakeSourceTree();
  std::string bytes = MakePackage("-mx1");
  GrowingPackage package(kPackagePath, bytes.size());
  int fetches = 0;
  FetchAhead(package, bytes, fetches);
  WriteHostFile(PackageHost(), bytes);
  package.Arrived(bytes.size());
  package.Complete();
  package.Cancel();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Extract7zPackage(package, L"C:\\out", nullptr), 1);
  trace_ = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(trace_.find("the install was cancelled"), std::string::npos) << trace_;
  EXPECT_EQ(CompleteFiles(), 0u);
}

// A reader that catches up with the download sleeps until a step of bytes has arrived, not for
// every piece: a sixteenth of the package, between 64 KiB and 1 MiB. The download here is slower
// than the reader (64 KiB pieces, a pause after each), so the reader catches up after every step
// and the number of its waits shows the step; every byte read is the one written.
TEST_F(GrowingPackageTest, AWaitingReaderWakesOnceAStepOfBytesHasArrived) {
  struct Case {
    uint64_t size;
    uint64_t step;
  };
  const Case cases[] = {{256 * 1024, 64 * 1024}, {8 << 20, 512 * 1024}, {24 << 20, 1 << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string bytes = RandomBytes(static_cast<size_t>(c.size), 7);
    WriteHostFile(PackageHost(), "");
    GrowingPackage package(kPackagePath, bytes.size());
    EXPECT_EQ(package.WakeBytes(), c.step);
    FeedPlan plan;
    plan.pieceSize = 64 * 1024;
    std::thread download([&] { Feed(package, PackageHost(), bytes, plan); });

    GrowingPackage::Reader reader = package.OpenReader();
    int waits = 0;
    reader.SetBeforeWait([&waits] { ++waits; });
    std::string read;
    std::string block(256 * 1024, '\0');
    for (int64_t got; (got = reader.Read(block.data(), block.size())) > 0;) read.append(block.data(), got);
    download.join();

    EXPECT_TRUE(read == bytes) << "the bytes read differ from those written";
    EXPECT_LE(waits, static_cast<int>(c.size / c.step) + 1);
    EXPECT_GE(waits, 1);
  }
}

}  // namespace
