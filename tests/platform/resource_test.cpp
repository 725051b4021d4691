// The executable's resource table: find, size and load as the module resource calls do.
#include <gtest/gtest.h>

#include "common/TempMachine.h"
#include "platform/system/Error.h"
#include "platform/system/Resource.h"

namespace {

using namespace platform;

// Copies SizeofResource bytes from the loaded data. A null load, as for a missing or empty
// resource, gives an empty string, so the two cannot be told apart here.
std::string Bytes(const ResourceEntry* r) {
  const void* data = LoadResource(r);
  return data ? std::string(static_cast<const char*>(data), SizeofResource(r)) : std::string();
}

TEST(ResourceTest, EmbeddedFilesAreTheBuildInputsByteForByte) {
  const ResourceEntry* datIni = FindResource("DATA", 105);
  ASSERT_NE(datIni, nullptr);
  // The embedded data must equal the source file byte for byte, so any change made while embedding
  // fails this check.
  EXPECT_EQ(Bytes(datIni), qvtest::ReadHostFile(QV_SOURCE_DIR "/resources/dat.ini"));
  const ResourceEntry* ca = FindResource("DATA", 104);
  ASSERT_NE(ca, nullptr);
  EXPECT_TRUE(Bytes(ca) == qvtest::ReadHostFile("/etc/ssl/certs/ca-certificates.crt"));  // large: no dump
  EXPECT_NE(Bytes(ca).find("-----BEGIN CERTIFICATE-----"), std::string::npos);
}

// Reads four bytes, most significant first. The uint8_t cast keeps bytes of 0x80 and above, such
// as 0x89, from sign-extending through char.
uint32_t BigEndian32(const std::string& b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}
// Reads bytes from the last one down, so the first byte ends up least significant: 2a 00 gives 42.
uint32_t LittleEndian(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(b[at + i]);
  return v;
}

TEST(ResourceTest, PicturesHaveTheirFixedSizes) {
  struct Case {
    int id;
    uint32_t width, height;
  } cases[] = {{108, 200, 25}, {111, 96, 96}, {112, 2560, 1440}};
  for (const auto& k : cases) {
    std::string png = Bytes(FindResource("PNG", k.id));
    // Width and height sit in the IHDR chunk at offsets 16 and 20, after the 8-byte signature and
    // the chunk's length and type, so more than 24 bytes are needed.
    ASSERT_GT(png.size(), 24u) << k.id;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n") << k.id;
    EXPECT_EQ(BigEndian32(png, 16), k.width) << k.id;
    EXPECT_EQ(BigEndian32(png, 20), k.height) << k.id;
  }
}

TEST(ResourceTest, IconGroupsHold48_32_16PixelImagesAt32Bits) {
  for (int id : {101, 106}) {
    std::string ico = Bytes(FindResource("ICONGROUP", id));
    // A 6-byte header plus three 16-byte directory entries. Byte 2 holds the type and byte 4 the
    // image count.
    ASSERT_GE(ico.size(), 6u + 3 * 16) << id;
    EXPECT_EQ(LittleEndian(ico, 2, 2), 1u);  // icon
    // ASSERT rather than EXPECT, because the loop below reads exactly three entries.
    ASSERT_EQ(LittleEndian(ico, 4, 2), 3u);
    const uint32_t sizes[] = {48, 32, 16};
    for (int i = 0; i < 3; ++i) {
      // In an entry, byte 0 is the width, +6 the bits per pixel, +8 the image size and +12 its
      // offset in the group.
      size_t entry = 6 + 16 * i;
      EXPECT_EQ(uint8_t(ico[entry]), sizes[i]) << id;
      EXPECT_EQ(LittleEndian(ico, entry + 6, 2), 32u) << id;  // bits per pixel
      uint32_t bytes = LittleEndian(ico, entry + 8, 4), offset = LittleEndian(ico, entry + 12, 4);
      ASSERT_LE(size_t(offset) + bytes, ico.size()) << id;
      EXPECT_EQ(LittleEndian(ico, offset, 4), 40u) << id;  // a bitmap, not a PNG entry
      // The bitmap header's height covers the colour image and its mask, so it is twice the width:
      // 48 gives 96.
      EXPECT_EQ(LittleEndian(ico, offset + 8, 4), 2 * sizes[i]) << id;
    }
  }
}

TEST(ResourceTest, MissingTypeAndMissingIdAreNotFound) {
  EXPECT_EQ(FindResource("DATA", 9999), nullptr);
  // A missing id and a missing type set different last errors.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResource("NOSUCHTYPE", 104), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
  EXPECT_EQ(FindResource("data", 104), nullptr);  // type names are exact
  // A null entry gives size 0 and null data instead of failing.
  EXPECT_EQ(SizeofResource(nullptr), 0u);
  EXPECT_EQ(LoadResource(nullptr), nullptr);
}

TEST(ResourceTest, TestTablesReplaceTheModuleTable) {
  static const unsigned char bytes[] = {1, 2, 3};
  // Entries are type, id, first byte and end pointer. They are static because the table stays
  // installed after this statement.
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
  // While a test table is installed, the module's own resources cannot be found.
  EXPECT_EQ(FindResource("DATA", 105), nullptr);
  // An empty table hides everything; only RestoreResourceTable brings the module table back.
  platform::testing::SetResourceTable(nullptr, 0);
  EXPECT_EQ(FindResource("DATA", 1), nullptr);
  platform::testing::RestoreResourceTable();
  EXPECT_NE(FindResource("DATA", 105), nullptr);
}

}  // namespace
