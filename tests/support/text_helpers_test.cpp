// Conversions between wide text, the ANSI code page and UTF-8, upper case and splitting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/TextHelpers.h"

namespace {

using namespace std::string_literals;

// QV_ACP (the machine's ANSI code page) for the life of the object; nullptr unsets it.
class ScopedAnsiCodePage {
 public:
  // Saves any current QV_ACP before overwriting it, so the destructor can put the earlier value
  // back.
  explicit ScopedAnsiCodePage(const char* value) {
    if (const char* old = std::getenv("QV_ACP")) previous_ = old;
    if (value)
      setenv("QV_ACP", value, 1);
    else
      unsetenv("QV_ACP");
  }
  // Restores the saved value, or unsets the variable when there was none, so one test's code page
  // never reaches the next test.
  ~ScopedAnsiCodePage() {
    if (previous_)
      setenv("QV_ACP", previous_->c_str(), 1);
    else
      unsetenv("QV_ACP");
  }

 private:
  // Empty when QV_ACP was unset, which is different from QV_ACP being set to an empty string.
  std::optional<std::string> previous_;
};

struct CodePageCase {
  std::wstring wide;
  std::string narrow;
};

TEST(AnsiConversion, ConvertsBothWaysInCodePage936) {
  // With QV_ACP unset, the expected bytes in these cases are code page 936 text.
  ScopedAnsiCodePage acp(nullptr);
  const CodePageCase cases[] = {
      {L"", ""},
      {L"qvClient.exe", "qvClient.exe"},
      {L"中文", "\xD6\xD0\xCE\xC4"},
      {L"C:\\Program Files\\云电脑\\", "C:\\Program Files\\\xD4\xC6\xB5\xE7\xC4\xD4\\"},
      {L"ü€", "\xA8\xB9\x80"},
  };
  for (const auto& c : cases) {
    // Each case is checked in both directions, so every pair must convert back to where it
    // started.
    EXPECT_EQ(WideToNarrow(c.wide), c.narrow);
    EXPECT_EQ(NarrowToWide(c.narrow), c.wide);
  }
}

TEST(AnsiConversion, FollowsTheMachineCodePage) {
  // With QV_ACP set to 65001, the narrow form is the same UTF-8 byte sequence that the Utf8ToWide
  // tests below decode.
  ScopedAnsiCodePage acp("65001");
  EXPECT_EQ(WideToNarrow(L"中文😀"), "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x98\x80");
  EXPECT_EQ(NarrowToWide("\xE4\xB8\xAD\xE6\x96\x87"), L"中文");
}

TEST(AnsiConversion, TextThatDoesNotConvertAsAWholeGivesEmptyText) {
  ScopedAnsiCodePage acp(nullptr);
  // Each of these texts has one character that cannot convert, and the whole result is empty
  // rather than that character being dropped. The message prints the size because wide text does
  // not stream into the failure output.
  for (std::wstring wide : {L"😀"s, L"C:\\users\\a😀b\\Temp\\"s, L"É"s, L"\xD800"s})
    EXPECT_EQ(WideToNarrow(wide), "") << "wide text of " << wide.size() << " characters";
  for (std::string narrow : {"\xFF"s, "ab\xD6"s, "\x81\x30"s})
    EXPECT_EQ(NarrowToWide(narrow), L"") << narrow;
}

TEST(Utf8ToWide, DecodesValidTextOfThe16BitRange) {
  EXPECT_EQ(Utf8ToWide(""), L"");
  EXPECT_EQ(Utf8ToWide("https://dl.example/pc/client.7z"), L"https://dl.example/pc/client.7z");
  EXPECT_EQ(Utf8ToWide("1.2.3 \xE4\xB8\xAD\xE6\x96\x87 \xC3\xA9"), L"1.2.3 中文 é");
  EXPECT_EQ(Utf8ToWide("\xEF\xBF\xBF"), L"\xFFFF");
  // The s literal keeps the zero byte, and Utf8ToWide converts past it; AnsiToUtf8 stops there
  // instead.
  EXPECT_EQ(Utf8ToWide("a\0b"s), L"a\0b"s);
}

TEST(Utf8ToWide, MalformedTextOrCharactersBeyond16BitsGiveEmptyText) {
  const std::string cases[] = {
      "ok\xF0\x9F\x98\x80",  // U+1F600 needs more than 16 bits
      "\xC0\xAF",            // overlong "/"
      "\x80",                // continuation byte alone
      "\xE4\xB8",            // cut short
      "\xED\xA0\x80",        // a UTF-16 surrogate written as UTF-8
      "abc\xFF",
  };
  // PrintToString escapes the raw bytes so that a failure names the case in readable form.
  for (const auto& text : cases) EXPECT_EQ(Utf8ToWide(text), L"") << testing::PrintToString(text);
}

TEST(AnsiToUtf8, ConvertsAnsiTextAndEndsAtTheFirstZeroByte) {
  ScopedAnsiCodePage acp(nullptr);
  EXPECT_EQ(AnsiToUtf8(""), "");
  EXPECT_EQ(AnsiToUtf8("2026.12.08 20:31:03\t28\t"), "2026.12.08 20:31:03\t28\t");
  EXPECT_EQ(AnsiToUtf8("\xD6\xD0\xCE\xC4"), "\xE4\xB8\xAD\xE6\x96\x87");
  // The result ends at the zero byte, so "cd" is lost even though the string's length includes it.
  EXPECT_EQ(AnsiToUtf8("ab\0cd"s), "ab");
}

TEST(AnsiToUtf8, BytesOutsideTheCodePageBecomeReplacementCharactersAndTheRestIsKept) {
  ScopedAnsiCodePage acp(nullptr);
  // The literal is split so that "b" is not read as a further hex digit of the \xFF escape.
  EXPECT_EQ(AnsiToUtf8("a\xFF" "b\xD6\xD0"), "a\xEF\xBF\xBD" "b\xE4\xB8\xAD");
  EXPECT_EQ(AnsiToUtf8("\xD6\xD0\xD6"), "\xE4\xB8\xAD\xEF\xBF\xBD");  // a lead byte at the end
}

TEST(AnsiToUtf8, UsesTheMachineCodePage) {
  ScopedAnsiCodePage acp("65001");
  EXPECT_EQ(AnsiToUtf8("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
}

TEST(ToUpperWide, MapsEveryCharacterWithTheUnicodeUpperCase) {
  EXPECT_EQ(ToUpperWide(L""), L"");
  EXPECT_EQ(ToUpperWide(L"0a:1b:2c:dd:ee:ff"), L"0A:1B:2C:DD:EE:FF");
  EXPECT_EQ(ToUpperWide(L"éα中ß"), L"ÉΑ中ß");  // one character for one: ß has no single upper form
}

struct SplitCase {
  std::string text;
  std::string delimiter;
  // Keeping the trailing part adds an empty part after a final delimiter. Dropping it removes only
  // that last part, so empty parts in the middle remain.
  std::vector<std::string> keepTrailing;
  std::vector<std::string> dropTrailing;
};

TEST(Split, PartsBetweenDelimitersWithOrWithoutTheTrailingPart) {
  // Empty text gives one empty part when kept and none when dropped. An empty delimiter gives the
  // whole text as one part, or nothing when dropped. The "\r\r\n" case shows the delimiter is
  // matched as a whole string.
  const SplitCase cases[] = {
      {"a\r\nb\r\n", "\r\n", {"a", "b", ""}, {"a", "b"}},
      {"a\tb\t", "\t", {"a", "b", ""}, {"a", "b"}},
      {"", "\r\n", {""}, {}},
      {"answer", "\r\n", {"answer"}, {"answer"}},
      {"28\t1\t\tx", "\t", {"28", "1", "", "x"}, {"28", "1", "", "x"}},
      {"\t", "\t", {"", ""}, {""}},
      {"head\r\n\r\n{\"data\":1}", "\r\n", {"head", "", "{\"data\":1}"}, {"head", "", "{\"data\":1}"}},
      {"a\r\r\nb", "\r\n", {"a\r", "b"}, {"a\r", "b"}},
      {"a\tb", "", {"a\tb"}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitKeepTrailing(c.text, c.delimiter), c.keepTrailing) << testing::PrintToString(c.text);
    EXPECT_EQ(SplitDropTrailing(c.text, c.delimiter), c.dropTrailing) << testing::PrintToString(c.text);
  }
}

}  // namespace
