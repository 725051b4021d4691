// The executable's resource table: find, size and load as the module resource calls do.
#include <gtest/gtest.h>

#include "common/TempMachine.h"
#include "platform/Error.h"
#include "platform/Resource.h"

namespace {

using namespace platform;

std::string Bytes(const ResourceEntry* r) {
  const void* data = LoadResource(r);
  return data ? std::string(static_cast<const char*>(data), SizeofResource(r)) : std::string();
}

TEST(ResourceTest, EmbeddedFilesAreTheBuildInputsByteForByte) {
  const ResourceEntry* datIni = FindResource("DATA", 105);
  ASSERT_NE(datIni, nullptr);
  EXPECT_EQ(Bytes(datIni), qvtest::ReadHostFile(QV_SOURCE_DIR "/resources/dat.ini"));
  const ResourceEntry* ca = FindResource("DATA", 104);
  ASSERT_NE(ca, nullptr);
  EXPECT_TRUE(Bytes(ca) == qvtest::ReadHostFile("/etc/ssl/certs/ca-certificates.crt"));  // large: no dump
  EXPECT_NE(Bytes(ca).find("-----BEGIN CERTIFICATE-----"), std::string::npos);
}

TEST(ResourceTest, MissingTypeAndMissingIdAreNotFound) {
  EXPECT_EQ(FindResource("DATA", 9999), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResource("NOSUCHTYPE", 104), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResource("data", 104), nullptr);  // type names are exact
  EXPECT_EQ(SizeofResource(nullptr), 0u);
  EXPECT_EQ(LoadResource(nullptr), nullptr);
}

TEST(ResourceTest, TestTablesReplaceTheModuleTable) {
  static const unsigned char bytes[] = {1, 2, 3};
  static const ResourceEntry table[] = {
      {"DATA", 1, bytes, bytes + 3},
      {"DATA", 2, bytes, bytes},  // empty resource
  };
  platform::testing::SetResourceTable(table, 2);
  EXPECT_EQ(SizeofResource(FindResource("DATA", 1)), 3u);
  const ResourceEntry* empty = FindResource("DATA", 2);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SizeofResource(empty), 0u);
  EXPECT_EQ(LoadResource(empty), nullptr);
  EXPECT_EQ(FindResource("DATA", 105), nullptr);
  platform::testing::SetResourceTable(nullptr, 0);
  EXPECT_EQ(FindResource("DATA", 1), nullptr);
  platform::testing::RestoreResourceTable();
  EXPECT_NE(FindResource("DATA", 105), nullptr);
}

}  // namespace
