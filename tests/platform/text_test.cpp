// Code pages: ANSI (936 unless QV_ACP says otherwise), UTF-8 and wide text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/system/Text.h"

namespace {

class TextTest : public ::testing::Test {
 protected:
  // Both hooks clear QV_ACP, so every test starts at the default whatever the environment or an
  // earlier test set.
  void SetUp() override { unsetenv("QV_ACP"); }
  void TearDown() override { unsetenv("QV_ACP"); }
};

TEST_F(TextTest, AnsiCodePageDefaultsTo936AndFollowsQvAcp) {
  EXPECT_EQ(platform::AnsiCodePage(), 936u);
  EXPECT_EQ(platform::OemCodePage(), 936u);
  setenv("QV_ACP", "65001", 1);
  EXPECT_EQ(platform::AnsiCodePage(), 65001u);
  setenv("QV_ACP", "nonsense", 1);
  // A value that is not a number falls back to 936.
  EXPECT_EQ(platform::AnsiCodePage(), 936u);
}

TEST_F(TextTest, GbkRoundTrip) {
  const std::wstring wide = L"霁峦云电脑安装程序 v1.2";
  std::string gbk;
  ASSERT_TRUE(platform::WideToMultiByte(platform::CP_ACP, wide, gbk));
  EXPECT_EQ(gbk.substr(0, 2), "\xf6\xab");  // 霁 in GBK
  // Nine Chinese characters at two bytes each, plus five ASCII bytes for " v1.2", give 23.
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
    // On failure the output is emptied, not left partly converted or stale.
    EXPECT_TRUE(out.empty());
  }
  std::wstring wide = L"stale";
  // 0x81 begins a two-byte character with nothing after it.
  EXPECT_FALSE(platform::MultiByteToWide(936, "ab\x81", wide));  // lead byte cut at the end
  EXPECT_TRUE(wide.empty());
  // The second byte is not a continuation byte, so the UTF-8 conversion fails.
  EXPECT_FALSE(platform::MultiByteToWide(65001, "\xc3\x28", wide));
}

TEST_F(TextTest, EmptyInputConvertsToEmptyOutput) {
  std::string narrow = "x";
  std::wstring wide = L"x";
  // Empty input succeeds and clears the output.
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
  // Under 65001 a character can take up to 4 bytes; back at 936 it takes at most 2.
  EXPECT_EQ(platform::MaxCharSize(platform::CP_ACP), 4u);
  unsetenv("QV_ACP");
  EXPECT_EQ(platform::MaxCharSize(platform::CP_ACP), 2u);
}

TEST_F(TextTest, Utf8FormsAreLosslessForHostNames) {
  const std::string samples[] = {"plain", "云电脑", "\xF0\x9F\x98\x80", std::string("bad\xff\xc3", 5),
                                 std::string("\xed\xa0\x80", 3) /* encoded surrogate */};
  // Invalid bytes and encoded surrogates must come back byte for byte, so host names that are not
  // valid UTF-8 still round-trip.
  for (const auto& s : samples) EXPECT_EQ(platform::ToUtf8(platform::FromUtf8(s)), s);
  EXPECT_EQ(platform::FromUtf8("云"), L"云");
}

TEST_F(TextTest, StrictUtf8RefusesEveryByteOutsideAValidSequence) {
  std::wstring out;
  // Unlike FromUtf8, the strict form fails instead of carrying bad bytes through.
  EXPECT_TRUE(platform::FromUtf8Strict("", out));
  EXPECT_EQ(out, L"");
  ASSERT_TRUE(platform::FromUtf8Strict("C:\\云电脑 \xF0\x9F\x98\x80", out));
  EXPECT_EQ(out, L"C:\\云电脑 \U0001F600");

  const std::string refused[] = {
      std::string("bad\xff", 4),       // no lead byte
      std::string("\xe4\xba", 2),       // cut short at the end
      std::string("\xe4(\xba", 3),      // cut short by an ASCII byte
      std::string("\xc0\xaf", 2),       // overlong "/"
      std::string("\xed\xa0\x80", 3),   // encoded surrogate
      std::string("\xf4\x90\x80\x80", 4)  // beyond U+10FFFF
  };
  for (const auto& bytes : refused) {
    out = L"stale";
    EXPECT_FALSE(platform::FromUtf8Strict(bytes, out)) << testing::PrintToString(bytes);
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(TextTest, Utf16FormsSplitPairsAndPassLoneSurrogatesUnchanged) {
  EXPECT_EQ(platform::ToUtf16(L"云\U0001F600"), std::u16string(u"云\xD83D\xDE00"));
  EXPECT_EQ(platform::FromUtf16(u"云\xD83D\xDE00"), L"云\U0001F600");
  // Units that form no pair: a high one alone, a low one first, a high one at the end.
  const std::u16string lone[] = {u"a\xD800" u"b", u"\xDE00\xD83D", std::u16string(1, u'\xD800')};
  for (const auto& units : lone) {
    std::wstring text = platform::FromUtf16(units);
    // Each lone unit becomes one character, so the length is kept and the units come back
    // unchanged.
    EXPECT_EQ(text.size(), units.size());
    EXPECT_EQ(platform::ToUtf16(text), units);
  }
}

TEST_F(TextTest, CaseFollowsUnicodeOneCharacterForOne) {
  EXPECT_EQ(platform::ToUpperChar(L'a'), L'A');
  EXPECT_EQ(platform::ToUpperChar(L'é'), L'É');
  EXPECT_EQ(platform::ToUpperChar(L'ß'), L'ß');  // no single upper form
  EXPECT_EQ(platform::ToUpperText(L"software\\quorvane αβ 云"), L"SOFTWARE\\QUORVANE ΑΒ 云");

  struct Case {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
  } cases[] = {
      {L"Software\\Quorvane", L"SOFTWARE\\quorvane", true},
      {L"Überweisung", L"üBERWEISUNG", true},
      {L"σ", L"ς", true},  // both upper-case to Σ
      {L"", L"", true},
      {L"ß", L"SS", false},
      {L"InstallDir", L"InstallDir ", false},
      {L"a", L"b", false},
  };
  // Characters are compared one for one, so "ß" never equals "SS" and a trailing space makes names
  // differ.
  for (const Case& c : cases)
    EXPECT_EQ(platform::EqualIgnoringCase(c.a, c.b), c.equal)
        << platform::ToUtf8(c.a) << " / " << platform::ToUtf8(c.b);
}

TEST_F(TextTest, Utf16LengthCountsSurrogatePairs) {
  EXPECT_EQ(platform::Utf16Length(L""), 0u);
  EXPECT_EQ(platform::Utf16Length(L"D:\\Apps"), 7u);
  // The emoji counts as two units, so 1 + 2 = 3.
  EXPECT_EQ(platform::Utf16Length(L"云\U0001F600"), 3u);
}

}  // namespace
