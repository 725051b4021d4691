// The layout markup: what parses, what fails with which message, and the layout file limits.
#include <string>

#include "SkinFixture.h"
#include "skin/Markup.h"

namespace {

using skin::CMarkup;

// One malformed document, the message Load must report, and the start of the text found at the
// error position.
struct ErrorCase {
  const char* what;
  const wchar_t* markup;
  const wchar_t* message;
  const wchar_t* location;  // the text at the error position starts with this
};

// Each case must fail, report its message and position, and leave no root behind.
TEST(Markup, EachMalformedDocumentFailsWithItsMessage) {
  const ErrorCase cases[] = {
      {"text before the root", L"hello <Window/>", L"Expected start tag", L"hello"},
      {"text between elements", L"<Window><A/> x <B/></Window>", L"Expected start tag", L"x <B/>"},
      {"empty element name", L"<Window>< A/></Window>", L"Error parsing element name", L" A/>"},
      {"attribute without equals", L"<Window size></Window>", L"Error while parsing attributes", L"></Window>"},
      {"single-quoted value", L"<Window size='1,2'/>", L"Expected attribute value", L"'1,2'/>"},
      {"unquoted value", L"<Window size=12/>", L"Expected attribute value", L"12/>"},
      {"value not closed", L"<Window size=\"12/>", L"Error while parsing attribute string", L""},
      {"junk after attributes", L"<Window a=\"1\" !/>", L"Expected start-tag closing", L"!/>"},
      {"element never closed", L"<Window><Font/>", L"Expected end-tag start", L""},
      {"closing tag of another name", L"<Window><A></B></Window>", L"Unmatched closing tag", L""},
      {"closing tag with space", L"<Window></Window >", L"Unmatched closing tag", L" >"},
      {"stray closing tag at the top", L"<Window/></Window>", L"Unmatched closing tag", L""},
  };
  for (const ErrorCase& c : cases) {
    CMarkup markup;
    EXPECT_FALSE(markup.Load(c.markup)) << c.what;
    EXPECT_EQ(markup.GetLastErrorMessage(), c.message) << c.what;
    // rfind with a start of 0 can only match at index 0, so this is a starts-with test on the
    // reported location.
    EXPECT_EQ(markup.GetLastErrorLocation().rfind(c.location, 0), 0u)
        << c.what << ": " << platform::ToUtf8(markup.GetLastErrorLocation());
    EXPECT_EQ(markup.Root(), nullptr) << c.what;
  }
}

TEST(Markup, ErrorLocationKeepsAtMost49Characters) {
  CMarkup markup;
  std::wstring tail(200, L'x');
  // The junk after the closing root tag is the error, and more than 200 characters follow it, yet
  // the reported location is cut to 49 at most.
  EXPECT_FALSE(markup.Load(L"<Window>" + tail + L"</Window>" + L"junk" + tail));
  EXPECT_LE(markup.GetLastErrorLocation().size(), 49u);
}

TEST(Markup, CommentsAndDeclarationsAreSkippedWhereverTheyStand) {
  CMarkup markup;
  // A comment stands before the declaration, and another comment and a processing instruction sit
  // inside Window; all are skipped, so Label is the only child.
  ASSERT_TRUE(markup.Load(
      L"<!-- 安装窗口 -->\n<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\" ?>\n"
      L"<Window size=\"600,422\"><!-- inside --><?pi x?><Label text=\"a\"/></Window>"));
  const skin::MarkupElement* root = markup.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->name, L"Window");
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(root->children[0].name, L"Label");
}

TEST(Markup, EntitiesAreReplacedAndOtherAmpersandsKept) {
  CMarkup markup;
  ASSERT_TRUE(markup.Load(
      L"<A v=\"&amp;&lt;&gt;&quot;&apos; &copy; a&b\">x &lt; y</A>"));
  // Only the five XML entities are replaced; &copy; and the lone & in a&b stay as written.
  EXPECT_EQ(*markup.Root()->Attribute(L"v"), L"&<>\"' &copy; a&b");
  EXPECT_EQ(markup.Root()->text, L"x < y");
}

TEST(Markup, AttributesKeepDocumentOrderAndWhiteSpaceInValues) {
  CMarkup markup;
  // Spaces around =, a tab between attributes, a repeated name b and the characters : and _ in a
  // name are all accepted; both b attributes are kept, in document order, and the spaces inside "
  // 1 " survive.
  ASSERT_TRUE(markup.Load(L"<A  b = \" 1 \"\ta=\"2\" b=\"3\" ns:x_1=\"4\" />"));
  const auto& attributes = markup.Root()->attributes;
  ASSERT_EQ(attributes.size(), 4u);
  EXPECT_EQ(attributes[0], std::make_pair(std::wstring(L"b"), std::wstring(L" 1 ")));
  EXPECT_EQ(attributes[1].first, L"a");
  EXPECT_EQ(attributes[2].second, L"3");
  EXPECT_EQ(attributes[3].first, L"ns:x_1");
}

TEST(Markup, Utf8WithByteOrderMarkLoads) {
  CMarkup markup;
  // The byte order mark is skipped and the UTF-8 value is decoded into the wide string compared
  // below.
  ASSERT_TRUE(markup.LoadFromUtf8("\xEF\xBB\xBF<Label text=\"\xE5\xAE\x89\xE8\xA3\x85\"/>"));
  EXPECT_EQ(*markup.Root()->Attribute(L"text"), L"安装");
}

TEST(Markup, HostileNestingFailsInsteadOfExhaustingTheStack) {
  std::wstring deep;
  // 100000 unclosed open tags; the parser stops at its depth limit with its own message instead of
  // recursing once per level.
  for (int i = 0; i < 100000; ++i) deep += L"<a>";
  CMarkup markup;
  EXPECT_FALSE(markup.Load(deep));
  EXPECT_EQ(markup.GetLastErrorMessage(), L"Elements nested too deeply");
}

class LayoutFile : public skintest::SkinTest {};

// A layout of exactly n bytes: a valid document padded with a comment.
std::string LayoutOfSize(size_t n) {
  // A complete document followed by an open comment; n must be at least head.size() + tail.size(),
  // since the padding length is their difference.
  std::string head = "<Window><Label name=\"l\"/></Window><!--";
  std::string tail = "-->";
  return head + std::string(n - head.size() - tail.size(), 'x') + tail;
}

TEST_F(LayoutFile, FourMebibytesLoadAndOneByteMoreIsTooLarge) {
  // 4194304 is 4 * 1024 * 1024, the largest accepted size; over.xml is the same document with one
  // more padding byte.
  WriteSkinFile("exact.xml", LayoutOfSize(4194304));
  WriteSkinFile("over.xml", LayoutOfSize(4194305));
  skin::CLayoutBuilder builder;
  skin::CControlUI* root = builder.Create(L"exact.xml", "", nullptr, &host_);
  ASSERT_NE(root, nullptr) << platform::ToUtf8(builder.GetLastErrorMessage());
  // The caller owns the root that Create returns.
  delete root;
  EXPECT_EQ(builder.Create(L"over.xml", "", nullptr, &host_), nullptr);
  EXPECT_EQ(builder.GetLastErrorMessage(), L"File too large");
}

TEST_F(LayoutFile, FileErrorsHaveTheirMessages) {
  WriteSkinFile("empty.xml", "");
  // The single-quoted value passes the parser's message straight through, the same one the markup
  // cases expect.
  WriteSkinFile("broken.xml", "<Window size='600,422'/>");
  struct Case {
    const wchar_t* name;
    const wchar_t* message;
  } cases[] = {
      {L"empty.xml", L"File is empty"},
      {L"missing.xml", L"Error opening file"},
      {L"broken.xml", L"Expected attribute value"},
  };
  for (const Case& c : cases) {
    skin::CLayoutBuilder builder;
    EXPECT_EQ(builder.Create(c.name, "", nullptr, &host_), nullptr);
    EXPECT_EQ(builder.GetLastErrorMessage(), c.message) << platform::ToUtf8(c.name);
  }
}

TEST_F(LayoutFile, ArchiveEntriesHaveTheArchiveMessages) {
  skintest::ZipWriter zip;
  zip.Add("ok.xml", "<Window><Label/></Window>");
  zip.Add("stored.xml", "<Window><Label/></Window>", false);
  zip.Add("empty.xml", "");
  zip.Add("big.xml", LayoutOfSize(4194305));
  std::string bytes = zip.Bytes();
  // From here on the builder reads layouts from this archive; the third argument false in Add
  // makes an entry stored rather than deflated.
  ASSERT_TRUE(skin::SkinResources::SetResourceZip(bytes.data(), bytes.size()));
  WriteSkinFile("beside.xml", "<Window><Label/></Window>");  // never looked at with an archive

  struct Case {
    const wchar_t* name;
    const wchar_t* message;
  } cases[] = {
      {L"empty.xml", L"File is empty"},
      {L"big.xml", L"File too large"},
      {L"beside.xml", L"Could not find ziped file"},
  };
  // beside.xml exists on disk but not in the archive, so it fails with the archive's lookup
  // message.
  for (const Case& c : cases) {
    skin::CLayoutBuilder builder;
    EXPECT_EQ(builder.Create(c.name, "", nullptr, &host_), nullptr);
    EXPECT_EQ(builder.GetLastErrorMessage(), c.message) << platform::ToUtf8(c.name);
  }
  for (const wchar_t* name : {L"ok.xml", L"stored.xml"}) {  // deflated and stored entries
    skin::CLayoutBuilder builder;
    skin::CControlUI* root = builder.Create(name, "", nullptr, &host_);
    EXPECT_NE(root, nullptr) << platform::ToUtf8(name);
    delete root;
  }
}

TEST_F(LayoutFile, DamagedArchiveMessages) {
  skintest::ZipWriter zip;
  zip.Add("CheckWnd.xml", "<Window><Label/></Window><!-- padding padding padding -->");
  std::string bytes = zip.Bytes();
  bytes[44] ^= 0x5A;  // in the deflated data, after the header and the name
  // The damaged archive is still accepted; the flipped byte shows only when the entry is inflated,
  // which gives "Could not unzip file".
  skin::SkinResources::SetResourceZip(bytes.data(), bytes.size());
  skin::CLayoutBuilder builder;
  EXPECT_EQ(builder.Create(L"CheckWnd.xml", "", nullptr, &host_), nullptr);
  EXPECT_EQ(builder.GetLastErrorMessage(), L"Could not unzip file");

  std::string garbage = "this is no zip archive at all";
  EXPECT_FALSE(skin::SkinResources::SetResourceZip(garbage.data(), garbage.size()));
  EXPECT_EQ(builder.Create(L"CheckWnd.xml", "", nullptr, &host_), nullptr);
  // After the garbage archive is refused, Create fails before any entry is looked up.
  EXPECT_EQ(builder.GetLastErrorMessage(), L"Error opening zip file");
}

}  // namespace

namespace {

// Every prefix and many single-byte corruptions of valid inputs: the readers must answer (with
// a result or a failure) and never crash or read out of bounds.
TEST(DamagedInput, TruncatedAndCorruptedFilesFailCleanly) {
  // An archive with one deflated layout and one stored PNG, so both extraction paths see damaged
  // input.
  skintest::ZipWriter writer;
  writer.Add("a.xml", "<Window size=\"600,422\"><VerticalLayout><Label text=\"&amp;\"/></VerticalLayout></Window>");
  writer.Add("b.png", skintest::SolidPng(3, 3, 0xFF123456), false);
  const std::string zip = writer.Bytes();
  const std::string layout =
      "<!-- x --><?xml version=\"1.0\"?><Window a=\"1\"><Font name=\"f\"/><VerticalLayout>"
      "<Button name=\"b\" pos=\"1,2,3,4\"/></VerticalLayout></Window>";
  const std::string png = skintest::SolidPng(5, 5, 0x80FF0000);

  // Every reader is fed the same bytes whatever they hold, including opening the archive and
  // extracting each listed entry; results are ignored, because the test only asks that each call
  // returns.
  auto check = [](const std::string& bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (auto archive = skin::ZipArchive::Open(bytes.data(), bytes.size())) {
      for (const auto& entry : archive->Entries()) {
        std::vector<uint8_t> out;
        archive->Extract(entry.name, out);
      }
    }
    skin::DecodeImage(data, bytes.size());
    skin::DecodeIcon(data, bytes.size());
    skin::DecodeAnimation(data, bytes.size());
    skin::CMarkup markup;
    markup.LoadFromUtf8(bytes);
  };
  for (const std::string* input : {&zip, &layout, &png}) {
    // Every prefix, from the empty string to the whole input.
    for (size_t length = 0; length <= input->size(); ++length) check(input->substr(0, length));
    uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
      std::string damaged = *input;
      // A fixed seed makes the 300 corruptions repeat on every run; each one writes bits 16 to 23
      // of the seed at position seed % size.
      seed = seed * 1103515245 + 12345;
      damaged[seed % damaged.size()] = static_cast<char>(seed >> 16);
      check(damaged);
    }
  }
  skin::CMarkup markup;
  // The intact layout still parses, so the failures above came from the damage and not from the
  // input itself.
  EXPECT_TRUE(markup.LoadFromUtf8(layout));  // the undamaged layout still reads
}

}  // namespace
