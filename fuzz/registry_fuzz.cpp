// The registry's hive reader over any file text: it never crashes, and a hive it accepts is
// written back in a form that reads again to the very same text (what a change of one value
// writes loses nothing of the rest).
#include "fuzz/FuzzSupport.h"
#include "platform/system/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string canonical;
  if (!platform::ReadHiveText(qvfuzz::Bytes(data, size), &canonical)) return 0;
  std::string again;
  FUZZ_CHECK(platform::ReadHiveText(canonical, &again));
  FUZZ_CHECK(again == canonical);
  return 0;
}
