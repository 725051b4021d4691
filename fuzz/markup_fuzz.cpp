// The layout markup parser over any bytes: parsing never crashes, and a document it accepts
// has a root while one it refuses says why.
#include "fuzz/FuzzSupport.h"
#include "skin/Markup.h"

namespace {

size_t CountElements(const skin::MarkupElement& element) {
  size_t count = 1;
  for (const skin::MarkupElement& child : element.children) count += CountElements(child);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  skin::CMarkup markup;
  bool valid = markup.LoadFromUtf8(qvfuzz::Bytes(data, size));
  FUZZ_CHECK(valid == markup.IsValid());
  if (!valid) {
    FUZZ_CHECK(!markup.GetLastErrorMessage().empty());
    FUZZ_CHECK(markup.Root() == nullptr);
    FUZZ_CHECK(markup.GetLastErrorLocation().size() <= 49);
    return 0;
  }
  // An accepted document may be empty (only comments); one with elements has its first as root.
  FUZZ_CHECK((markup.Root() != nullptr) == !markup.Elements().empty());
  if (markup.Root()) FUZZ_CHECK(CountElements(*markup.Root()) <= size);
  return 0;
}
