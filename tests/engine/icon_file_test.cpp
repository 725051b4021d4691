// Cloud.ico: made from icon group 106 and written byte for byte in the single-image layout.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/TempMachine.h"
#include "engine/IconFile.h"
#include "platform/system/Resource.h"

namespace {

uint32_t U16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8;
}
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

class IconFileTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::testing::RestoreResourceTable(); }

  // Icon group 106 as the designer delivers it: 48, 32 and 16 pixels at 32 bits per pixel. The
  // 48-pixel picture is red above blue with its bottom-right corner clear.
  void InstallGroup() {
    std::string folder = machine_.Folder();
    std::string command =
        "cd '" + folder + "' && "
        "convert -size 48x48 xc:blue -fill red -draw 'rectangle 0,0 47,23' -alpha set -fill none -draw 'matte 47,47 point' a.png && "
        "convert -size 32x32 xc:lime -alpha set -fill none -draw 'matte 0,0 point' b.png && "
        "convert -size 16x16 xc:blue -alpha set -fill none -draw 'matte 0,0 point' c.png && "
        "convert a.png b.png c.png cloud.ico";
    ASSERT_EQ(std::system(command.c_str()), 0);
    InstallBytes(qvtest::ReadHostFile(folder + "/cloud.ico"));
  }

  void InstallBytes(const std::string& bytes) {
    group_ = bytes;
    const auto* data = reinterpret_cast<const unsigned char*>(group_.data());
    table_[0] = {"ICONGROUP", kCloudIconGroup, data, data + group_.size()};
    platform::testing::SetResourceTable(table_, 1);
  }

  qvtest::TempMachine machine_;
  std::string group_;
  platform::ResourceEntry table_[1] = {};
};

TEST_F(IconFileTest, CloudIconHasTheSingleImageLayoutFieldByField) {
  InstallGroup();
  ASSERT_TRUE(WriteIconResourceFile(L"C:\\Cloud.ico"));
  std::string ico = qvtest::ReadHostFile(machine_.DriveC() + "/Cloud.ico");
  ASSERT_EQ(ico.size(), 16958u);

  struct Field {
    const char* name;
    size_t offset;
    int size;
    uint32_t value;
  } fields[] = {
      {"reserved", 0, 2, 0},          {"type", 2, 2, 1},
      {"count", 4, 2, 1},             {"width", 6, 1, 64},
      {"height", 7, 1, 64},           {"colour count", 8, 1, 0},
      {"reserved byte", 9, 1, 0},     {"planes", 10, 2, 1},
      {"bits", 12, 2, 32},            {"bytes in image", 14, 4, 16936},
      {"image offset", 18, 4, 22},    {"header size", 22, 4, 40},
      {"header width", 26, 4, 64},    {"header height", 30, 4, 128},
      {"header planes", 34, 2, 1},    {"header bits", 36, 2, 32},
      {"compression", 38, 4, 0},      {"image size", 42, 4, 512 + 16384},
      {"x resolution", 46, 4, 0},     {"y resolution", 50, 4, 0},
      {"colours used", 54, 4, 0},     {"important colours", 58, 4, 0},
  };
  for (const Field& f : fields) {
    uint32_t actual = f.size == 1 ? static_cast<uint8_t>(ico[f.offset]) : f.size == 2 ? U16(ico, f.offset) : U32(ico, f.offset);
    EXPECT_EQ(actual, f.value) << f.name;
  }

  // Colour rows from the bottom: the first row stored is blue, the last one red (BGRA).
  const size_t colour = 62, mask = 62 + 16384;
  EXPECT_EQ(U32(ico, colour + 4 * 10), 0xFF0000FFu);
  EXPECT_EQ(U32(ico, colour + 63 * 256 + 4 * 10), 0xFFFF0000u);
  // The clear bottom-right corner is the last bit of the first mask row; the top row is solid.
  EXPECT_EQ(static_cast<uint8_t>(ico[mask + 7]) & 1, 1);
  EXPECT_EQ(static_cast<uint8_t>(ico[mask]) & 0x80, 0);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(static_cast<uint8_t>(ico[mask + 63 * 8 + i]), 0) << i;

  // An independent reader sees the same picture: 64 × 64, red at the top, blue at the bottom.
  std::string path = machine_.DriveC() + "/Cloud.ico";
  std::string command = "convert '" + path + "' -format '%w %h %[pixel:p{10,5}] %[pixel:p{10,58}]' info: > '" +
                        path + ".txt'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(qvtest::ReadHostFile(path + ".txt"), "64 64 srgba(255,0,0,1) srgba(0,0,255,1)");
}

TEST_F(IconFileTest, NoFileWithoutAUsableIconGroup) {
  platform::testing::SetResourceTable(nullptr, 0);
  EXPECT_FALSE(WriteIconResourceFile(L"C:\\Cloud.ico"));
  InstallBytes("not an icon group at all");
  EXPECT_FALSE(WriteIconResourceFile(L"C:\\Cloud.ico"));
  EXPECT_FALSE(qvtest::HostPathExists(machine_.DriveC() + "/Cloud.ico"));
}

TEST_F(IconFileTest, RowsArePaddedToFourBytesAndCountedSo) {
  // A 3-pixel colour bitmap at 16 bits has 6 bytes per row; its 1-bit mask has 2.
  const uint8_t colourBits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const uint8_t maskBits[4] = {0xA0, 0, 0x40, 0};
  platform::IconInfo info;
  info.colour = platform::CreateBitmap(3, 2, 1, 16, colourBits);
  info.mask = platform::CreateBitmap(3, 2, 1, 1, maskBits);
  auto icon = platform::CreateIconIndirect(info);
  ASSERT_TRUE(icon);
  ASSERT_TRUE(SaveIconToFile(L"C:\\small.ico", &*icon));

  std::string ico = qvtest::ReadHostFile(machine_.DriveC() + "/small.ico");
  EXPECT_EQ(static_cast<uint8_t>(ico[8]), 0);            // 16 bits per pixel: no colour count
  EXPECT_EQ(U32(ico, 14), 40u + 16 + 8);                 // colour 2 × 8, mask 2 × 4
  EXPECT_EQ(U32(ico, 30), 4u);                           // height doubled
  EXPECT_EQ(U32(ico, 42), 24u);
  std::string expected;
  expected += std::string("\x07\x08\x09\x0A\x0B\x0C\0\0", 8);  // bottom colour row, padded
  expected += std::string("\x01\x02\x03\x04\x05\x06\0\0", 8);
  expected += std::string("\x40\0\0\0", 4);                    // bottom mask row, padded
  expected += std::string("\xA0\0\0\0", 4);
  EXPECT_EQ(ico.substr(62), expected);
}

TEST_F(IconFileTest, LowColourBitmapsCarryAColourCount) {
  platform::IconInfo info;
  info.colour = platform::CreateBitmap(8, 8, 1, 4, nullptr);
  info.mask = platform::CreateBitmap(8, 8, 1, 1, nullptr);
  auto icon = platform::CreateIconIndirect(info);
  ASSERT_TRUE(SaveIconToFile(L"C:\\four.ico", &*icon));
  std::string ico = qvtest::ReadHostFile(machine_.DriveC() + "/four.ico");
  EXPECT_EQ(static_cast<uint8_t>(ico[8]), 16);
  EXPECT_EQ(U16(ico, 12), 4u);
}

TEST_F(IconFileTest, SaveReplacesAnExistingFileAndFailsWithoutIconOrFolder) {
  qvtest::WriteHostFile(machine_.DriveC() + "/Cloud.ico", std::string(50000, 'x'));
  platform::IconInfo info;
  info.colour = platform::CreateBitmap(64, 64, 1, 32, nullptr);
  info.mask = platform::CreateBitmap(64, 64, 1, 1, nullptr);
  auto icon = platform::CreateIconIndirect(info);
  ASSERT_TRUE(SaveIconToFile(L"C:\\Cloud.ico", &*icon));
  EXPECT_EQ(qvtest::ReadHostFile(machine_.DriveC() + "/Cloud.ico").size(), 16958u);

  EXPECT_FALSE(SaveIconToFile(L"C:\\other.ico", nullptr));
  EXPECT_FALSE(qvtest::HostPathExists(machine_.DriveC() + "/other.ico"));
  EXPECT_FALSE(SaveIconToFile(L"C:\\no folder\\Cloud.ico", &*icon));
}

}  // namespace
