#include "http/PackageRange.h"

#include <charconv>

#include "http/HttpClientSettings.h"

namespace comm {

namespace {

// "bytes FIRST-LAST/TOTAL": true with total when it names exactly first..last.
bool ContentRangeIs(const std::string& text, uint64_t first, uint64_t last, uint64_t& total) {
  std::string expected = "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/";
  if (text.rfind(expected, 0) != 0) return false;
  const char* begin = text.data() + expected.size();
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(begin, end, total);
  return ec == std::errc() && stop == end && begin != end && total > last;
}

std::string Validator(const httplib::Response& head) {
  if (head.has_header("ETag")) return head.get_header_value("ETag");
  return head.get_header_value("Last-Modified");
}

}  // namespace

RangeAnswer fetch_range(httplib::ClientImpl& client, const std::string& path, uint64_t first,
                        uint64_t last, const httplib::Headers& headers) {
  RangeAnswer answer;
  const uint64_t wanted = last - first + 1;
  httplib::Headers request = headers;
  request.emplace("Range", "bytes=" + std::to_string(first) + "-" + std::to_string(last));
  bool rangeRight = false;
  auto result = client.Get(
      path.c_str(), WithUserAgent(request),
      [&](const httplib::Response& head) {
        answer.status = head.status;
        answer.validator = Validator(head);
        rangeRight = head.status == 206 &&
                     ContentRangeIs(head.get_header_value("Content-Range"), first, last, answer.total);
        return rangeRight;  // anything else: its body is not wanted
      },
      [&](const char* data, size_t length) {
        if (length > wanted - answer.bytes.size()) return false;  // more than asked for
        answer.bytes.append(data, length);
        return true;
      });
  if (answer.status == 200) {
    answer.kind = RangeAnswer::Kind::NoRanges;
  } else if (rangeRight && result && answer.bytes.size() == wanted) {
    answer.kind = RangeAnswer::Kind::Piece;
  } else {
    answer.detail = answer.status == 0 ? "no answer (" + httplib::to_string(result.error()) + ")"
                    : !rangeRight      ? "status " + std::to_string(answer.status) + " without the range asked for"
                                       : "a body of " + std::to_string(answer.bytes.size()) + " bytes for " +
                                             std::to_string(wanted) + " asked";
  }
  if (answer.kind != RangeAnswer::Kind::Piece) answer.bytes.clear();
  return answer;
}

}  // namespace comm
