// Joining folders and names, and the folder of the running executable.
#include <gtest/gtest.h>

#include <string>

#include "common/TempMachine.h"
#include "platform/system/Machine.h"
#include "support/PathHelpers.h"

namespace {

struct JoinCase {
  std::string folder;
  std::string name;
  std::string joined;
};

TEST(JoinPath, PutsExactlyOneSeparatorAtTheSeam) {
  const JoinCase cases[] = {
      {"C:\\a\\", "\\b", "C:\\a\\b"},
      {"C:\\a", "b", "C:\\a\\b"},
      {"C:\\a/", "b", "C:\\a/b"},
      {"C:\\a", "\\b", "C:\\a\\b"},
      {"C:\\a", "/b", "C:\\a/b"},
      {"C:\\a/", "/b", "C:\\a/b"},
      {"C:\\a\\", "/b", "C:\\a\\b"},
      {"C:\\Program Files\\ViviVadaZeduz\\", "qvClient.exe",
       "C:\\Program Files\\ViviVadaZeduz\\qvClient.exe"},
      {"", "n", "\\n"},
      {"", "\\n", "\\n"},
      {"C:\\a", "", "C:\\a\\"},
      {"C:\\a\\", "\\\\b", "C:\\a\\\\b"},  // only one separator of the name is dropped
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    std::wstring folder(c.folder.begin(), c.folder.end());
    std::wstring name(c.name.begin(), c.name.end());
    EXPECT_EQ(JoinPath(folder, name), std::wstring(c.joined.begin(), c.joined.end()));
  }
}

TEST(JoinPath, NarrowFolderEndingInTheSecondByteOfAGbkCharacterGetsABackslash) {
  // "乗" is 0x81 0x5C in code page 936: its second byte is not a backslash.
  EXPECT_EQ(JoinPath("C:\\\x81\x5C", "b"), "C:\\\x81\x5C\\b");
  EXPECT_EQ(JoinPath("C:\\\x81\x5C\\", "\\b"), "C:\\\x81\x5C\\b");
}

class ModuleFolderTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::testing::SetModuleHostPath(""); }

  // Places the executable at C:\ + rest (host path inside this test's drive C:).
  void PlaceModuleAt(const std::string& rest) {
    platform::testing::SetModuleHostPath(machine_.DriveC() + "/" + rest);
  }

  qvtest::TempMachine machine_;
};

TEST_F(ModuleFolderTest, FolderIsTheModuleNameUpToItsLastBackslash) {
  PlaceModuleAt("x/setup.exe");
  std::string narrow;
  std::wstring wide;
  ASSERT_TRUE(GetModuleFolder(narrow));
  ASSERT_TRUE(GetModuleFolder(wide));
  EXPECT_EQ(narrow, "C:\\x");
  EXPECT_EQ(wide, L"C:\\x");
}

TEST_F(ModuleFolderTest, NarrowFormIsInTheAnsiCodePage) {
  PlaceModuleAt("\xE4\xB9\x97/setup.exe");  // the folder "乗", 0x81 0x5C in code page 936
  std::string narrow;
  ASSERT_TRUE(GetModuleFolder(narrow));
  EXPECT_EQ(narrow, "C:\\\x81\x5C");
}

TEST_F(ModuleFolderTest, NameThatDoesNotConvertFailsTheNarrowFormOnly) {
  PlaceModuleAt("\xF0\x9F\x98\x80/setup.exe");  // an emoji folder: no form in code page 936
  std::string narrow = "untouched";
  std::wstring wide;
  EXPECT_FALSE(GetModuleFolder(narrow));
  EXPECT_EQ(narrow, "untouched");
  ASSERT_TRUE(GetModuleFolder(wide));
  EXPECT_EQ(wide, L"C:\\😀");
}

// A module name of exactly `length` characters: C:\x\ followed by the file name.
struct LengthCase {
  size_t length;
  bool narrowOk;
  bool wideOk;
  const char* fill;  // one character of the file name, as UTF-8
  size_t fillUnits;  // UTF-16 units of that character
};

TEST_F(ModuleFolderTest, NamesTooLongForTheClassicBuffersFail) {
  const LengthCase cases[] = {
      {259, true, true, "s", 1},
      {260, false, true, "s", 1},
      {32766, false, true, "s", 1},
      {32767, false, false, "s", 1},
      {32767, false, false, "\xF0\x9F\x98\x80", 2},  // counted in UTF-16 units, as Windows does
  };
  for (const auto& c : cases) {
    std::string name;
    for (size_t units = 5; units < c.length; units += c.fillUnits) name += c.fill;
    PlaceModuleAt("x/" + name);
    std::string narrow = "untouched";
    std::wstring wide = L"untouched";
    EXPECT_EQ(GetModuleFolder(narrow), c.narrowOk) << c.length;
    EXPECT_EQ(GetModuleFolder(wide), c.wideOk) << c.length;
    EXPECT_EQ(narrow, c.narrowOk ? "C:\\x" : "untouched") << c.length;
    EXPECT_EQ(wide, c.wideOk ? L"C:\\x" : L"untouched") << c.length;
  }
}

}  // namespace
