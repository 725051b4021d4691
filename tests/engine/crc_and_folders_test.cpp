// The pipeline's file helpers: package CRC-32, installation folder creation, leftover removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "common/TempMachine.h"
#include "engine/CrcAndFolders.h"

namespace fs = std::filesystem;
using qvtest::HostPathExists;
using qvtest::ReadHostFile;
using qvtest::WriteHostFile;

namespace {

// The CRC-32 as the installer has always computed it: a 256-entry table built from the
// reflected polynomial, byte by byte.
uint32_t TableCrc32(const std::string& bytes) {
  // Each entry is one byte value run through eight shift-and-xor rounds with the reflected
  // polynomial 0xEDB88320; table[0] stays 0.
  uint32_t table[256];
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  // Starting from all ones and inverting at the end is why the empty input gives 0 (0xFFFFFFFF ^
  // 0xFFFFFFFF) and "123456789" gives 0xCBF43926, the values the cases below expect.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

class CrcAndFoldersTest : public ::testing::Test {
 protected:
  qvtest::TempMachine machine_;
  std::string c_ = machine_.DriveC();
};

TEST_F(CrcAndFoldersTest, Crc32MatchesTheTableDrivenChecksum) {
  // A fixed seed gives the same bytes each run, and the expected CRC of the large case comes from
  // TableCrc32, so FileCrc32 is checked against an independent implementation.
  std::mt19937 random(5);
  std::string large(3 * 1024 * 1024 + 4097, '\0');  // several read blocks and a ragged end
  for (char& c : large) c = static_cast<char>(random());
  struct Case {
    const char* name;
    std::string bytes;
    uint32_t expected;
  } cases[] = {
      {"empty", "", 0},
      {"check", "123456789", 0xCBF43926u},
      {"large", large, TableCrc32(large)},
  };
  for (const auto& c : cases) {
    WriteHostFile(c_ + "/" + c.name, c.bytes);
    std::wstring path = L"C:\\" + std::wstring(c.name, c.name + std::char_traits<char>::length(c.name));
    EXPECT_EQ(FileCrc32(path), std::optional<uint32_t>(c.expected)) << c.name;
  }
}

TEST_F(CrcAndFoldersTest, Crc32OfAFileThatCannotBeReadIsMissing) {
  EXPECT_EQ(FileCrc32(L"C:\\missing"), std::nullopt);
  fs::create_directory(c_ + "/folder");
  // A folder exists but cannot be read as a file, so it also gives nullopt.
  EXPECT_EQ(FileCrc32(L"C:\\folder"), std::nullopt);
}

TEST_F(CrcAndFoldersTest, FolderChainCreatesEveryMissingLevel) {
  EXPECT_TRUE(CreateFolderChain(L"C:\\Program Files\\Vivi\\Client\\"));
  EXPECT_TRUE(fs::is_directory(c_ + "/Program Files/Vivi/Client"));
  // A chain that already exists still succeeds, with or without a trailing separator.
  EXPECT_TRUE(CreateFolderChain(L"C:\\Program Files\\Vivi\\Client"));  // all there: nothing to do
  EXPECT_TRUE(CreateFolderChain(L"C:\\"));
  EXPECT_TRUE(CreateFolderChain(L"C:/mixed/separators"));
  EXPECT_TRUE(fs::is_directory(c_ + "/mixed/separators"));
}

TEST_F(CrcAndFoldersTest, FolderChainFailsWhenAFileStandsInTheWay) {
  WriteHostFile(c_ + "/apps", "a file, not a folder");
  // The file at C:\apps blocks the chain, and the read below shows the file is left unchanged; Q:
  // has no host mapping, so creation fails there as well.
  EXPECT_FALSE(CreateFolderChain(L"C:\\apps\\client\\"));
  EXPECT_EQ(ReadHostFile(c_ + "/apps"), "a file, not a folder");
  EXPECT_FALSE(CreateFolderChain(L"Q:\\unmapped\\drive\\"));
}

TEST_F(CrcAndFoldersTest, RemoveTreeRemovesNestedContent) {
  WriteHostFile(c_ + "/app/tmpClient/a/b/c.txt", "c");
  WriteHostFile(c_ + "/app/tmpClient/top.bin", "t");
  fs::create_directories(c_ + "/app/tmpClient/empty");
  WriteHostFile(c_ + "/app/keep.txt", "k");

  // The path ends in mixed separators, two backslashes then a slash; keep.txt checks that only
  // tmpClient went.
  EXPECT_TRUE(RemoveTree(L"C:\\app\\tmpClient\\\\/"));  // trailing separators are stripped
  EXPECT_FALSE(HostPathExists(c_ + "/app/tmpClient"));
  EXPECT_EQ(ReadHostFile(c_ + "/app/keep.txt"), "k");
}

TEST_F(CrcAndFoldersTest, RemoveTreeLeavesMissingPathsEmptyPathsAndPlainFilesAlone) {
  WriteHostFile(c_ + "/app/tmpClient", "a downloaded package");
  // A plain file at the path is left in place and the call still reports success, as it does for a
  // missing path and an empty one.
  EXPECT_TRUE(RemoveTree(L"C:\\app\\tmpClient"));
  EXPECT_EQ(ReadHostFile(c_ + "/app/tmpClient"), "a downloaded package");
  EXPECT_TRUE(RemoveTree(L"C:\\app\\nothing"));
  EXPECT_TRUE(RemoveTree(L""));
  EXPECT_TRUE(HostPathExists(c_ + "/app"));
}

TEST_F(CrcAndFoldersTest, RemoveTreeRemovesLinksAndNeverWhatTheyPointAt) {
  WriteHostFile(c_ + "/precious/data.txt", "precious");
  WriteHostFile(c_ + "/precious/sub/more.txt", "more");
  WriteHostFile(c_ + "/single.txt", "single");
  // A leftover holding links to a folder and a file elsewhere...
  fs::create_directories(c_ + "/app/tmpClient/inner");
  // The links must be unlinked, not followed; the reads at the end show the precious folder and
  // single.txt survive.
  fs::create_directory_symlink(c_ + "/precious", c_ + "/app/tmpClient/inner/folderLink");
  fs::create_symlink(c_ + "/single.txt", c_ + "/app/tmpClient/fileLink");
  EXPECT_TRUE(RemoveTree(L"C:\\app\\tmpClient"));
  EXPECT_FALSE(HostPathExists(c_ + "/app/tmpClient"));

  // ... and a leftover that is itself a link to a folder.
  fs::create_directory_symlink(c_ + "/precious", c_ + "/app/tmpClient");
  // Here tmpClient is itself a link to a folder; only the link goes, not the folder it points at.
  EXPECT_TRUE(RemoveTree(L"C:\\app\\tmpClient\\"));
  EXPECT_FALSE(HostPathExists(c_ + "/app/tmpClient"));

  EXPECT_EQ(ReadHostFile(c_ + "/precious/data.txt"), "precious");
  EXPECT_EQ(ReadHostFile(c_ + "/precious/sub/more.txt"), "more");
  EXPECT_EQ(ReadHostFile(c_ + "/single.txt"), "single");
}

}  // namespace
