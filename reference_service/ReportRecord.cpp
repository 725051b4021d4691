/*
 * Checks an install event report in the order CheckReport sets: body size, the two ids, the MD5
 * sign, UTF-8, then record shape. SplitReportRecord undoes the installer's padding: it cuts the
 * body at tabs, works out from the piece count how many padding parts there are, checks that their
 * pieces are empty, and stores each padding part as a single tab, so every accepted record yields
 * 13 fields.
 */
#include "reference_service/ReportRecord.h"

#include "service_client/Md5.h"

#include <charconv>
#include <vector>

namespace cloudservice {

namespace {

constexpr size_t kFirstEventField = 7;  // index of field 8
constexpr size_t kEventParts = 5;       // fields 8 to 12
constexpr size_t kMinRealParts = 2;     // the product number and the event code

// Cuts at every tab; every piece must end with a tab.
std::optional<std::vector<std::string_view>> TabTerminatedPieces(std::string_view record) {
  // Requiring a final tab means the loop below, which keeps only pieces that a tab ends, drops no
  // text.
  if (record.empty() || record.back() != '\t') return std::nullopt;
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t tab = record.find('\t'); tab != std::string_view::npos;
       tab = record.find('\t', start)) {
    pieces.push_back(record.substr(start, tab - start));
    start = tab + 1;
  }
  return pieces;
}

bool ParseInteger(std::string_view text, int64_t& value) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "28x" fails, as does "+28" (from_chars takes no plus sign)
  // and any value beyond int64_t.
  return ec == std::errc() && end == text.data() + text.size();
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // ASCII-only case folding, which is all that hexadecimal digits need.
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

ReportVerdict Refuse(int status, std::string reason) {
  ReportVerdict verdict;
  verdict.status = status;
  verdict.reason = std::move(reason);
  return verdict;
}

}  // namespace

std::string ReportSign(std::string_view projectId, std::string_view businessId,
                       std::string_view record) {
  std::string input;
  input.reserve(record.size() + 2 * kReportKey.size() + projectId.size() + businessId.size() + 2);
  input.append(kReportKey).append(projectId).append("|").append(businessId).append("|");
  input.append(record).append(kReportKey);
  return Md5HexUpper(input);
}

std::optional<ReportRecord> SplitReportRecord(std::string_view record, std::string& reason) {
  auto pieces = TabTerminatedPieces(record);
  if (!pieces) {
    reason = "record does not end with a tab";
    return std::nullopt;
  }
  // Each padding part adds one empty piece: n pieces hold 13 fields with n - 13 paddings.
  size_t n = pieces->size();
  // Example: an event text of two parts gives three padding parts and 13 + 3 = 16 pieces; 3 is at
  // most 5 - 2, so it passes, while 17 pieces would leave fewer than the product number and the
  // event code.
  size_t paddings = n >= kReportFieldCount ? n - kReportFieldCount : 0;
  if (n < kReportFieldCount || paddings > kEventParts - kMinRealParts) {
    reason = "record has " + std::to_string(n) + " tab-terminated fields, expected 13";
    return std::nullopt;
  }
  size_t realParts = kEventParts - paddings;
  // With 3 paddings, realParts is 2, padStart is 9, and pieces 9 to 14 (two per padding part) must
  // all be empty.
  size_t padStart = kFirstEventField + realParts;
  for (size_t i = padStart; i < padStart + 2 * paddings; ++i) {
    if (!(*pieces)[i].empty()) {
      reason = "record has " + std::to_string(n) + " tab-terminated fields, expected 13";
      return std::nullopt;
    }
  }
  ReportRecord result;
  for (size_t i = 0; i < padStart; ++i) result.fields[i] = (*pieces)[i];
  // Fields padStart to 11 become "\t"; field 13 is always the last piece, whatever the piece
  // count.
  for (size_t i = padStart; i < kFirstEventField + kEventParts; ++i) result.fields[i] = "\t";
  result.fields[kReportFieldCount - 1] = pieces->back();
  if (!ParseInteger(result.fields[7], result.product) ||
      !ParseInteger(result.fields[8], result.eventCode)) {
    reason = "fields 8 and 9 must be the product number and the event code";
    return std::nullopt;
  }
  return result;
}

bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra = 0;
    uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, code = c & 0x07;
    } else {
      return false;
    }
    // `>=` because the last continuation byte, at i + extra, must itself be inside the text.
    if (i + extra >= text.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The lead-byte range C2 to DF already excludes overlong two-byte forms, so only three- and
    // four-byte forms are checked here; surrogates and values over 10FFFF are refused too.
    bool overlong = (extra == 2 && code < 0x800) || (extra == 3 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

ReportVerdict CheckReport(const ReportHeaders& headers, std::string_view body) {
  if (body.size() > kReportBodyLimit) return Refuse(413, "report body over 64 KiB");
  if (headers.projectId.value_or("") != kProjectId) return Refuse(403, "unknown projectId");
  if (headers.businessId.value_or("") != kBusinessId) return Refuse(403, "unknown businessId");
  if (!headers.sign) return Refuse(403, "missing sign");
  // The sign is computed over the raw body, so any changed byte fails; because this comes before
  // the UTF-8 and shape checks, only signed reports get those 400 answers.
  if (!EqualsIgnoringCase(*headers.sign, ReportSign(kProjectId, kBusinessId, body))) {
    return Refuse(403, "wrong sign");
  }
  if (!IsValidUtf8(body)) return Refuse(400, "record is not UTF-8");
  ReportVerdict verdict;
  verdict.record = SplitReportRecord(body, verdict.reason);
  if (!verdict.record) return Refuse(400, verdict.reason);
  verdict.reason = "stored";
  return verdict;
}

}  // namespace cloudservice
