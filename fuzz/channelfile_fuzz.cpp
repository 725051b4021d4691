// The channel-file decipher over any bytes: it never crashes, and for whole blocks deciphering
// then enciphering again gives back the very same file (so an operator's file is read exactly as
// the channelfile tool wrote it).
#include "core/ChannelCipher.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view enciphered = qvfuzz::Bytes(data, size);
  std::string plain;
  int result = DecipherChannelText(enciphered, kChannelFileKey, plain);
  size_t whole = size - size % 8;
  FUZZ_CHECK(result == (whole == size ? kDecipherDone : kDecipherNotBlocks));
  FUZZ_CHECK(plain.size() <= whole && plain.size() + 7 >= whole);
  std::optional<std::string> again = EncipherChannelText(plain, kChannelFileKey);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == enciphered.substr(0, whole));
  return 0;
}
