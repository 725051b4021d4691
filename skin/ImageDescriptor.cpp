/*
 * Parses a skin image descriptor into draw items. The whole descriptor starts out as the file
 * name, and key='value' pairs then override the fields of the current item. ParseImageDescriptor
 * reads the descriptor and then the modify text into one reader, so the pairs in modify apply on
 * top. Each file key after the first pushes the current item and starts a new one that carries the
 * earlier fields, and Finish appends the last item.
 */
#include "skin/ImageDescriptor.h"

#include <algorithm>

namespace skin {
namespace {

// Covers space and control characters but not NUL.
bool IsSpace(wchar_t ch) { return ch > 0 && ch <= L' '; }

class DescriptorReader {
 public:
  explicit DescriptorReader(std::wstring_view descriptor) { item_.file = descriptor; }

  void Read(std::wstring_view text) {
    size_t pos = 0;
    for (;;) {
      while (pos < text.size() && IsSpace(text[pos])) ++pos;
      if (pos >= text.size()) return;
      size_t keyStart = pos;
      while (pos < text.size() && text[pos] != L'=' && !IsSpace(text[pos])) ++pos;
      std::wstring_view key = text.substr(keyStart, pos - keyStart);
      // Reading stops at the first pair that is not key='…', and the pairs before it are kept.
      if (pos + 1 >= text.size() || text[pos] != L'=' || text[pos + 1] != L'\'') return;
      pos += 2;
      size_t close = text.find(L'\'', pos);
      if (close == std::wstring_view::npos) return;
      std::wstring_view value = text.substr(pos, close - pos);
      pos = close + 1;
      // An empty value leaves the field as it was.
      if (!value.empty()) Apply(key, value);
      // After a closing quote only a space continues, so in "file='a'dest='…'" everything after
      // file is ignored.
      if (pos < text.size() && text[pos] != L' ') return;
    }
  }

  std::vector<ImageDrawItem> Finish() {
    items_.push_back(item_);
    return std::move(items_);
  }

 private:
  void Apply(std::wstring_view key, std::wstring_view value) {
    if (key == L"file") {
      // The pushed item keeps its fields in the new one: "file='a' dest='0,0,1,1' file='b'" gives
      // two items, both with that dest.
      if (files_++ > 0) items_.push_back(item_);
      item_.file = value;
    } else if (key == L"res") {
      item_.file = value;
    } else if (key == L"restype") {
      item_.resType = value;
    } else if (key == L"dest") {
      item_.dest = ParseRect(value);
      item_.hasDest = true;
    } else if (key == L"source") {
      item_.source = ParseRect(value);
      item_.hasSource = true;
    } else if (key == L"corner") {
      item_.corner = ParseRect(value);
    } else if (key == L"mask") {
      item_.mask = ParseColor(value);
    } else if (key == L"fade") {
      // The fade value is clamped, so 300 becomes 255 and -5 becomes 0.
      item_.fade = static_cast<uint8_t>(std::clamp(ParseInteger(value), 0, 255));
    } else if (key == L"hole") {
      // Only the exact value "true" switches these flags on.
      item_.hole = value == L"true";
    } else if (key == L"xtiled") {
      item_.xtiled = value == L"true";
    } else if (key == L"ytiled") {
      item_.ytiled = value == L"true";
    }
  }

  ImageDrawItem item_;
  std::vector<ImageDrawItem> items_;
  int files_ = 0;
};

}  // namespace

std::vector<ImageDrawItem> ParseImageDescriptor(std::wstring_view descriptor,
                                                std::wstring_view modify) {
  DescriptorReader reader(descriptor);
  reader.Read(descriptor);
  reader.Read(modify);
  return reader.Finish();
}

}  // namespace skin
