/*
 * Parses layout text into a MarkupElement tree in one recursive-descent pass. Load resets the
 * cursor, depth and document, then ParseChildren, ParseElement and ParseAttributes advance the
 * shared pos_ over text_. depth_ bounds the recursion. On any failure Fail records the message and
 * nearby text, and Load empties the document, so the tree is either complete or empty. text_ is
 * released after each parse, leaving only the tree.
 */
#include "skin/Markup.h"

#include "platform/system/Text.h"

namespace skin {
namespace {

bool IsNameChar(wchar_t ch) {
  if ((ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z') || (ch >= L'0' && ch <= L'9')) {
    return true;
  }
  // Letters beyond ASCII count as letters too (a tag or attribute may be written in Chinese).
  return ch == L'_' || ch == L':' || ch >= 0x80;
}

// NUL is excluded, though Load has already cut the text at the first NUL.
bool IsSpace(wchar_t ch) { return ch > 0 && ch <= L' '; }

}  // namespace

const std::wstring* MarkupElement::Attribute(std::wstring_view attributeName) const {
  for (const auto& [name, value] : attributes) {
    if (name == attributeName) return &value;
  }
  return nullptr;
}

const MarkupElement* CMarkup::Root() const {
  // Only the first top-level element is the root; others remain reachable through Elements.
  return valid_ && !document_.children.empty() ? &document_.children.front() : nullptr;
}

bool CMarkup::LoadFromUtf8(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return Load(platform::FromUtf8(bytes));
}

bool CMarkup::Load(std::wstring_view text) {
  // find returns npos when there is no NUL, and substr then keeps the whole text.
  text_.assign(text.substr(0, text.find(L'\0')));
  pos_ = 0;
  depth_ = 0;
  document_ = MarkupElement{};
  errorMessage_.clear();
  errorLocation_.clear();
  valid_ = ParseChildren(document_);
  // ParseChildren stops without error at "</", so leftover text at the top level means a closing
  // tag with no opener.
  if (valid_ && !AtEnd()) valid_ = Fail(L"Unmatched closing tag");  // a stray "</..." at the top
  if (!valid_) document_ = MarkupElement{};
  text_.clear();
  return valid_;
}

bool CMarkup::Fail(const wchar_t* message) {
  // The message is capped at 99 characters, and the location shows up to 49 characters from pos_.
  // The min covers pos_ having been moved past the end.
  errorMessage_ = std::wstring(message).substr(0, 99);
  errorLocation_ = text_.substr(std::min(pos_, text_.size()), 49);
  return false;
}

void CMarkup::SkipWhitespace() {
  while (!AtEnd() && IsSpace(text_[pos_])) ++pos_;
}

std::wstring CMarkup::ReadName() {
  size_t start = pos_;
  while (!AtEnd() && IsNameChar(text_[pos_])) ++pos_;
  return text_.substr(start, pos_ - start);
}

// A list of children ends at "</" (left for the caller) or at the end of the text.
bool CMarkup::ParseChildren(MarkupElement& parent) {
  for (;;) {
    SkipWhitespace();
    if (AtEnd()) return true;
    if (Peek() != L'<') return Fail(L"Expected start tag");
    wchar_t next = Peek(1);
    if (next == L'/') return true;
    // An unterminated comment or declaration moves pos_ to the end, so the rest of the text is
    // swallowed and the parse ends there.
    if (next == L'!' || next == L'?') {
      const wchar_t* terminator = next == L'!' ? L"->" : L"?>";
      size_t end = text_.find(terminator, pos_ + 2);
      pos_ = end == std::wstring::npos ? text_.size() : end + 2;
      continue;
    }
    if (!ParseElement(parent)) return false;
  }
}

bool CMarkup::ParseElement(MarkupElement& parent) {
  // Nesting this deep is no layout; refusing it keeps a hostile file from exhausting the stack.
  if (depth_ >= kMaxDepth) return Fail(L"Elements nested too deeply");
  ++pos_;  // "<"
  MarkupElement element;
  element.name = ReadName();
  if (element.name.empty()) return Fail(L"Error parsing element name");
  if (!ParseAttributes(element)) return false;
  // A self-closing element has no text and no children.
  if (Peek() == L'/' && Peek(1) == L'>') {
    pos_ += 2;
    parent.children.push_back(std::move(element));
    return true;
  }
  if (Peek() != L'>') return Fail(L"Expected start-tag closing");
  ++pos_;

  // Only the text between the start tag and the first "<" is kept. Text after a child element
  // fails, as in "<a><b/>x</a>", where "x" gives "Expected start tag".
  size_t textStart = pos_;
  while (!AtEnd() && text_[pos_] != L'<') ++pos_;
  element.text = DecodeEntities(std::wstring_view(text_).substr(textStart, pos_ - textStart));

  ++depth_;
  bool childrenParsed = ParseChildren(element);
  --depth_;
  if (!childrenParsed) return false;
  // ParseChildren returned at "</" or at the end; Peek returns NUL at the end, which gives this
  // error for a missing closing tag.
  if (Peek() != L'<') return Fail(L"Expected end-tag start");
  pos_ += 2;  // "</"
  std::wstring closing = ReadName();
  // Names must match exactly, with no space before ">": "</a >" fails.
  if (closing != element.name || Peek() != L'>') return Fail(L"Unmatched closing tag");
  ++pos_;
  parent.children.push_back(std::move(element));
  return true;
}

bool CMarkup::ParseAttributes(MarkupElement& element) {
  for (;;) {
    SkipWhitespace();
    // Stops at the first non-name character and leaves "/" or ">" for ParseElement to check.
    if (AtEnd() || !IsNameChar(text_[pos_])) return true;
    std::wstring name = ReadName();
    SkipWhitespace();
    if (Peek() != L'=') return Fail(L"Error while parsing attributes");
    ++pos_;
    SkipWhitespace();
    if (Peek() != L'"') return Fail(L"Expected attribute value");
    ++pos_;
    // A value ends at the next double quote, so a literal quote must be written &quot;. The value
    // may span lines.
    size_t close = text_.find(L'"', pos_);
    if (close == std::wstring::npos) return Fail(L"Error while parsing attribute string");
    std::wstring value = DecodeEntities(std::wstring_view(text_).substr(pos_, close - pos_));
    pos_ = close + 1;
    // Duplicate names are all kept in order; MarkupElement::Attribute returns the first.
    element.attributes.emplace_back(std::move(name), std::move(value));
  }
}

std::wstring CMarkup::DecodeEntities(std::wstring_view raw) const {
  static const std::pair<std::wstring_view, wchar_t> kEntities[] = {
      {L"&amp;", L'&'}, {L"&lt;", L'<'}, {L"&gt;", L'>'}, {L"&quot;", L'"'}, {L"&apos;", L'\''}};
  std::wstring out;
  out.reserve(raw.size());
  // Decoding is a single pass and decoded characters are not reread: "&amp;lt;" becomes "&lt;",
  // not "<". Unknown entities such as "&nbsp;" are copied unchanged.
  for (size_t i = 0; i < raw.size();) {
    bool replaced = false;
    if (raw[i] == L'&') {
      for (const auto& [entity, ch] : kEntities) {
        if (raw.substr(i, entity.size()) == entity) {
          out += ch;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += raw[i++];
  }
  return out;
}

}  // namespace skin
