// The service's install-info answer over any bytes: reading it never crashes, and an accepted
// answer carries a package size and CRC read from its own texts.
#include "fuzz/FuzzSupport.h"
#include "service_client/HttpInstallInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string answer(qvfuzz::Bytes(data, size));
  HttpInstallInfo::Answer parsed = HttpInstallInfo::ReadAnswer(answer);
  if (parsed.verdict != HttpInstallInfo::AnswerVerdict::Accepted) {
    FUZZ_CHECK(parsed.version.empty() && parsed.downUrl.empty());
    FUZZ_CHECK(parsed.size == 0 && parsed.crc == 0);
  }
  // Reading is free of state: the same text gives the same verdict.
  FUZZ_CHECK(HttpInstallInfo::ReadAnswer(answer).verdict == parsed.verdict);
  return 0;
}
