// Install event reports, service side: the checks a report must pass before it is stored.
//
// A report is a POST of one record, 13 fields each followed by a tab, in UTF-8:
//   1 local time of sending   2 run id   3 MAC address   4, 5 empty   6 host address   7 empty
//   8 the product number (28)   9 event code   10 first text   11 second text   12 fifth part
//   13 empty
// Fields 8 to 12 are the event text cut at its tabs into five parts; when the event text gives
// fewer than five, the installer pads with parts that are a single tab each, so a padded
// record shows two tabs per padding part. Padding parts come last, after at least the product
// number and the event code.
//
// Headers: "projectId" RevEzuru, "businessId" RuvorEVIzedE2, and "sign": MD5 over
// key + projectId + "|" + businessId + "|" + record + key (key K7RD4PLMZQ2WX9TBNVHE), as 32
// hexadecimal digits.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cloudservice {

inline constexpr std::string_view kReportKey = "K7RD4PLMZQ2WX9TBNVHE";
inline constexpr std::string_view kProjectId = "RevEzuru";
inline constexpr std::string_view kBusinessId = "RuvorEVIzedE2";
inline constexpr size_t kReportBodyLimit = 64 * 1024;
inline constexpr size_t kReportFieldCount = 13;

struct ReportRecord {
  std::array<std::string, kReportFieldCount> fields;  // as sent; a padding part is "\t"
  int64_t product = 0;                                 // field 8
  int64_t eventCode = 0;                               // field 9
};

// The signature the installer puts in "sign" for this record: 32 upper-case hex digits.
std::string ReportSign(std::string_view projectId, std::string_view businessId,
                       std::string_view record);

// Splits a record into its 13 fields; nullopt with a reason when it has another shape.
std::optional<ReportRecord> SplitReportRecord(std::string_view record, std::string& reason);

bool IsValidUtf8(std::string_view text);

struct ReportHeaders {
  std::optional<std::string> projectId;
  std::optional<std::string> businessId;
  std::optional<std::string> sign;
};

struct ReportVerdict {
  int status = 200;            // 200 when the report is to be stored, else a 4xx code
  std::string reason;          // short text for the answer and the log
  std::optional<ReportRecord> record;
};

// Every check of a report, in order: size, ids, signature, encoding, record shape.
ReportVerdict CheckReport(const ReportHeaders& headers, std::string_view body);

}  // namespace cloudservice
