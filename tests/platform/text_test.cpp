// Code pages: ANSI (936 unless QV_ACP says otherwise), UTF-8 and wide text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Text.h"

namespace {

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("QV_ACP"); }
  void TearDown() override { unsetenv("QV_ACP"); }
};

TEST_F(TextTest, AnsiCodePageDefaultsTo936AndFollowsQvAcp) {
  EXPECT_EQ(platform::AnsiCodePage(), 936u);
  EXPECT_EQ(platform::OemCodePage(), 936u);
  setenv("QV_ACP", "65001", 1);
  EXPECT_EQ(platform::AnsiCodePage(), 65001u);
  setenv("QV_ACP", "nonsense", 1);
  EXPECT_EQ(platform::AnsiCodePage(), 936u);
}

TEST_F(TextTest, GbkRoundTrip) {
  const std::wstring wide = L"霁峦云电脑安装程序 v1.2";
  std::string gbk;
  ASSERT_TRUE(platform::WideToMultiByte(platform::CP_ACP, wide, gbk));
  EXPECT_EQ(gbk.substr(0, 2), "\xf6\xab");  // 霁 in GBK
  EXPECT_EQ(gbk.size(), 9u * 2 + 5);
  std::wstring back;
  ASSERT_TRUE(platform::MultiByteToWide(platform::CP_ACP, gbk, back));
  EXPECT_EQ(back, wide);
}

TEST_F(TextTest, ConversionsFailWholeOnUnrepresentableOrInvalidInput) {
  struct Case {
    unsigned codePage;
    std::wstring wide;
  } unrepresentable[] = {
      {936, L"ok \U0001F600"},  // emoji: no GBK form
      {936, L"\u0E01"},         // Thai
      {1252, L"中"},
  };
  for (const auto& k : unrepresentable) {
    std::string out = "stale";
    EXPECT_FALSE(platform::WideToMultiByte(k.codePage, k.wide, out)) << k.codePage;
    EXPECT_TRUE(out.empty());
  }
  std::wstring wide = L"stale";
  EXPECT_FALSE(platform::MultiByteToWide(936, "ab\x81", wide));  // lead byte cut at the end
  EXPECT_TRUE(wide.empty());
  EXPECT_FALSE(platform::MultiByteToWide(65001, "\xc3\x28", wide));
}

TEST_F(TextTest, EmptyInputConvertsToEmptyOutput) {
  std::string narrow = "x";
  std::wstring wide = L"x";
  EXPECT_TRUE(platform::WideToMultiByte(936, L"", narrow));
  EXPECT_TRUE(narrow.empty());
  EXPECT_TRUE(platform::MultiByteToWide(936, "", wide));
  EXPECT_TRUE(wide.empty());
}

TEST_F(TextTest, AcpUtf8ConvertsEmoji) {
  setenv("QV_ACP", "65001", 1);
  std::string out;
  ASSERT_TRUE(platform::WideToMultiByte(platform::CP_ACP, L"\U0001F600", out));
  EXPECT_EQ(out, "\xf0\x9f\x98\x80");
  EXPECT_EQ(platform::MaxCharSize(platform::CP_ACP), 4u);
  unsetenv("QV_ACP");
  EXPECT_EQ(platform::MaxCharSize(platform::CP_ACP), 2u);
}

TEST_F(TextTest, Utf8FormsAreLosslessForHostNames) {
  const std::string samples[] = {"plain", "云电脑", "\xF0\x9F\x98\x80", std::string("bad\xff\xc3", 5),
                                 std::string("\xed\xa0\x80", 3) /* encoded surrogate */};
  for (const auto& s : samples) EXPECT_EQ(platform::ToUtf8(platform::FromUtf8(s)), s);
  EXPECT_EQ(platform::FromUtf8("云"), L"云");
}

TEST_F(TextTest, Utf16LengthCountsSurrogatePairs) {
  EXPECT_EQ(platform::Utf16Length(L""), 0u);
  EXPECT_EQ(platform::Utf16Length(L"D:\\Apps"), 7u);
  EXPECT_EQ(platform::Utf16Length(L"云\U0001F600"), 3u);
}

}  // namespace
