// Reading INI values the way the installer reads dat.ini and NetLink.ini.
#include <gtest/gtest.h>

#include <string>

#include "common/TempMachine.h"
#include "platform/system/Error.h"
#include "platform/system/Ini.h"
#include "platform/system/Text.h"

namespace {

using namespace platform;

class IniTest : public ::testing::Test {
 protected:
  qvtest::TempMachine machine;

  // Writes bytes to C:\ini\<name> and returns its Windows path.
  std::wstring Write(const std::string& name, const std::string& bytes) {
    // The host file sits under drive_c/ini, which is what the returned C:\ini path names.
    qvtest::WriteHostFile(machine.DriveC() + "/ini/" + name, bytes);
    return L"C:\\ini\\" + FromUtf8(name);
  }

  static std::wstring Read(const std::wstring& path, const std::wstring& section,
                           const std::wstring& key, const std::wstring& fallback = L"<none>") {
    wchar_t buffer[4096];
    uint32_t n = GetPrivateProfileString(section, key, fallback, buffer, 4096, path);
    EXPECT_EQ(n, std::wstring(buffer).size());
    return buffer;
  }

  // The text with a byte-order mark, characters beyond U+FFFF as surrogate pairs.
  static std::string Utf16(const std::wstring& text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    auto put = [&](char32_t unit) {
      char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      out += bigEndian ? high : low;
      out += bigEndian ? low : high;
    };
    for (wchar_t c : text) {
      char32_t cp = static_cast<char32_t>(c);
      if (cp <= 0xFFFF) {
        put(cp);
        continue;
      }
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    return out;
  }

  static std::string Gbk(const std::wstring& text) {
    std::string out;
    // Converts the text to GBK bytes to build files with no byte-order mark.
    EXPECT_TRUE(WideToMultiByte(CP_GBK, text, out));
    return out;
  }
};

TEST_F(IniTest, FindsKeysOfTheirSectionWithoutRegardToCaseAndTrimsValues) {
  std::wstring path = Write("a.ini",
                            "\r\n[Installer]\r\n"
                            "InstallerPath= \r\n"
                            "InstallerShortcut =  Cloud PC  \r\n"
                            "\tInstallerAttribute\t=\tTitle\t\r\n"
                            "InstallType = 0\r\n"
                            "Spaced Key = inner  spaces kept\r\n"
                            "Equals=a=b\r\n"
                            "\r\n[Public]\r\n"
                            "channel=1001\r\n"
                            "epCode=DEMO");  // no line end after the last line
  // Spaces and tabs around keys and values are trimmed, but inner spaces are kept. The first '='
  // splits the line, so "a=b" survives. An empty value gives "" rather than the fallback. Section
  // and key names match in any case, and the last line is read even with no line end.
  struct Case {
    const wchar_t* section;
    const wchar_t* key;
    const wchar_t* expected;
  } cases[] = {
      {L"Installer", L"InstallerPath", L""},
      {L"Installer", L"InstallerShortcut", L"Cloud PC"},
      {L"Installer", L"InstallerAttribute", L"Title"},
      {L"installer", L"INSTALLTYPE", L"0"},
      {L"Installer", L"Spaced Key", L"inner  spaces kept"},
      {L"Installer", L"Equals", L"a=b"},
      {L"PUBLIC", L"Channel", L"1001"},
      {L"Public", L"epCode", L"DEMO"},
      {L"Public", L"InstallType", L"<none>"},  // a key of another section
      {L"Installer", L"channel", L"<none>"},
      {L"Update", L"channel", L"<none>"},  // a missing section
  };
  for (const Case& c : cases)
    EXPECT_EQ(Read(path, c.section, c.key), c.expected) << ToUtf8(c.section) << "/" << ToUtf8(c.key);
}

TEST_F(IniTest, CommentsAndLinesWithoutEqualsMatchNothing) {
  std::wstring path = Write("c.ini",
                            "[Installer]\n"
                            "#InstallerPath\n"
                            "InstallerPath\n"
                            ";InstallerShortcut=commented\n"
                            "#InstallerAttribute=commented\n"
                            "InstallerAttribute=real\n");
  // "#InstallerPath" is a comment and "InstallerPath" alone has no '=', so neither defines the
  // key. A line starting with ';' or '#' is skipped even when it holds '='.
  EXPECT_EQ(Read(path, L"Installer", L"InstallerPath"), L"<none>");
  EXPECT_EQ(Read(path, L"Installer", L"InstallerShortcut"), L"<none>");
  EXPECT_EQ(Read(path, L"Installer", L"InstallerAttribute"), L"real");
}

TEST_F(IniTest, OnlyTheFirstSectionAndTheFirstKeyCount) {
  std::wstring path = Write("d.ini",
                            "[Public]\n"
                            "channel=first\n"
                            "channel=second\n"
                            "[Other]\n"
                            "x=1\n"
                            "[public]\n"
                            "channel=third\n"
                            "epCode=only-in-the-second-copy\n");
  // Only the first [Public] is searched, and within it the first channel wins. The later [public]
  // is never merged, so its epCode is unreachable.
  EXPECT_EQ(Read(path, L"Public", L"channel"), L"first");
  EXPECT_EQ(Read(path, L"Public", L"epCode"), L"<none>");
}

TEST_F(IniTest, SectionHeadersAreReadAsWritten) {
  std::wstring path = Write("h.ini",
                            "a=before any section\n"
                            "[ Spaced ]\n"
                            "a=spaced\n"
                            "   [Indented]   ; trailing words\n"
                            "a=indented\n"
                            "[Broken\n"
                            "b=still in Indented\n");
  // The text between the brackets is the name exactly, spaces included. A header may be indented
  // and followed by other text after ']'. "[Broken" has no ']' and no '=', so it neither opens a
  // section nor ends [Indented]. Keys before any header are unreachable, even through an empty
  // section name.
  EXPECT_EQ(Read(path, L"Spaced", L"a"), L"<none>");
  EXPECT_EQ(Read(path, L" Spaced ", L"a"), L"spaced");
  EXPECT_EQ(Read(path, L"Indented", L"a"), L"indented");
  EXPECT_EQ(Read(path, L"Indented", L"b"), L"still in Indented");
  EXPECT_EQ(Read(path, L"", L"a"), L"<none>");
}

TEST_F(IniTest, MatchingQuotesAroundAValueAreDropped) {
  std::wstring path = Write("q.ini",
                            "[s]\n"
                            "double=\"  padded  \"\n"
                            "single='x'\n"
                            "unbalanced=\"open\n"
                            "mixed=\"a'\n"
                            "lone=\"\n");
  // Quotes are dropped only when the same quote character opens and closes a value of at least two
  // characters, and the spaces inside are kept. A lone, unbalanced or mismatched quote stays as
  // written.
  EXPECT_EQ(Read(path, L"s", L"double"), L"  padded  ");
  EXPECT_EQ(Read(path, L"s", L"single"), L"x");
  EXPECT_EQ(Read(path, L"s", L"unbalanced"), L"\"open");
  EXPECT_EQ(Read(path, L"s", L"mixed"), L"\"a'");
  EXPECT_EQ(Read(path, L"s", L"lone"), L"\"");
}

TEST_F(IniTest, DecodesTheAnsiCodePageAndUtf16WithAByteOrderMark) {
  const std::wstring title = L"霁峦云电脑安装程序";
  // A file with no byte-order mark decodes as GBK, which gives back the Chinese title.
  std::wstring gbk = Write("gbk.ini", Gbk(L"[Installer]\r\nInstallerAttribute=" + title + L"\r\n"));
  EXPECT_EQ(Read(gbk, L"Installer", L"InstallerAttribute"), title);

  // UTF-16 in both byte orders, with a character beyond U+FFFF as a surrogate pair.
  std::wstring text = L"[Public]\r\nchannel=" + title + L"\U0001F600\r\n";
  std::string le = Utf16(text, false), be = Utf16(text, true);
  EXPECT_EQ(Read(Write("le.ini", le), L"Public", L"channel"), title + L"\U0001F600");
  EXPECT_EQ(Read(Write("be.ini", be), L"Public", L"channel"), title + L"\U0001F600");

  // Without a byte-order mark the same bytes are not UTF-16.
  EXPECT_EQ(Read(Write("nobom.ini", le.substr(2)), L"Public", L"channel"), L"<none>");
}

TEST_F(IniTest, ABrokenByteCostsOnlyItsOwnCharacter) {
  std::string bytes = "[Public]\r\nchannel=a\x81\r\nepCode=" + Gbk(L"电脑") + "\xFFz\r\n";
  std::wstring path = Write("bad.ini", bytes);
  // A lone 0x81 before the line end becomes U+FFFD. The 0xFF before 'z' also becomes U+FFFD, while
  // the valid GBK characters before it and the 'z' after it decode normally.
  EXPECT_EQ(Read(path, L"Public", L"channel"), L"a\xFFFD");
  EXPECT_EQ(Read(path, L"Public", L"epCode"), L"电脑\xFFFDz");
}

TEST_F(IniTest, MissingFileFolderSectionOrKeyGiveTheDefault) {
  Write("present.ini", "[s]\nk=v\n");
  SetLastError(0);
  EXPECT_EQ(Read(L"C:\\ini\\absent.ini", L"s", L"k", L"dflt"), L"dflt");
  // A missing file reports ERROR_FILE_NOT_FOUND. A folder, an unmapped drive, a missing section
  // and a missing key all give the fallback, and trailing blanks are trimmed from that fallback.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read(L"C:\\ini", L"s", L"k", L"dflt"), L"dflt");  // a folder
  EXPECT_EQ(Read(L"Q:\\nowhere.ini", L"s", L"k", L"dflt"), L"dflt");
  EXPECT_EQ(Read(L"C:\\ini\\present.ini", L"t", L"k", L""), L"");
  EXPECT_EQ(Read(L"C:\\ini\\present.ini", L"s", L"j", L"with blanks  "), L"with blanks");
  EXPECT_EQ(Read(L"C:\\ini\\present.ini", L"s", L"k", L"dflt"), L"v");
}

TEST_F(IniTest, LongValuesAreCutToTheBuffer) {
  std::wstring path = Write("long.ini", Utf16(L"[s]\nk=" + std::wstring(5000, L'x') +
                                                L"\nshort=abcdef\nwide=ab\U0001F600\n",
                                            false));
  // A 4096-unit buffer keeps 4095 characters plus the terminator. This file is UTF-16
  // little-endian with bare '\n' line ends.
  EXPECT_EQ(Read(path, L"s", L"k"), std::wstring(4095, L'x'));

  wchar_t small[4];
  // A size of 4 keeps 3 units, "abc", and returns 3.
  EXPECT_EQ(GetPrivateProfileString(L"s", L"short", L"", small, 4, path), 3u);
  EXPECT_EQ(std::wstring(small), L"abc");
  // The emoji takes two UTF-16 code units and does not fit after "ab" in 3 + 1.
  EXPECT_EQ(GetPrivateProfileString(L"s", L"wide", L"", small, 4, path), 2u);
  EXPECT_EQ(std::wstring(small), L"ab");
  // A size of 1 leaves room only for the terminator, so the result is an empty string and the
  // count is 0. A null buffer also returns 0.
  EXPECT_EQ(GetPrivateProfileString(L"s", L"short", L"", small, 1, path), 0u);
  EXPECT_EQ(small[0], L'\0');
  EXPECT_EQ(GetPrivateProfileString(L"s", L"short", L"", nullptr, 4, path), 0u);
}

TEST_F(IniTest, TheDatIniTemplateReadsAsTheInstallerExpects) {
  // The template is read from the source tree through QV_SOURCE_DIR and copied onto the machine.
  std::wstring path = Write("dat.ini", qvtest::ReadHostFile(QV_SOURCE_DIR "/resources/dat.ini"));
  for (const wchar_t* key : {L"InstallerPath", L"InstallerShortcut", L"InstallerAttribute"})
    EXPECT_EQ(Read(path, L"Installer", key), L"") << ToUtf8(key);
  // The three path keys are present and empty, so they give "", while InstallType gives "0".
  // DisPlayName is absent from [Installer], so it gives the fallback.
  EXPECT_EQ(Read(path, L"Installer", L"InstallType"), L"0");
  EXPECT_EQ(Read(path, L"Installer", L"DisPlayName"), L"<none>");
  EXPECT_EQ(Read(path, L"Installer", L"UpdateIco"), L"<none>");  // a key of [Update]
}

}  // namespace
