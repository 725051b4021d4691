// The package header reader (coder chains, unpacked size) over any bytes, read from memory:
// nothing may crash or read outside the bytes, and whatever it answers is consistent.
#include <string>

#include "engine/PackageCoders.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(qvfuzz::Bytes(data, size));
  PackageReader read = [&bytes](uint64_t offset, size_t length, std::string& out) {
    if (offset > bytes.size() || length > bytes.size() - offset) return false;
    out = bytes.substr(offset, length);
    return true;
  };
  std::string error;
  auto coders = ReadPackageCoders(read, error);
  FUZZ_CHECK(coders.has_value() || !error.empty());
  if (coders) {
    auto reason = UndecodableReason(*coders);
    FUZZ_CHECK(!reason || !reason->empty());
  }
  return 0;
}
