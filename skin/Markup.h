// The layout markup: a small XML dialect read in one pass.
//
//   - white space (any character up to and including the space) is skipped where the grammar
//     allows it;
//   - "<!...->" (comments) and "<?...?>" (the declaration, processing instructions) are skipped
//     wherever they stand, also before the declaration;
//   - element and attribute names are runs of letters, digits, "_" and ":";
//   - attribute values are in double quotes only;
//   - &amp; &lt; &gt; &quot; &apos; are replaced in values and text, any other "&" is kept.
//
// On an error the parse fails with one of the messages "Expected start tag",
// "Error parsing element name", "Error while parsing attributes", "Expected attribute value",
// "Error while parsing attribute string", "Expected start-tag closing", "Expected end-tag start",
// "Unmatched closing tag" (or "Elements nested too deeply" past 256 levels), and keeps up to 49 characters of the text at the error position.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace skin {

struct MarkupElement {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> attributes;  // document order
  std::wstring text;
  std::vector<MarkupElement> children;

  // The value of the first attribute with this name, or nullptr.
  const std::wstring* Attribute(std::wstring_view attributeName) const;
};

class CMarkup {
 public:
  // Parses UTF-16 text (one character per element). Text after a NUL character is ignored.
  bool Load(std::wstring_view text);
  // Decodes UTF-8 bytes (skipping a byte-order mark) and parses them.
  bool LoadFromUtf8(std::string_view bytes);

  bool IsValid() const { return valid_; }
  // The document's top-level elements (the first is the root).
  const std::vector<MarkupElement>& Elements() const { return document_.children; }
  const MarkupElement* Root() const;

  const std::wstring& GetLastErrorMessage() const { return errorMessage_; }
  const std::wstring& GetLastErrorLocation() const { return errorLocation_; }

 private:
  bool ParseChildren(MarkupElement& parent);
  bool ParseElement(MarkupElement& parent);
  bool ParseAttributes(MarkupElement& element);
  void SkipWhitespace();
  std::wstring ReadName();
  std::wstring DecodeEntities(std::wstring_view raw) const;
  bool Fail(const wchar_t* message);
  bool AtEnd() const { return pos_ >= text_.size(); }
  wchar_t Peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : L'\0';
  }

  static constexpr int kMaxDepth = 256;
  std::wstring text_;
  size_t pos_ = 0;
  int depth_ = 0;
  MarkupElement document_;
  bool valid_ = false;
  std::wstring errorMessage_;
  std::wstring errorLocation_;
};

}  // namespace skin
