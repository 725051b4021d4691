// printf-style formatting into strings; wide formats in the installer's convention.
#include <gtest/gtest.h>

#include <string>

#include "support/FormatString.h"

namespace {

using namespace std::string_literals;

TEST(FormatStringNarrow, FormatsLikePrintf) {
  EXPECT_EQ(FormatString("%d\t%d\t%s\t%s\t", 28, 1, "first", "second"), "28\t1\tfirst\tsecond\t");
  EXPECT_EQ(FormatString("%d.%02d.%02d %02d:%02d:%02d", 2026, 12, 8, 20, 31, 3),
            "2026.12.08 20:31:03");
  EXPECT_EQ(FormatString("%02X%02X", 0xAB, 0x0C), "AB0C");
  EXPECT_EQ(FormatString("%s", ""), "");
}

// The %c argument 0 puts a zero character into the output, and the narrow result stops there, so
// the trailing "cd" is lost.
TEST(FormatStringNarrow, EndsAtTheFirstZeroCharacter) {
  EXPECT_EQ(FormatString("ab%ccd", 0), "ab");
}

TEST(FormatString, HasNoLengthLimit) {
  const std::string longNarrow(100000, 'n');
  const std::wstring longWide(100000, L'w');
  EXPECT_EQ(FormatString("[%s]", longNarrow.c_str()), "[" + longNarrow + "]");
  EXPECT_EQ(FormatString(L"[%s]", longWide.c_str()), L"[" + longWide + L"]");
  EXPECT_EQ(FormatString(L"%s", std::wstring(255, L'x').c_str()).size(), 255u);
}

TEST(FormatStringWide, PercentSTakesAWideString) {
  EXPECT_EQ(FormatString(L"channel=%s epcode=%s", L"web", L"中文"), L"channel=web epcode=中文");
  EXPECT_EQ(FormatString(L"%ls|%ws", L"long", L"w"), L"long|w");
  EXPECT_EQ(FormatString(L"%S|%hs|%hS", "narrow", "h", "hS"), L"narrow|h|hS");
  // In the wide convention %c and %lc take a wide character while %C and %hc take a narrow one,
  // which is why 'C' and 'h' are passed as char.
  EXPECT_EQ(FormatString(L"%c%C%hc%lc", L'中', 'C', 'h', L'l'), L"中Chl");
  EXPECT_EQ(FormatString(L"[%-6s][%6s][%.2s][%*s]", L"ab", L"cd", L"efgh", 3, L"i"),
            L"[ab    ][    cd][ef][  i]");
}

TEST(FormatStringWide, NumbersAndSizesFormatAsOnWindows) {
  EXPECT_EQ(FormatString(L"%02x:%02x:%02x:%02x:%02x:%02x", 0x0a, 0x1b, 0x2c, 0xdd, 0xee, 0xff),
            L"0a:1b:2c:dd:ee:ff");
  EXPECT_EQ(FormatString(L"%I64d %I64u %I32d %Iu %lld", -5000000000LL, 5000000000ULL, -7,
                         size_t{42}, 9LL),
            L"-5000000000 5000000000 -7 42 9");
  EXPECT_EQ(FormatString(L"100%% %d%%", 5), L"100% 5%");
}

TEST(FormatStringWide, KeepsTheWholeFormattedLengthWithZeroCharacters) {
  // Unlike the narrow form, the wide result keeps its full length, so the zero character sits
  // inside a three-character string built with the s suffix.
  EXPECT_EQ(FormatString(L"a%cb", L'\0'), L"a\0b"s);
}

TEST(FormatStringWide, ArgumentThatCannotBeFormattedGivesTheTextBeforeIt) {
  // A narrow argument is read in the host's C locale, where 0xFF is no character.
  EXPECT_EQ(FormatString(L"ab%Scd", "\xFF"), L"ab");
}

TEST(TranslateWideFormat, RewritesTextConversionsAndWindowsSizes) {
  const std::pair<std::wstring, std::wstring> cases[] = {
      {L"channel=%s epcode=%s", L"channel=%ls epcode=%ls"},
      {L"%S %hs %ls %ws %lS", L"%s %s %ls %ls %ls"},
      {L"%c %C %hc %lc", L"%lc %c %c %lc"},
      {L"%-10.3s|%*s|%.*s", L"%-10.3ls|%*ls|%.*ls"},
      {L"%I64d %I64x %I32u %Id %lu %hhd %zu", L"%lld %llx %u %zd %lu %hhd %zu"},
      {L"%% %%s 100%", L"%% %%s 100%"},
      {L"end %l", L"end %l"},
      {L"", L""},
  };
  for (const auto& [windows, host] : cases) EXPECT_EQ(TranslateWideFormat(windows), host);
}

TEST(TranslateWideFormat, ReportsTheFullLengthAndCutsToTheCapacity) {
  wchar_t buffer[6];
  // The result counts the whole translation, 10 for "[%ls][%ls]", while six slots hold five
  // characters and a terminator; a null buffer with zero capacity only measures.
  EXPECT_EQ(TranslateWideFormat(L"[%s][%s]", buffer, 6), 10u);
  EXPECT_EQ(std::wstring(buffer), L"[%ls]");
  EXPECT_EQ(TranslateWideFormat(L"[%s]", nullptr, 0), 5u);
}

}  // namespace
