// Files and folders through Windows names: the operations the installer builds on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "common/TempMachine.h"
#include "platform/system/Error.h"
#include "platform/system/File.h"
#include "platform/system/Machine.h"
#include "platform/system/Text.h"

namespace {

using namespace platform;

class FilesTest : public ::testing::Test {
 protected:
  qvtest::TempMachine machine;
  // Turns a C:-relative path written with forward slashes into its host path, e.g.
  // Host("work/a.bin") is DriveC() + "/work/a.bin".
  std::string Host(const std::string& rel) { return machine.DriveC() + "/" + rel; }
};

TEST_F(FilesTest, CreateWriteReadAndSize) {
  ASSERT_TRUE(CreateFolder(L"C:\\work"));
  // OPEN_ALWAYS creates the missing file. A newly created file must leave the last error at 0; the
  // dispositions test shows that reopening an existing file leaves ERROR_ALREADY_EXISTS.
  File file = File::Open(L"C:\\work\\a.bin", GENERIC_READ | GENERIC_WRITE, 0, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(file);
  EXPECT_EQ(GetLastError(), 0u);
  uint32_t n = 0;
  ASSERT_TRUE(file.Write("hello", 5, &n));
  EXPECT_EQ(n, 5u);
  uint64_t size = 0;
  ASSERT_TRUE(file.GetSize(size));
  EXPECT_EQ(size, 5u);
  // Seeks to offset 1 with method 0. The 16-byte read then stops at end of file and still
  // succeeds, with n = 4 and the bytes "ello".
  ASSERT_TRUE(file.Seek(1, 0));
  char buffer[16] = {};
  ASSERT_TRUE(file.Read(buffer, sizeof buffer, &n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buffer, n), "ello");
  // The host copy is read only after Close, and it holds all five written bytes whatever the seek
  // position.
  file.Close();
  EXPECT_EQ(qvtest::ReadHostFile(Host("work/a.bin")), "hello");
}

TEST_F(FilesTest, DispositionsBehaveLikeCreateFile) {
  qvtest::WriteHostFile(Host("d/existing"), "old");
  // The rows run in order and share files. The first CREATE_NEW row makes fresh3 empty, so the
  // second CREATE_NEW on it fails with ERROR_FILE_EXISTS and the file stays empty. contentAfter is
  // the host content once the handle is closed, so CREATE_ALWAYS on "old" leaves "".
  struct Case {
    const wchar_t* path;
    uint32_t disposition;
    bool opens;
    uint32_t lastError;
    const char* contentAfter;  // nullptr: file must not exist
  } cases[] = {
      {L"C:\\d\\existing", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS, "old"},
      {L"C:\\d\\existing", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {L"C:\\d\\fresh1", OPEN_ALWAYS, true, 0, ""},
      {L"C:\\d\\fresh2", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, nullptr},
      {L"C:\\d\\fresh3", CREATE_NEW, true, 0, ""},
      {L"C:\\d\\fresh3", CREATE_NEW, false, ERROR_FILE_EXISTS, ""},
      {L"C:\\missing\\f", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, nullptr},
      {L"Q:\\f", CREATE_ALWAYS, false, ERROR_PATH_NOT_FOUND, nullptr},
      {L"C:\\d", OPEN_EXISTING, false, ERROR_ACCESS_DENIED, nullptr},  // a folder is no file
  };
  for (const auto& k : cases) {
    // Seeding a value shows that every Open sets the last error itself. A successful open of a new
    // file must report 0, not the seeded 12345.
    SetLastError(12345);
    File f = File::Open(k.path, GENERIC_READ | GENERIC_WRITE, 0, k.disposition, FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(f.IsValid(), k.opens) << ToUtf8(k.path);
    EXPECT_EQ(GetLastError(), k.lastError) << ToUtf8(k.path);
    // Close runs whether or not the open succeeded, so each row has released its handle before the
    // host content is read.
    f.Close();
    if (k.contentAfter) {
      // ToHostPath gives a dereferenceable result. It is dereferenced only for rows with
      // contentAfter, and all of those are on the mapped C: drive.
      EXPECT_EQ(qvtest::ReadHostFile(*ToHostPath(k.path)), k.contentAfter);
    }
  }
}

// Host symlinks show as FILE_ATTRIBUTE_REPARSE_POINT, plus FILE_ATTRIBUTE_DIRECTORY when the
// target is a folder. A plain file shows exactly FILE_ATTRIBUTE_NORMAL.
TEST_F(FilesTest, AttributesOfFilesFoldersLinksAndReadOnly) {
  qvtest::WriteHostFile(Host("attr/file.txt"), "x");
  // dirlink points back at its own parent folder attr; filelink points at file.txt.
  ASSERT_EQ(symlink(Host("attr").c_str(), Host("attr/dirlink").c_str()), 0);
  ASSERT_EQ(symlink(Host("attr/file.txt").c_str(), Host("attr/filelink").c_str()), 0);
  EXPECT_EQ(GetFileAttributes(L"C:\\attr\\file.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributes(L"C:\\attr"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(L"C:\\attr\\dirlink"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributes(L"C:\\attr\\filelink"), FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributes(L"C:\\attr\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  ASSERT_TRUE(SetFileAttributes(L"C:\\attr\\file.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributes(L"C:\\attr\\file.txt"), FILE_ATTRIBUTE_READONLY);
  if (geteuid() != 0) {  // root writes through any permission
    // The READONLY attribute must make a write open fail, which shows it reaches the host
    // permissions.
    EXPECT_FALSE(File::Open(L"C:\\attr\\file.txt", GENERIC_WRITE, 0, OPEN_EXISTING, 0));
  }
  ASSERT_TRUE(SetFileAttributes(L"C:\\attr\\file.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributes(L"C:\\attr\\file.txt"), FILE_ATTRIBUTE_NORMAL);
  // Setting attributes on a missing path fails instead of creating anything.
  EXPECT_FALSE(SetFileAttributes(L"C:\\attr\\none", FILE_ATTRIBUTE_NORMAL));
}

// The extension decides nothing: folder.ini is a folder. The last check uses the narrow
// string_view overload with the same Windows path.
TEST_F(FilesTest, RegularFileAndFolderTests) {
  qvtest::WriteHostFile(Host("t/dat.ini"), "x");
  // Host folders are named relative to the machine, so drive_c/t/folder.ini is C:\t\folder.ini.
  machine.MakeHostFolder("drive_c/t/folder.ini");
  EXPECT_TRUE(IsRegularFile(L"C:\\t\\dat.ini"));
  EXPECT_FALSE(IsRegularFile(L"C:\\t\\folder.ini"));
  EXPECT_TRUE(IsFolder(L"C:\\t\\folder.ini"));
  EXPECT_FALSE(IsRegularFile(L"C:\\t\\missing"));
  EXPECT_TRUE(PathExists(L"C:\\t"));
  EXPECT_TRUE(IsRegularFile(std::string_view("C:\\t\\dat.ini")));
}

// Creating a file sets the owner execute bit when the name ends in .exe in any case, or in .bat. A
// bare "exe" name or ".exe.txt" does not get it. SetFileExecutable marks any other regular file,
// and fails for missing paths and for folders.
TEST_F(FilesTest, ProgramsAreRunnableByNameOrWhenMarked) {
  struct Case {
    const wchar_t* path;
    bool runnable;
  } cases[] = {{L"C:\\qvClient.exe", true}, {L"C:\\SETUP.EXE", true}, {L"C:\\run.bat", true},
               {L"C:\\dat.ini", false}, {L"C:\\exe", false}, {L"C:\\a.exe.txt", false}};
  for (const auto& k : cases) {
    File f = File::Open(k.path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(f) << ToUtf8(k.path);
    struct stat st{};
    // stat runs while f is still open, so the bit is given at creation, not on close.
    ASSERT_EQ(stat(ToHostPath(k.path)->c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IXUSR) != 0, k.runnable) << ToUtf8(k.path);
  }
  ASSERT_TRUE(SetFileExecutable(L"C:\\dat.ini"));
  struct stat st{};
  ASSERT_EQ(stat(ToHostPath(L"C:\\dat.ini")->c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(SetFileExecutable(L"C:\\missing"));
  machine.MakeHostFolder("drive_c/folder");
  EXPECT_FALSE(SetFileExecutable(L"C:\\folder"));
}

TEST_F(FilesTest, NarrowFormsTakeAnsiPaths) {
  std::string gbkPath;
  // Narrow overloads take paths in the ANSI code page. The path is converted to those bytes first,
  // and the host file then carries the original Chinese name.
  ASSERT_TRUE(WideToMultiByte(CP_ACP, L"C:\\云电脑.txt", gbkPath));
  FILE* f = OpenStream(std::string_view(gbkPath), "wb");
  ASSERT_NE(f, nullptr);
  fputs("gbk", f);
  fclose(f);
  EXPECT_EQ(qvtest::ReadHostFile(Host("云电脑.txt")), "gbk");
  EXPECT_TRUE(DeleteFile(std::string_view(gbkPath)));
  EXPECT_FALSE(qvtest::HostPathExists(Host("云电脑.txt")));
  // A lone lead byte is no GBK text: the path cannot be named.
  EXPECT_EQ(OpenStream(std::string_view("C:\\bad\x81"), "wb"), nullptr);
  // A path that cannot be decoded fails with ERROR_NO_UNICODE_TRANSLATION rather than a not-found
  // error.
  EXPECT_EQ(GetFileAttributes(std::string_view("C:\\bad\x81")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

// OpenStream refuses folders for reading and for writing. Each failure sets both errno and the
// Windows last error.
TEST_F(FilesTest, StreamsNeverOpenFolders) {
  machine.MakeHostFolder("drive_c/f");
  EXPECT_EQ(OpenStream(std::wstring_view(L"C:\\f"), "rb"), nullptr);
  EXPECT_EQ(OpenStream(std::wstring_view(L"C:\\f"), "wb+"), nullptr);
  // A missing parent folder gives ENOENT and ERROR_PATH_NOT_FOUND. A missing file in an existing
  // folder gives ERROR_FILE_NOT_FOUND instead.
  EXPECT_EQ(OpenStream(std::wstring_view(L"C:\\nofolder\\x"), "wb+"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(OpenStream(std::wstring_view(L"C:\\f\\missing"), "rb"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, DeleteAndRemoveNeverFollowLinks) {
  qvtest::WriteHostFile(Host("keep/precious.txt"), "keep me");
  machine.MakeHostFolder("drive_c/tree");
  ASSERT_EQ(symlink(Host("keep").c_str(), Host("tree/link").c_str()), 0);
  EXPECT_FALSE(DeleteFile(L"C:\\keep"));  // folders are not files
  // Removing a link to a folder removes only the link. The checks below show the target folder and
  // its file survive.
  EXPECT_TRUE(RemoveFolder(L"C:\\tree\\link"));
  EXPECT_FALSE(qvtest::HostPathExists(Host("tree/link")));
  EXPECT_EQ(qvtest::ReadHostFile(Host("keep/precious.txt")), "keep me");
  EXPECT_FALSE(RemoveFolder(L"C:\\keep"));  // not empty
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // tree is empty once its link is gone, so removing it succeeds.
  EXPECT_TRUE(RemoveFolder(L"C:\\tree"));
}

// CreateFolder makes one level only. A missing parent gives ERROR_PATH_NOT_FOUND, and an existing
// folder gives ERROR_ALREADY_EXISTS.
TEST_F(FilesTest, CreateFolderIsOneLevel) {
  EXPECT_FALSE(CreateFolder(L"C:\\a\\b"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(CreateFolder(L"C:\\a"));
  EXPECT_FALSE(CreateFolder(L"C:\\a"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // A trailing backslash is accepted once the parent C:\a exists.
  EXPECT_TRUE(CreateFolder(L"C:\\a\\b\\"));
}

TEST_F(FilesTest, CreateFoldersMakesEveryMissingLevelOrSaysWhyNot) {
  qvtest::WriteHostFile(Host("file"), "a file, not a folder");
  struct Case {
    const wchar_t* path;
    bool made;
    uint32_t error;  // when not made
  } cases[] = {
      {L"C:\\a\\b\\c\\", true, 0},
      {L"C:\\a\\b\\c", true, 0},  // there already
      {L"C:/mixed\\separators//twice", true, 0},
      {L"C:\\", true, 0},
      {L"C:\\file", false, ERROR_ALREADY_EXISTS},  // a file holds the name
      {L"C:\\file\\sub", false, ERROR_PATH_NOT_FOUND},  // a file stands in the way
      {L"Q:\\unmapped", false, ERROR_PATH_NOT_FOUND},
  };
  // The rows run in order, so the second row finds C:\a\b\c already made by the first and must
  // still succeed. Forward, backslash and doubled separators are all accepted, and the drive root
  // counts as made.
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.path));
    EXPECT_EQ(CreateFolders(c.path), c.made);
    if (c.made) EXPECT_TRUE(IsFolder(c.path));
    else EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_TRUE(std::filesystem::is_directory(Host("mixed/separators/twice")));
  // Failing on C:\file and C:\file\sub leaves the blocking file's content untouched.
  EXPECT_EQ(qvtest::ReadHostFile(Host("file")), "a file, not a folder");
}

// ListFolder lists one level and no dot entries: sub appears as a folder, but its two.txt does
// not. The order is not fixed, so the entries are sorted by name first. A regular file or a
// missing path gives no value.
TEST_F(FilesTest, ListFolderGivesNamesAndAttributes) {
  qvtest::WriteHostFile(Host("list/one.txt"), "1");
  qvtest::WriteHostFile(Host("list/sub/two.txt"), "2");
  auto entries = ListFolder(L"C:\\list");
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
  EXPECT_EQ((*entries)[0].name, L"one.txt");
  EXPECT_EQ((*entries)[0].attributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ((*entries)[1].name, L"sub");
  EXPECT_EQ((*entries)[1].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(ListFolder(L"C:\\list\\one.txt").has_value());
  EXPECT_FALSE(ListFolder(L"C:\\nothing").has_value());
}

TEST_F(FilesTest, FlushReportsWhyItFailed) {
  File closed;
  // A default-constructed File holds no handle, so Flush fails with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(closed.Flush());
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  File file = File::Open(L"C:\\flushed.bin", GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(file);
  uint32_t n = 0;
  ASSERT_TRUE(file.Write("data", 4, &n));
  EXPECT_TRUE(file.Flush());

  // The host's full device: writes fail for want of space, and it is a device that cannot be
  // synchronised at all. Both failures say so; neither is a bad handle.
  File full = File::Open(L"Z:\\dev\\full", GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  // The open itself must succeed; only Write and Flush fail on this device.
  ASSERT_TRUE(full);
  EXPECT_FALSE(full.Write("x", 1, &n));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_FALSE(full.Flush());
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// OPEN_ALWAYS keeps the old bytes and Write overwrites only the first three. Without SetEndOfFile
// at position 3, the host would read "newuch longer old content". Write also accepts nullptr for
// the count.
TEST_F(FilesTest, SetEndOfFileDropsAnOldTail) {
  qvtest::WriteHostFile(Host("t/old.bin"), "a much longer old content");
  File f = File::Open(L"C:\\t\\old.bin", GENERIC_WRITE, 0, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f.Write("new", 3, nullptr));
  ASSERT_TRUE(f.SetEndOfFile());
  f.Close();
  EXPECT_EQ(qvtest::ReadHostFile(Host("t/old.bin")), "new");
}

// The arguments are the source, then the target it replaces. A folder target and a missing source
// are both refused, and the target keeps its content. On success the target holds the source bytes
// and the source name is gone.
TEST_F(FilesTest, ReplaceFileWithSwapsInOneStep) {
  qvtest::WriteHostFile(Host("r/partial"), "new");
  qvtest::WriteHostFile(Host("r/target"), "old");
  machine.MakeHostFolder("drive_c/r/folder");
  EXPECT_FALSE(ReplaceFileWith(L"C:\\r\\partial", L"C:\\r\\folder"));
  EXPECT_FALSE(ReplaceFileWith(L"C:\\r\\missing", L"C:\\r\\target"));
  EXPECT_EQ(qvtest::ReadHostFile(Host("r/target")), "old");  // a failed move loses nothing
  ASSERT_TRUE(ReplaceFileWith(L"C:\\r\\partial", L"C:\\r\\target"));
  EXPECT_EQ(qvtest::ReadHostFile(Host("r/target")), "new");
  EXPECT_FALSE(qvtest::HostPathExists(Host("r/partial")));
}

// MoveFile never overwrites: an existing destination fails with ERROR_ALREADY_EXISTS. A free name
// takes the file and its content.
TEST_F(FilesTest, MoveRefusesToReplace) {
  qvtest::WriteHostFile(Host("m/a"), "a");
  qvtest::WriteHostFile(Host("m/b"), "b");
  EXPECT_FALSE(MoveFile(L"C:\\m\\a", L"C:\\m\\b"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFile(L"C:\\m\\a", L"C:\\m\\c"));
  EXPECT_EQ(qvtest::ReadHostFile(Host("m/c")), "a");
}

}  // namespace
