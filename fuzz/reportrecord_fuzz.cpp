// The service's report checks over any record: a correctly signed body reaches the record
// parser, which never crashes, and a record it accepts is exactly its 13 fields, each followed
// by a tab (a padding part standing for its own two tabs).
#include "fuzz/FuzzSupport.h"
#include "reference_service/ReportRecord.h"

using namespace cloudservice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = qvfuzz::Bytes(data, size);
  ReportHeaders headers{std::string(kProjectId), std::string(kBusinessId),
                        ReportSign(kProjectId, kBusinessId, body)};
  ReportVerdict verdict = CheckReport(headers, body);
  FUZZ_CHECK(verdict.status == 200 || (verdict.status >= 400 && verdict.status < 500));
  FUZZ_CHECK((verdict.status == 200) == verdict.record.has_value());
  if (size > kReportBodyLimit) FUZZ_CHECK(verdict.status == 413);

  std::string reason;
  std::optional<ReportRecord> record = SplitReportRecord(body, reason);
  if (!record) {
    FUZZ_CHECK(!reason.empty());
    return 0;
  }
  std::string joined;
  for (const std::string& field : record->fields) joined += field + "\t";
  FUZZ_CHECK(joined == body);
  return 0;
}
