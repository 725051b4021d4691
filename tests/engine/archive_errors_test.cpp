// What extraction says about each way a package can be damaged, found with real archives made by
// 7zz and then damaged as a download or a disk damages them: the extractor fails (result 1), names
// the kind of damage with the decoder's error number at the end of its trace, and leaves nothing
// in the output folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "PackageKit.h"
#include "common/TempMachine.h"
#include "engine/Extract7zPackage.h"

namespace {

namespace fs = std::filesystem;
using qvtest::Make7z;
using qvtest::ReadHostFile;
using qvtest::WriteHostFile;

std::string Noise(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// The bytes of the first occurrence of `marker` changed, `offset` bytes after its start.
std::string FlipAfter(std::string bytes, const std::string& marker, size_t offset) {
  size_t at = bytes.find(marker);
  if (at == std::string::npos || at + offset >= bytes.size()) return {};
  bytes[at + offset] ^= 0x20;
  return bytes;
}

class ArchiveErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = machine_.MakeHostFolder("source");
    output_ = machine_.MakeHostFolder("drive_c/out");
    machine_.MakeHostFolder("drive_c/pkg");
    WriteHostFile(source_ + "/client.bin", "CLIENT-" + Noise(200 * 1024, 1));
    WriteHostFile(source_ + "/readme.txt", "a readme\n");
  }

  // The test's package made with the given 7zz switches.
  std::string Package(const std::string& switches) {
    const std::string made = machine_.Folder() + "/made-" + std::to_string(made_++) + ".7z";
    Make7z(made, source_, switches);
    return ReadHostFile(made);
  }

  // Extracts the bytes as C:\pkg\package.7z into C:\out; the result and the trace's last line.
  std::pair<int, std::string> Extract(const std::string& bytes) {
    WriteHostFile(machine_.DriveC() + "/pkg/package.7z", bytes);
    ::testing::internal::CaptureStdout();
    int result = Extract7zPackage("C:\\pkg\\package.7z", L"C:\\out", nullptr);
    std::string trace = ::testing::internal::GetCapturedStdout();
    while (!trace.empty() && trace.back() == '\n') trace.pop_back();
    return {result, trace.substr(trace.rfind('\n') + 1)};
  }

  qvtest::TempMachine machine_;
  std::string source_, output_;
  int made_ = 0;
};

TEST_F(ArchiveErrorsTest, EachKindOfDamageIsNamedByItsNumberAndNothingIsLeft) {
  const std::string stored = Package("-m0=Copy");
  const std::string packed = Package("-m0=LZMA2");
  struct Case {
    const char* damage;
    std::string bytes;
    const char* lastLine;
  } cases[] = {
      // The data no longer matches the CRC stored for it.
      {"a byte of stored data changed", FlipAfter(stored, "CLIENT-", 5000), "ERROR: CRC error"},
      {"a byte of packed data changed", FlipAfter(packed, packed.substr(200, 16), 0), "ERROR: CRC error"},
      // The archive's own structure is damaged or missing: a damaged archive.
      {"cut short: the header at the end is missing", packed.substr(0, packed.size() / 2), "ERROR #16"},
      {"its last byte missing", packed.substr(0, packed.size() - 1), "ERROR #16"},
      {"cut to its first bytes", packed.substr(0, 20), "ERROR #16"},
      {"a byte of the start header changed", FlipAfter(packed, packed.substr(0, 16), 14), "ERROR #16"},
      {"a byte of the header at the end changed", FlipAfter(packed, packed.substr(packed.size() - 24, 8), 4),
       "ERROR #16"},
      // Not a 7z archive: what a wrong address or a proxy's error page delivers.
      {"the signature overwritten", "7z? no: " + packed.substr(8), "ERROR #17"},
      {"a page instead of a package", "<html>404 Not Found</html>", "ERROR #17"},
      {"empty", "", "ERROR #17"},
      // Made with what the decoder does not have.
      {"a coder the decoder lacks", Package("-m0=Deflate64"), "ERROR: decoder doesn't support this archive"},
      {"data enciphered with a password", Package("-m0=LZMA2 -pSecret"),
       "ERROR: decoder doesn't support this archive"},
      {"data and names enciphered with a password", Package("-m0=LZMA2 -pSecret -mhe=on"),
       "ERROR: decoder doesn't support this archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    ASSERT_TRUE(!c.bytes.empty() || std::string(c.damage) == "empty");
    auto [result, lastLine] = Extract(c.bytes);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(lastLine, c.lastLine);
    EXPECT_TRUE(fs::is_empty(output_)) << "something was left in the output folder";
  }
}

}  // namespace
