// The INI reader over any file bytes: every lookup of the installer's keys ends, writes inside
// the buffer it was given and ends it with a zero.
#include "fuzz/FuzzSupport.h"
#include "platform/system/Ini.h"

#include <cwchar>
#include <vector>

namespace {

struct Lookup {
  const wchar_t* section;
  const wchar_t* key;
};

constexpr Lookup kLookups[] = {
    {L"Installer", L"InstallerPath"}, {L"Installer", L"DisPlayName"},
    {L"Public", L"channel"},          {L"Public", L"epCode"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = qvfuzz::Bytes(data, size);
  for (uint32_t capacity : {2u, 260u}) {
    for (const Lookup& lookup : kLookups) {
      // One spare slot past the end shows a write beyond what the reader was given.
      std::vector<wchar_t> buffer(capacity + 1, L'#');
      uint32_t copied = platform::GetPrivateProfileStringFromBytes(
          bytes, lookup.section, lookup.key, L"fallback  ", buffer.data(), capacity);
      FUZZ_CHECK(copied < capacity);
      FUZZ_CHECK(buffer[copied] == L'\0');
      FUZZ_CHECK(buffer[capacity] == L'#');
    }
  }
  return 0;
}
