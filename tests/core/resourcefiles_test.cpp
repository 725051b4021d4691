// Embedded files written to disk: byte for byte, replacing what was there, and skipped quietly
// when a resource is missing or the folder cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/TempMachine.h"
#include "core/ResourceFiles.h"
#include "platform/system/Machine.h"
#include "platform/system/Resource.h"
#include "platform/system/Text.h"

namespace {

// Copies a resource into a string; a missing resource gives an empty string.
std::string ResourceBytes(const char* type, int id) {
  const platform::ResourceEntry* r = platform::FindResource(type, id);
  if (!r) return {};
  return std::string(static_cast<const char*>(platform::LoadResource(r)), platform::SizeofResource(r));
}

// TearDown restores the resource table that several of these tests replace.
class ResourceFilesTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::testing::RestoreResourceTable(); }
  qvtest::TempMachine machine;
};

// expected counts the kStartupFiles entries whose resource exists, and WriteStartupFiles must
// return that count. Each present resource must match its file byte for byte, and each absent one
// must leave no file.
TEST_F(ResourceFilesTest, StartupFilesLandInTheTempFolderByteForByte) {
  std::wstring temp = platform::GetTempPath();
  std::string hostTemp = *platform::ToHostPath(temp) + "/";
  int expected = 0;
  for (const EmbeddedFile& f : kStartupFiles) expected += platform::FindResource(f.type, f.id) ? 1 : 0;
  EXPECT_EQ(WriteStartupFiles(temp), expected);
  for (const EmbeddedFile& f : kStartupFiles) {
    std::string host = hostTemp + platform::ToUtf8(f.fileName);
    std::string bytes = ResourceBytes(f.type, f.id);
    if (bytes.empty()) {
      EXPECT_FALSE(qvtest::HostPathExists(host)) << host;
      continue;
    }
    EXPECT_TRUE(qvtest::ReadHostFile(host) == bytes) << host;
  }
  // The template and the CA bundle are always part of the executable.
  EXPECT_TRUE(qvtest::ReadHostFile(hostTemp + "dat.ini") ==
              qvtest::ReadHostFile(QV_SOURCE_DIR "/resources/dat.ini"));
  std::string ca = qvtest::ReadHostFile(hostTemp + "cacert.pem");
  EXPECT_GT(ca.size(), 1000u);
  // The embedded cacert.pem must equal the host's CA bundle.
  EXPECT_TRUE(ca == qvtest::ReadHostFile("/etc/ssl/certs/ca-certificates.crt"));
}

// Writing a 3-byte resource over a 25-byte file must leave exactly "new", so the writer truncates
// the file instead of overwriting the start in place.
TEST_F(ResourceFilesTest, WriterReplacesALongerFileWholly) {
  static const unsigned char bytes[] = {'n', 'e', 'w'};
  static const platform::ResourceEntry table[] = {{"DATA", 7, bytes, bytes + 3}};
  platform::testing::SetResourceTable(table, 1);
  std::string host = machine.DriveC() + "/out.bin";
  qvtest::WriteHostFile(host, "a much longer old content");
  ASSERT_TRUE(WriteResourceToFile(L"C:\\out.bin", platform::FindResource("DATA", 7)));
  EXPECT_EQ(qvtest::ReadHostFile(host), "new");
}

// A null entry, a zero-length entry (begin equals end), a folder that does not exist and an
// unknown drive all give false. The zero-length case also creates no file.
TEST_F(ResourceFilesTest, MissingEmptyOrUnwritableGiveFalse) {
  static const unsigned char bytes[] = {1};
  static const platform::ResourceEntry table[] = {{"DATA", 1, bytes, bytes + 1},
                                                  {"DATA", 2, bytes, bytes}};
  platform::testing::SetResourceTable(table, 2);
  EXPECT_FALSE(WriteResourceToFile(L"C:\\a.bin", nullptr));
  EXPECT_FALSE(WriteResourceToFile(L"C:\\b.bin", platform::FindResource("DATA", 2)));
  EXPECT_FALSE(qvtest::HostPathExists(machine.DriveC() + "/b.bin"));
  EXPECT_FALSE(WriteResourceToFile(L"C:\\no\\such\\folder\\c.bin", platform::FindResource("DATA", 1)));
  EXPECT_FALSE(WriteResourceToFile(L"Q:\\c.bin", platform::FindResource("DATA", 1)));
}

// The table holds only ids 104 and 105, so two files are written and NetLink.dat is skipped
// without stopping the rest. Writing into a missing folder writes nothing and returns 0.
TEST_F(ResourceFilesTest, StartupWriterSkipsWhatIsMissingAndGoesOn) {
  static const unsigned char pem[] = {'p', 'e', 'm'};
  static const unsigned char ini[] = {'i', 'n', 'i'};
  static const platform::ResourceEntry table[] = {{"DATA", 104, pem, pem + 3},
                                                  {"DATA", 105, ini, ini + 3}};
  platform::testing::SetResourceTable(table, 2);
  std::wstring temp = platform::GetTempPath();
  std::string hostTemp = *platform::ToHostPath(temp) + "/";
  EXPECT_EQ(WriteStartupFiles(temp), 2);
  EXPECT_EQ(qvtest::ReadHostFile(hostTemp + "cacert.pem"), "pem");
  EXPECT_EQ(qvtest::ReadHostFile(hostTemp + "dat.ini"), "ini");
  EXPECT_FALSE(qvtest::HostPathExists(hostTemp + "NetLink.dat"));
  EXPECT_EQ(WriteStartupFiles(L"C:\\missing\\"), 0);
}

}  // namespace
