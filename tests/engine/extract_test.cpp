// Package extraction over real 7z archives made with Debian's 7zz at test time.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <thread>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "PackageKit.h"
#include "common/TempMachine.h"
#include "engine/Extract7zPackage.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"
#include "platform/window/Window.h"

namespace fs = std::filesystem;
using qvtest::Make7z;
using qvtest::Quoted;
using qvtest::ReadHostFile;
using qvtest::Shell;
using qvtest::WriteHostFile;

namespace {

std::string Methods(const std::string& archive) {
  std::string output;
  Shell("7zz l -slt " + Quoted(archive), &output);
  return output;
}

std::string Bytes(size_t size, unsigned seed, bool compressible) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i)
    out[i] = compressible ? "the quick brown fox jumps over the lazy dog\n"[(i * 7 + random() % 3) % 44]
                          : static_cast<char>(random());
  return out;
}

// A small tree: nested folders, a file spanning several decoder blocks, an empty file and a
// read-only file.
void MakeTree(const std::string& root) {
  WriteHostFile(root + "/a/b/c.txt", "hello from a/b\n");
  WriteHostFile(root + "/a/empty.txt", "");
  WriteHostFile(root + "/random.bin", Bytes(700 * 1024, 1, false));
  WriteHostFile(root + "/text.txt", Bytes(300 * 1024, 2, true));
  WriteHostFile(root + "/readonly.txt", "do not touch\n");
  chmod((root + "/readonly.txt").c_str(), 0444);
}

// Every file of `expected` is in `actual` with the same bytes, and nothing else is.
void ExpectSameTree(const std::string& expected, const std::string& actual) {
  size_t count = 0;
  for (const auto& item : fs::recursive_directory_iterator(expected)) {
    fs::path relative = fs::relative(item.path(), expected);
    fs::path other = fs::path(actual) / relative;
    if (item.is_directory()) {
      EXPECT_TRUE(fs::is_directory(other)) << relative;
    } else {
      EXPECT_EQ(ReadHostFile(item.path()), ReadHostFile(other)) << relative;
    }
    ++count;
  }
  size_t actualCount = 0;
  for (auto it = fs::recursive_directory_iterator(actual); it != fs::recursive_directory_iterator(); ++it)
    ++actualCount;
  EXPECT_EQ(count, actualCount);
}

class ExtractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = machine_.MakeHostFolder("source");
    output_ = machine_.MakeHostFolder("drive_c/out");
    machine_.MakeHostFolder("drive_c/pkg");
  }

  std::string PackageHost(const std::string& name = "package.7z") const {
    return machine_.DriveC() + "/pkg/" + name;
  }
  static std::string PackagePath(const std::string& name = "package.7z") { return "C:\\pkg\\" + name; }

  // Runs the extractor into C:\out and keeps what it printed.
  int Extract(const std::string& package, const wchar_t* folder = L"C:\\out") {
    ::testing::internal::CaptureStdout();
    int result = Extract7zPackage(package.c_str(), folder, nullptr);
    trace_ = ::testing::internal::GetCapturedStdout();
    return result;
  }

  qvtest::TempMachine machine_;
  std::string source_;
  std::string output_;
  std::string trace_;
};

struct CoderCase {
  const char* name;
  const char* switches;
  const char* storedMethod;  // what 7zz lists for the archive
};

const CoderCase kCoders[] = {
    {"Copy", "-m0=Copy", "Copy"},
    {"LZMA", "-m0=LZMA", "LZMA:"},
    {"LZMA2", "-m0=LZMA2", "LZMA2:"},
    {"PPMd", "-m0=PPMd", "PPMD"},
    {"BCJ", "-m0=BCJ -m1=LZMA2", "BCJ"},
    {"BCJ2", "-m0=BCJ2 -m1=LZMA -m2=LZMA -m3=LZMA -mb00s0:1 -mb00s1:2 -mb00s2:3", "BCJ2"},
    {"Delta", "-m0=Delta:4 -m1=LZMA2", "Delta"},
    {"ARM", "-m0=ARM -m1=LZMA2", "ARM "},
    {"ARMT", "-m0=ARMT -m1=LZMA2", "ARMT"},
    {"PPC", "-m0=PPC -m1=LZMA2", "PPC"},
    {"SPARC", "-m0=SPARC -m1=LZMA2", "SPARC"},
    {"IA64", "-m0=IA64 -m1=LZMA2", "IA64"},
};

TEST_F(ExtractTest, EveryCoderWritesTheSameTreeSolidAndNonSolid) {
  MakeTree(source_);
  for (const CoderCase& coder : kCoders) {
    for (const char* solid : {"-ms=on", "-ms=off"}) {
      SCOPED_TRACE(std::string(coder.name) + " " + solid);
      std::string archive = PackageHost(std::string(coder.name) + solid + ".7z");
      Make7z(archive, source_, std::string("-mf=off ") + coder.switches + " " + solid);
      ASSERT_NE(Methods(archive).find(coder.storedMethod), std::string::npos) << Methods(archive);
      fs::remove_all(output_);
      fs::create_directories(output_);

      EXPECT_EQ(Extract(PackagePath(std::string(coder.name) + solid + ".7z")), 0) << trace_;
      EXPECT_TRUE(trace_.ends_with("\nEverything is Ok\n")) << trace_;
      ExpectSameTree(source_, output_);
    }
  }
}

TEST_F(ExtractTest, TraceNamesEveryEntryAndMarksFolders) {
  WriteHostFile(source_ + "/a/b/c.txt", "x");
  Make7z(PackageHost(), source_, "");

  ASSERT_EQ(Extract(PackagePath()), 0);
  EXPECT_TRUE(trace_.starts_with("\n7z ANSI-C Decoder 16.04")) << trace_;
  EXPECT_NE(trace_.find("\n\nExtracting a/\nExtracting a/b/\nExtracting a/b/c.txt\n\nEverything is Ok\n"),
            std::string::npos)
      << trace_;
  EXPECT_EQ(ReadHostFile(output_ + "/a/b/c.txt"), "x");
}

TEST_F(ExtractTest, TraceShowsNamesInTheConsoleCodePageWithUnderscoresForTheRest) {
  WriteHostFile(source_ + "/\xE4\xBA\x91.txt", "cloud");      // 云, in GBK
  WriteHostFile(source_ + "/\xF0\x9F\x98\x80.txt", "smile");  // an emoji, not in GBK
  Make7z(PackageHost(), source_, "");

  ASSERT_EQ(Extract(PackagePath()), 0) << trace_;
  EXPECT_NE(trace_.find("Extracting \xD4\xC6.txt\n"), std::string::npos) << trace_;
  EXPECT_NE(trace_.find("Extracting _.txt\n"), std::string::npos) << trace_;
  EXPECT_EQ(ReadHostFile(output_ + "/\xE4\xBA\x91.txt"), "cloud");
  EXPECT_EQ(ReadHostFile(output_ + "/\xF0\x9F\x98\x80.txt"), "smile");
}

TEST_F(ExtractTest, PackagePathIsReadInTheAnsiCodePage) {
  WriteHostFile(source_ + "/f.txt", "f");
  machine_.MakeHostFolder("drive_c/\xE5\x8C\x85");  // 包
  Make7z(machine_.DriveC() + "/\xE5\x8C\x85/p.7z", source_, "");

  EXPECT_EQ(Extract("C:\\\xB0\xFC\\p.7z"), 0) << trace_;  // 包 in GBK
  EXPECT_EQ(ReadHostFile(output_ + "/f.txt"), "f");
}

TEST_F(ExtractTest, EmptyArchiveSucceedsWithoutWritingAnything) {
  Make7z(PackageHost(), source_, "");  // the source folder is empty

  EXPECT_EQ(Extract(PackagePath()), 0);
  EXPECT_TRUE(trace_.ends_with("\n\n\nEverything is Ok\n")) << trace_;
  EXPECT_TRUE(fs::is_empty(output_));
}

TEST_F(ExtractTest, ReadOnlyAttributeIsAppliedAndExistingFilesAreReplaced) {
  WriteHostFile(source_ + "/readonly.txt", "new read-only");
  chmod((source_ + "/readonly.txt").c_str(), 0444);
  WriteHostFile(source_ + "/plain.txt", "new plain");
  Make7z(PackageHost(), source_, "");
  // An earlier installation left both files, one of them read-only.
  WriteHostFile(output_ + "/readonly.txt", "old read-only, longer than the new one");
  chmod((output_ + "/readonly.txt").c_str(), 0444);
  WriteHostFile(output_ + "/plain.txt", "old plain, longer than the new one");

  ASSERT_EQ(Extract(PackagePath()), 0) << trace_;
  EXPECT_EQ(ReadHostFile(output_ + "/readonly.txt"), "new read-only");
  EXPECT_EQ(ReadHostFile(output_ + "/plain.txt"), "new plain");
  EXPECT_TRUE(platform::GetFileAttributes(std::wstring_view(L"C:\\out\\readonly.txt")) & platform::FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(platform::GetFileAttributes(std::wstring_view(L"C:\\out\\plain.txt")) & platform::FILE_ATTRIBUTE_READONLY);
}

// The installer later starts the unpacked client: programs must come out runnable, whether the
// package marks them (made on this host) or only their names do (made on Windows).
TEST_F(ExtractTest, ProgramsComeOutRunnable) {
  WriteHostFile(source_ + "/qvClient.exe", "#!/bin/sh\nexit 0\n");
  WriteHostFile(source_ + "/tool.sh", "#!/bin/sh\nexit 0\n");
  chmod((source_ + "/tool.sh").c_str(), 0755);
  WriteHostFile(source_ + "/readme.txt", "text");
  Make7z(PackageHost(), source_, "");
  ASSERT_EQ(Extract(PackagePath()), 0) << trace_;
  struct stat st{};
  ASSERT_EQ(stat((output_ + "/qvClient.exe").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(stat((output_ + "/tool.sh").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  ASSERT_EQ(stat((output_ + "/readme.txt").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH));
}

TEST_F(ExtractTest, OutputFolderWithOrWithoutTrailingBackslashIsTheSame) {
  WriteHostFile(source_ + "/a/x.txt", "x");
  Make7z(PackageHost(), source_, "");

  for (const wchar_t* folder : {L"C:\\out", L"C:\\out\\"}) {
    fs::remove_all(output_ + "/a");
    EXPECT_EQ(Extract(PackagePath(), folder), 0) << trace_;
    EXPECT_EQ(ReadHostFile(output_ + "/a/x.txt"), "x");
  }
}

TEST_F(ExtractTest, MissingArgumentsAndUnreadablePackagesFail) {
  WriteHostFile(machine_.DriveC() + "/pkg/not7z.7z", "this is not an archive at all, only text");

  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Extract7zPackage(nullptr, L"C:\\out", nullptr), -1);
  EXPECT_EQ(Extract7zPackage(PackagePath().c_str(), L"C:\\no such folder", nullptr), -1);
  // An empty folder is a folder that does not exist, never the root of the drive.
  EXPECT_EQ(Extract7zPackage(PackagePath().c_str(), L"", nullptr), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nothing printed, nothing opened

  EXPECT_EQ(Extract(PackagePath("missing.7z")), 1);
  EXPECT_TRUE(trace_.ends_with("\nERROR: can not open input file\n")) << trace_;

  EXPECT_EQ(Extract(PackagePath("not7z.7z")), 1);
  EXPECT_TRUE(trace_.ends_with("\nERROR #17\n")) << trace_;
  EXPECT_TRUE(fs::is_empty(output_));
}

TEST_F(ExtractTest, EntryThatCannotBeWrittenEndsTheRunAndKeepsEarlierEntries) {
  for (const char* name : {"1.txt", "2.txt", "3.txt"}) WriteHostFile(source_ + "/" + name, name);
  Make7z(PackageHost(), source_, "");
  WriteHostFile(output_ + "/2.txt/blocker", "a folder stands where the file goes");

  EXPECT_EQ(Extract(PackagePath()), 1);
  EXPECT_TRUE(trace_.ends_with("Extracting 2.txt\nERROR: can not open output file\n\nERROR #11\n")) << trace_;
  EXPECT_EQ(ReadHostFile(output_ + "/1.txt"), "1.txt");
  EXPECT_FALSE(qvtest::HostPathExists(output_ + "/3.txt"));
}

// A disk that fills up part way through a file: the host's limit on file sizes makes the write
// fail there, as a full disk would.
TEST_F(ExtractTest, WriteThatFailsEndsTheRunAtThatEntryAndRemovesItsFile) {
  WriteHostFile(source_ + "/1.txt", "first");
  WriteHostFile(source_ + "/2.txt", Bytes(3 * 1024 * 1024, 5, true));
  WriteHostFile(source_ + "/3.txt", "third");
  Make7z(PackageHost(), source_, "-mx=1");  // the fastest level: the write is what fails here
  struct rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 1024 * 1024;
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  int result = Extract(PackagePath());
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(result, 1);
  EXPECT_TRUE(trace_.ends_with("Extracting 2.txt\nERROR: can not write output file\n\nERROR #11\n")) << trace_;
  EXPECT_EQ(ReadHostFile(output_ + "/1.txt"), "first");
  EXPECT_FALSE(qvtest::HostPathExists(output_ + "/2.txt"));
  EXPECT_FALSE(qvtest::HostPathExists(output_ + "/3.txt"));
}

TEST_F(ExtractTest, DamagedDataGivesCrcErrorAndLeavesNoDamagedFile) {
  std::string marker = "MARKER-" + Bytes(2000, 7, true);
  WriteHostFile(source_ + "/damaged.txt", marker);
  Make7z(PackageHost(), source_, "-m0=Copy");
  std::string bytes = ReadHostFile(PackageHost());
  size_t at = bytes.find("MARKER-");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 1000] ^= 0x20;  // the stored data no longer matches its CRC
  WriteHostFile(PackageHost(), bytes);

  EXPECT_EQ(Extract(PackagePath()), 1);
  EXPECT_TRUE(trace_.ends_with("\nERROR: CRC error\n")) << trace_;
  EXPECT_FALSE(qvtest::HostPathExists(output_ + "/damaged.txt"));
}

TEST_F(ExtractTest, DamagedPackagesAreReportedByKind) {
  // A package cut short (a download that stopped early) and one whose header is overwritten:
  // each fails with its own number, and nothing is left in the output folder.
  WriteHostFile(source_ + "/random.bin", Bytes(300 * 1024, 4, false));
  Make7z(PackageHost(), source_, "-m0=LZMA2");
  const std::string whole = ReadHostFile(PackageHost());
  struct Case {
    const char* what;
    std::string bytes;
    const char* traceEnd;
  } cases[] = {
      // libarchive finds no header at the end and says nothing more: a damaged archive.
      {"cut short", whole.substr(0, whole.size() / 2), "\nERROR #16\n"},
      {"not a 7z archive", "7z? no: " + whole.substr(8), "\nERROR #17\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteHostFile(PackageHost(), c.bytes);
    EXPECT_EQ(Extract(PackagePath()), 1);
    EXPECT_TRUE(trace_.ends_with(c.traceEnd)) << trace_;
    EXPECT_FALSE(qvtest::HostPathExists(output_ + "/random.bin"));
  }
}

TEST_F(ExtractTest, LargeFilesArriveWholeAndADamagedOneIsRemoved) {
  std::string large = Bytes(5 * 1024 * 1024 + 123, 11, true) + Bytes(3 * 1024 * 1024, 12, false);
  WriteHostFile(source_ + "/big/large.bin", large);
  WriteHostFile(source_ + "/big/small.txt", "small");
  // The fastest level: 8 MiB at the default level costs 7zz seconds of work, and the size of
  // the entries, not how well they are packed, is what this case is about.
  Make7z(PackageHost(), source_, "-m0=LZMA2 -mx=1");
  ASSERT_EQ(Extract(PackagePath()), 0) << trace_;
  EXPECT_TRUE(ReadHostFile(output_ + "/big/large.bin") == large);
  EXPECT_EQ(ReadHostFile(output_ + "/big/small.txt"), "small");

  // The same file stored as it is, with a byte changed near its end.
  fs::remove(PackageHost());
  Make7z(PackageHost(), source_, "-m0=Copy");
  std::string bytes = ReadHostFile(PackageHost());
  size_t at = bytes.find(large.substr(large.size() - 4096, 64));
  ASSERT_NE(at, std::string::npos);
  bytes[at + 10] ^= 0x01;
  WriteHostFile(PackageHost(), bytes);
  fs::remove_all(output_ + "/big");
  EXPECT_EQ(Extract(PackagePath()), 1);
  EXPECT_TRUE(trace_.ends_with("\nERROR: CRC error\n")) << trace_;
  EXPECT_FALSE(qvtest::HostPathExists(output_ + "/big/large.bin"));
}

TEST_F(ExtractTest, CoderTheDecoderLacksIsReportedBeforeAnythingIsWritten) {
  WriteHostFile(source_ + "/data.bin", Bytes(64 * 1024, 3, true));
  const char* unsupported[] = {
      "-m0=ARM64 -m1=LZMA2",               // a filter newer than the decoder
      "-m0=Delta:2 -m1=Copy",              // a filter over a coder it cannot chain
      "-m0=Deflate64",                     // a coder it does not have
      "-m0=BCJ -m1=Delta:4 -m2=LZMA2",     // two filters in a row
  };
  for (const char* switches : unsupported) {
    SCOPED_TRACE(switches);
    fs::remove(PackageHost());
    Make7z(PackageHost(), source_, std::string("-mf=off ") + switches);

    EXPECT_EQ(Extract(PackagePath()), 1);
    EXPECT_TRUE(trace_.ends_with("\nERROR: decoder doesn't support this archive\n")) << trace_;
    EXPECT_FALSE(qvtest::HostPathExists(output_ + "/data.bin"));
  }
}

// Crafted archives: the names are changed inside a real archive with 7zz's rename command.
TEST_F(ExtractTest, EntriesReachingOutsideTheOutputFolderAreRefusedBeforeAnythingIsWritten) {
  WriteHostFile(source_ + "/first.txt", "first");
  WriteHostFile(source_ + "/evil.txt", "evil");
  std::string outside = machine_.DriveC() + "/evil.txt";
  const std::string names[] = {
      "../evil.txt", "a/../../evil.txt", "a\\..\\..\\evil.txt", outside, "\\evil.txt", "C:\\evil.txt", "C:evil.txt",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::remove(PackageHost());
    Make7z(PackageHost(), source_, "");
    std::string output;
    ASSERT_EQ(Shell("7zz rn -bd " + Quoted(PackageHost()) + " evil.txt " + Quoted(name), &output), 0) << output;

    EXPECT_EQ(Extract(PackagePath()), 1);
    EXPECT_NE(trace_.find("ERROR: refusing the archive"), std::string::npos) << trace_;
    EXPECT_TRUE(fs::is_empty(output_));  // not even the harmless first entry
    EXPECT_FALSE(qvtest::HostPathExists(outside));
    EXPECT_FALSE(qvtest::HostPathExists(machine_.DriveC() + "/evil.txt"));
  }
}

TEST_F(ExtractTest, LinkEntriesAreRefused) {
  std::string elsewhere = machine_.MakeHostFolder("elsewhere");
  WriteHostFile(source_ + "/first.txt", "first");
  fs::create_directory_symlink(elsewhere, source_ + "/link");
  Make7z(PackageHost(), source_, "-snl");  // store the link as a link
  ASSERT_NE(Methods(PackageHost()).find("Path = link"), std::string::npos);

  EXPECT_EQ(Extract(PackagePath()), 1);
  EXPECT_NE(trace_.find("entry is a link"), std::string::npos) << trace_;
  EXPECT_TRUE(fs::is_empty(output_));
}

TEST_F(ExtractTest, LinkStandingInTheOutputFolderIsNeverWrittenThrough) {
  std::string elsewhere = machine_.MakeHostFolder("elsewhere");
  WriteHostFile(elsewhere + "/target.txt", "keep me");
  WriteHostFile(source_ + "/sub/file.txt", "inside");
  WriteHostFile(source_ + "/client.txt", "new client");
  Make7z(PackageHost(), source_, "");

  // A folder on the way that is a link: the archive is refused.
  fs::create_directory_symlink(elsewhere, output_ + "/sub");
  EXPECT_EQ(Extract(PackagePath()), 1);
  EXPECT_NE(trace_.find("a link in the output folder"), std::string::npos) << trace_;
  EXPECT_FALSE(qvtest::HostPathExists(elsewhere + "/file.txt"));

  // A file that is a link: the link is replaced by the file, its target stays as it was.
  fs::remove(output_ + "/sub");
  fs::create_symlink(elsewhere + "/target.txt", output_ + "/client.txt");
  EXPECT_EQ(Extract(PackagePath()), 0) << trace_;
  EXPECT_FALSE(fs::is_symlink(output_ + "/client.txt"));
  EXPECT_EQ(ReadHostFile(output_ + "/client.txt"), "new client");
  EXPECT_EQ(ReadHostFile(elsewhere + "/target.txt"), "keep me");
}

// The progress window's side: a real window on this thread, the extractor on a worker thread,
// the way the install pipeline runs them.
constexpr uint32_t kDone = platform::WM_USER + 77;
std::vector<std::pair<platform::WParam, size_t>> progressSeen;  // percentage, files already there
std::string progressFolder;

size_t FilesIn(const std::string& folder) {
  size_t n = 0;
  for (const auto& item : fs::directory_iterator(folder)) n += item.is_regular_file();
  return n;
}

platform::LResult ProgressProc(platform::WindowHandle w, uint32_t message, platform::WParam wp, platform::LParam lp) {
  if (message == WM_EXTRACT_PROGRESS) {
    EXPECT_EQ(lp, 0);
    progressSeen.emplace_back(wp, FilesIn(progressFolder));
    return 0;
  }
  if (message == kDone) {
    platform::PostQuitMessage(0);
    return 0;
  }
  return platform::DefWindowProc(w, message, wp, lp);
}

TEST_F(ExtractTest, ProgressIsSentBeforeEachEntryWithThePercentageDone) {
  setenv("QV_BACKEND", "headless", 1);
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) WriteHostFile(source_ + "/" + name, name);
  Make7z(PackageHost(), source_, "");
  static const bool registered =
      platform::RegisterWindowClass({L"ExtractProgressTest", 0, ProgressProc});
  ASSERT_TRUE(registered);
  platform::WindowHandle window =
      platform::CreateWindowEx(0, L"ExtractProgressTest", L"", 0, 0, 0, 100, 100, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  progressSeen.clear();
  progressFolder = output_;

  int result = -2;
  std::string package = PackagePath();
  std::thread worker([&] {
    result = Extract7zPackage(package.c_str(), L"C:\\out", window);
    platform::PostMessage(window, kDone, 0, 0);
  });
  platform::Message message;
  while (platform::GetMessage(message) > 0) platform::DispatchMessage(message);
  worker.join();
  platform::DestroyWindow(window);

  EXPECT_EQ(result, 0);
  std::vector<std::pair<platform::WParam, size_t>> expected = {{0, 0}, {25, 1}, {50, 2}, {75, 3}};
  EXPECT_EQ(progressSeen, expected);  // 100 is never sent
}

// A caller that extracts on the window's own thread: the progress must reach the window without
// that thread handling messages meanwhile.
TEST_F(ExtractTest, ProgressReachesAWindowOfTheExtractingThreadItself) {
  setenv("QV_BACKEND", "headless", 1);
  for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) WriteHostFile(source_ + "/" + name, name);
  Make7z(PackageHost(), source_, "");
  static const bool registered =
      platform::RegisterWindowClass({L"ExtractOwnThreadTest", 0, ProgressProc});
  ASSERT_TRUE(registered);
  platform::WindowHandle window =
      platform::CreateWindowEx(0, L"ExtractOwnThreadTest", L"", 0, 0, 0, 100, 100, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  progressSeen.clear();
  progressFolder = output_;

  int result = Extract7zPackage(PackagePath().c_str(), L"C:\\out", window);
  platform::DestroyWindow(window);

  EXPECT_EQ(result, 0);
  std::vector<std::pair<platform::WParam, size_t>> expected = {{0, 0}, {25, 1}, {50, 2}, {75, 3}};
  EXPECT_EQ(progressSeen, expected);
}

TEST_F(ExtractTest, GoneWindowDoesNotHoldTheExtractionUp) {
  setenv("QV_BACKEND", "headless", 1);
  WriteHostFile(source_ + "/a.txt", "a");
  WriteHostFile(source_ + "/b.txt", "b");
  Make7z(PackageHost(), source_, "");
  static const bool registered =
      platform::RegisterWindowClass({L"ExtractGoneTest", 0, platform::DefWindowProc});
  ASSERT_TRUE(registered);
  platform::WindowHandle window =
      platform::CreateWindowEx(0, L"ExtractGoneTest", L"", 0, 0, 0, 100, 100, nullptr, nullptr);
  platform::DestroyWindow(window);

  EXPECT_EQ(Extract7zPackage(PackagePath().c_str(), L"C:\\out", window), 0);
  EXPECT_EQ(ReadHostFile(output_ + "/b.txt"), "b");
}

}  // namespace
