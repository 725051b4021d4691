// Drives and path translation: how Windows names of the installer reach host files and back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/TempMachine.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"

namespace {

// QV_DRIVES is cleared around each test; the TempMachine member supplies the host folder behind
// C:, which DriveC returns.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QV_DRIVES"); }
  void TearDown() override { unsetenv("QV_DRIVES"); }
  qvtest::TempMachine machine;
};

TEST_F(PathsTest, WindowsNamesMapToHostFolders) {
  // Entries are separated by semicolons as letter=absolute host folder; a lowercase letter is
  // accepted and a trailing slash on the folder is dropped, as the E: case shows.
  setenv("QV_DRIVES", "D=/mnt/data;e=/srv/apps/", 1);
  const std::string c = machine.DriveC();
  struct Case {
    std::wstring windows;
    std::string host;
  } cases[] = {
      {L"C:\\", c},
      {L"C:", c},
      {L"c:\\Program Files\\App\\", c + "/Program Files/App"},
      {L"C:\\a/b\\\\c", c + "/a/b/c"},  // both separators, doubled ones collapse
      {L"C:\\users\\me\\Temp\\\\dat.ini", c + "/users/me/Temp/dat.ini"},
      {L"C:\\..\\..\\etc\\passwd", c + "/etc/passwd"},  // ".." never climbs above the root
      {L"C:\\a\\.\\b\\..\\d", c + "/a/d"},
      {L"D:\\Apps\\Cloud\\", "/mnt/data/Apps/Cloud"},
      {L"E:\\x", "/srv/apps/x"},
      {L"Z:\\tmp\\x", "/tmp/x"},
      {L"Z:\\", "/"},
      {L"\\\\?\\C:\\long", c + "/long"},
      {L"\\tmp\\rooted", "/tmp/rooted"},
      {L"relative\\name.txt", "relative/name.txt"},
      {L"C:\\云电脑\\文件", c + "/云电脑/文件"},
  };
  for (const auto& k : cases) {
    auto host = platform::ToHostPath(k.windows);
    // Every case must translate; on failure the Windows name is printed as UTF-8.
    ASSERT_TRUE(host.has_value()) << platform::ToUtf8(k.windows);
    EXPECT_EQ(*host, k.host) << platform::ToUtf8(k.windows);
  }
}

TEST_F(PathsTest, UnmappedDrivesAndNetworkNamesDoNotExist) {
  EXPECT_FALSE(platform::ToHostPath(L"Q:\\anything").has_value());
  // Unmapped letters and \\server\share names have no host path.
  EXPECT_FALSE(platform::ToHostPath(L"\\\\server\\share\\f").has_value());
  EXPECT_EQ(platform::GetDriveType(L"Q:\\"), platform::DriveType::NoRootDir);
}

// A host path is named through the drive whose folder is a whole-folder prefix of it, and anything
// no mapped drive covers falls to Z:.
TEST_F(PathsTest, HostPathsNameThroughTheClosestDrive) {
  setenv("QV_DRIVES", "D=/srv", 1);
  const std::string c = machine.DriveC();
  EXPECT_EQ(platform::ToWindowsPath(c + "/users/me/setup.exe"), L"C:\\users\\me\\setup.exe");
  EXPECT_EQ(platform::ToWindowsPath(c), L"C:\\");
  // Case is kept as the host has it: apps stays lowercase.
  EXPECT_EQ(platform::ToWindowsPath("/srv/apps/x"), L"D:\\apps\\x");
  EXPECT_EQ(platform::ToWindowsPath("/srvx/y"), L"Z:\\srvx\\y");  // a prefix of a name is no folder
  EXPECT_EQ(platform::ToWindowsPath("/usr/bin/7zz"), L"Z:\\usr\\bin\\7zz");
}

// Translating to a Windows name and back must give the same bytes, including spaces, Chinese names
// and bytes that are not valid UTF-8.
TEST_F(PathsTest, TranslationRoundTripsWithChineseAndOddBytes) {
  const std::string hostNames[] = {machine.DriveC() + "/云电脑/安装程序.exe",
                                   "/tmp/name with spaces/x",
                                   std::string("/tmp/raw\xff\xfe", 11)};
  for (const auto& host : hostNames) {
    auto back = platform::ToHostPath(platform::ToWindowsPath(host));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, host);
  }
}

// C: and mapped letters are Fixed while Z: is Remote; free space is found only for mapped drives,
// and Drives lists the letters in alphabetical order.
TEST_F(PathsTest, DriveTypesAndFreeSpace) {
  setenv("QV_DRIVES", "D=/tmp", 1);
  EXPECT_EQ(platform::GetDriveType(L"C:\\"), platform::DriveType::Fixed);
  EXPECT_EQ(platform::GetDriveType(L"d:\\"), platform::DriveType::Fixed);
  EXPECT_EQ(platform::GetDriveType(L"Z:\\"), platform::DriveType::Remote);
  uint64_t freeBytes = 0, total = 0;
  ASSERT_TRUE(platform::GetDiskFreeSpace(L"C:\\", freeBytes, total));
  EXPECT_GT(total, 0u);
  EXPECT_LE(freeBytes, total);
  EXPECT_FALSE(platform::GetDiskFreeSpace(L"Q:\\", freeBytes, total));
  auto drives = platform::Drives();
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[0].letter, L'C');
  EXPECT_EQ(drives[1].letter, L'D');
  EXPECT_EQ(drives[2].letter, L'Z');
}

TEST_F(PathsTest, MalformedDriveListIsIgnoredEntryByEntry) {
  // Trace: garbage and the empty entry are skipped, D=relative is rejected for a relative folder,
  // C= and Z= are ignored, E=/srv is kept and E=/opt dropped, leaving C, E and Z.
  setenv("QV_DRIVES", "garbage;;D=relative;C=/tmp;Z=/tmp;E=/srv;E=/opt", 1);
  auto drives = platform::Drives();
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives[1].letter, L'E');
  EXPECT_EQ(drives[1].hostRoot, "/srv");  // the first definition of a letter wins
  EXPECT_EQ(drives[0].hostRoot, machine.DriveC());  // C: and Z: cannot be moved
}

TEST_F(PathsTest, TempFolderEndsWithBackslashAndExists) {
  std::wstring temp = platform::GetTempPath();
  // The temp path is built from UserName under the C: profile and ends with a backslash, and its
  // host folder already exists.
  EXPECT_EQ(temp, L"C:\\users\\" + platform::UserName() + L"\\Temp\\");
  auto host = platform::ToHostPath(temp);
  ASSERT_TRUE(host.has_value());
  EXPECT_TRUE(qvtest::HostPathExists(*host));
}

TEST_F(PathsTest, SpecialFoldersOfTheUser) {
  std::wstring desktop, programs;
  ASSERT_TRUE(platform::GetSpecialFolderPath(platform::SpecialFolder::Desktop, desktop, false));
  ASSERT_TRUE(platform::GetSpecialFolderPath(platform::SpecialFolder::Programs, programs, true));
  // Unlike GetTempPath, these paths carry no trailing backslash.
  EXPECT_EQ(desktop, L"C:\\users\\" + platform::UserName() + L"\\Desktop");
  EXPECT_EQ(programs, L"C:\\users\\" + platform::UserName() + L"\\Start Menu\\Programs");
  // A user's profile has both from the start, whether asked to create them or not.
  EXPECT_TRUE(qvtest::HostPathExists(*platform::ToHostPath(desktop)));
  EXPECT_TRUE(qvtest::HostPathExists(*platform::ToHostPath(programs)));
}

TEST_F(PathsTest, ModuleFileNameNamesTheRunningExecutable) {
  std::wstring own = platform::GetModuleFileName();
  // Without an override the module name is the test binary's host path, which lies outside C: and
  // is named through Z:.
  EXPECT_EQ(own.rfind(L"Z:\\", 0), 0u);
  EXPECT_NE(own.find(L"paths_test"), std::wstring::npos);
  // SetModuleHostPath overrides the host path, which is then translated like any other, here
  // through C:.
  platform::testing::SetModuleHostPath(machine.DriveC() + "/x/setup.exe");
  EXPECT_EQ(platform::GetModuleFileName(), L"C:\\x\\setup.exe");
  platform::testing::SetModuleHostPath("");
}

}  // namespace
