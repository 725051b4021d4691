// Package extraction over what already stands in the installation folder, and over packages
// that fail part way: an existing file is replaced and never written into (a hard link to a
// file outside the folder leaves that file alone), and a failed run takes back the empty
// folders it made. Real 7z archives made with Debian's 7zz at test time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "PackageKit.h"
#include "common/TempMachine.h"
#include "engine/Extract7zPackage.h"

namespace fs = std::filesystem;
using qvtest::ReadHostFile;
using qvtest::WriteHostFile;

namespace {

class ExtractReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = machine_.MakeHostFolder("source");
    output_ = machine_.MakeHostFolder("drive_c/out");
    machine_.MakeHostFolder("drive_c/pkg");
  }

  // Archives everything in the source folder into C:\pkg\package.7z.
  void MakePackage() { qvtest::Make7z(machine_.DriveC() + "/pkg/package.7z", source_, ""); }

  int Extract(const std::wstring& folder = L"C:\\out") {
    ::testing::internal::CaptureStdout();
    int result = Extract7zPackage("C:\\pkg\\package.7z", folder.c_str(), nullptr);
    trace_ = ::testing::internal::GetCapturedStdout();
    return result;
  }

  // Every path below a host folder, links not followed.
  static std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      paths.insert(fs::relative(entry.path(), root).string());
    return paths;
  }

  qvtest::TempMachine machine_;
  std::string source_;
  std::string output_;
  std::string trace_;
};

// A hard link in the installation folder shares its file with a place outside it: writing the
// new content into it would change that outside file (and clearing its read-only bit would
// too). The link is replaced instead; the outside file keeps its content and mode.
TEST_F(ExtractReplace, AHardLinkInTheFolderIsReplacedNotWrittenThrough) {
  WriteHostFile(source_ + "/config.ini", "[Client]\nname=new\n");
  WriteHostFile(source_ + "/bin/client.dat", "new data");
  MakePackage();

  const std::string outside = machine_.Folder() + "/outside.txt";
  const std::string outsideData = machine_.Folder() + "/outside-data.txt";
  WriteHostFile(outside, "kept outside");
  WriteHostFile(outsideData, "data kept outside");
  ASSERT_EQ(chmod(outside.c_str(), 0444), 0);
  ASSERT_EQ(link(outside.c_str(), (output_ + "/config.ini").c_str()), 0);
  fs::create_directories(output_ + "/bin");
  ASSERT_EQ(link(outsideData.c_str(), (output_ + "/bin/client.dat").c_str()), 0);

  ASSERT_EQ(Extract(), 0) << trace_;

  EXPECT_EQ(ReadHostFile(output_ + "/config.ini"), "[Client]\nname=new\n");
  EXPECT_EQ(ReadHostFile(output_ + "/bin/client.dat"), "new data");
  EXPECT_EQ(ReadHostFile(outside), "kept outside");
  EXPECT_EQ(ReadHostFile(outsideData), "data kept outside");
  struct stat info {};
  ASSERT_EQ(stat(outside.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_EQ(info.st_nlink, 1u) << "the folder's link was replaced by a file of its own";
  EXPECT_EQ(Tree(output_), (std::set<std::string>{"config.ini", "bin", "bin/client.dat"}))
      << "no new file is left beside the ones it replaced";
}

// A read-only file is replaced by the new one, which takes the mode the package gives it.
TEST_F(ExtractReplace, AReadOnlyFileIsReplaced) {
  WriteHostFile(source_ + "/readme.txt", "new text");
  MakePackage();
  WriteHostFile(output_ + "/readme.txt", "old text");
  ASSERT_EQ(chmod((output_ + "/readme.txt").c_str(), 0444), 0);

  ASSERT_EQ(Extract(), 0) << trace_;
  EXPECT_EQ(ReadHostFile(output_ + "/readme.txt"), "new text");
  EXPECT_EQ(access((output_ + "/readme.txt").c_str(), W_OK), 0);
}

// A path deeper than the system allows fails the run; the folders the run made on the way go
// again, while the folders that were there before it stay.
TEST_F(ExtractReplace, AFailedRunRemovesTheEmptyFoldersItMadeAndOnlyThose) {
  // 40 levels of 50 characters below "keep": fine in the source, too deep below the long
  // output folder (together more than the system's 4096 bytes).
  std::string deep = "keep";
  for (int i = 0; i < 40; ++i) deep += "/" + std::string(49, 'a' + i % 26) + "x";
  fs::create_directories(source_ + "/" + deep);
  WriteHostFile(source_ + "/" + deep + "/file.txt", "deep");
  WriteHostFile(source_ + "/keep/near.txt", "near");
  MakePackage();

  std::string longOutput = "drive_c/out";
  std::wstring windowsOutput = L"C:\\out";
  for (int i = 0; i < 24; ++i) {
    std::string part(99, 'o');
    part += std::to_string(i % 10);
    longOutput += "/" + part;
    windowsOutput += L"\\" + std::wstring(part.begin(), part.end());
  }
  const std::string host = machine_.MakeHostFolder(longOutput);
  fs::create_directories(host + "/keep/old");  // there before the run
  const std::set<std::string> before = Tree(host);

  EXPECT_EQ(Extract(windowsOutput), 1) << trace_;
  std::set<std::string> after = Tree(host);
  after.erase("keep/near.txt");  // a complete file of the run may stay, with its folder
  EXPECT_EQ(after, before);
}

}  // namespace
