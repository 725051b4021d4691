// The in-memory ZIP reader of the skin package over any bytes: opening and extracting every
// entry never crashes, never allocates more than the entry's stated size allows, and an entry
// that extracts has exactly its stated size.
#include "fuzz/FuzzSupport.h"
#include "skin/SkinResources.h"

namespace {

// What the fuzzer lets one entry grow to; larger entries must be refused as TooLarge.
constexpr uint64_t kMaxEntry = 16 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto archive = skin::ZipArchive::Open(data, size);
  if (!archive) return 0;
  for (const skin::ZipArchive::Entry& entry : archive->Entries()) {
    FUZZ_CHECK(archive->Find(entry.name) != nullptr);
    std::vector<uint8_t> out;
    auto result = archive->Extract(entry.name, out, kMaxEntry);
    // Find (and so Extract) takes the first entry of a name; only that one is judged here.
    if (archive->Find(entry.name) != &entry) continue;
    if (result == skin::ZipArchive::ExtractResult::Ok) FUZZ_CHECK(out.size() == entry.size);
    if (entry.size > kMaxEntry) FUZZ_CHECK(result == skin::ZipArchive::ExtractResult::TooLarge);
  }
  return 0;
}
