/*
 * Reads the installer's install-info body by its byte layout and writes the service's one-line
 * JSON answers. ParseInstallInfoRequest trims the body to its braces, then MemberValue finds each
 * key followed by a colon and delimits its value with ClosesValue and StartsMember. Those two
 * accept a closing quote only when another known member or the final brace follows it. The three
 * answer builders share Answer for the outer object and OneLine to print it without indentation.
 */
#include "reference_service/UpdateRequest.h"

#include <json/json.h>

#include <array>

namespace cloudservice {

namespace {

// Only these keys count as the start of a next member, so a quote inside a value followed by some
// other text does not end that value.
constexpr std::array<std::string_view, 4> kMemberNames = {"product", "version", "channelNo",
                                                          "epCode"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t SkipBlanks(std::string_view text, size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// True when `at` starts `"name"` + blanks + ':' for one of the request's member names.
bool StartsMember(std::string_view text, size_t at) {
  if (at >= text.size() || text[at] != '"') return false;
  for (std::string_view name : kMemberNames) {
    if (text.substr(at + 1, name.size()) != name) continue;
    size_t after = at + 1 + name.size();
    if (after < text.size() && text[after] == '"') {
      after = SkipBlanks(text, after + 1);
      if (after < text.size() && text[after] == ':') return true;
    }
  }
  return false;
}

// True when the quote at `quote` closes a value: the next member or the final brace follows.
bool ClosesValue(std::string_view body, size_t quote) {
  size_t at = SkipBlanks(body, quote + 1);
  if (at >= body.size()) return false;
  // A closing brace ends the value only when nothing but blanks follows it, so a quote and brace
  // inside a value do not end it early.
  if (body[at] == '}') return SkipBlanks(body, at + 1) == body.size();
  if (body[at] != ',') return false;
  return StartsMember(body, SkipBlanks(body, at + 1));
}

// The unquoted value (a number, say) ends at the next comma or the final brace.
std::optional<std::string> BareValue(std::string_view body, size_t at) {
  // For `"product": 6,` the search stops at the comma and the blank-trimming loop leaves "6"; with
  // no comma or brace after it the value cannot be delimited.
  size_t end = body.find_first_of(",}", at);
  if (end == std::string_view::npos) return std::nullopt;
  size_t last = end;
  while (last > at && IsBlank(body[last - 1])) --last;
  return std::string(body.substr(at, last - at));
}

// The value of member `name`: empty when the member is absent, nullopt when it is there but
// cannot be delimited.
std::optional<std::string> MemberValue(std::string_view body, std::string_view name) {
  std::string key = "\"" + std::string(name) + "\"";
  // An occurrence of the key that is not followed by a colon is skipped, and the search goes on
  // after it.
  for (size_t at = body.find(key); at != std::string_view::npos; at = body.find(key, at + 1)) {
    size_t colon = SkipBlanks(body, at + key.size());
    if (colon >= body.size() || body[colon] != ':') continue;
    size_t start = SkipBlanks(body, colon + 1);
    if (start >= body.size()) return std::nullopt;
    if (body[start] != '"') return BareValue(body, start);
    // Example: in `"channelNo" :  "a"b","epCode" :  "E"}` the quote after a is followed by b, so
    // scanning goes on to the quote after b, which is followed by a comma and the epCode member;
    // the value is a"b, bytes kept as sent.
    for (size_t q = body.find('"', start + 1); q != std::string_view::npos;
         q = body.find('"', q + 1)) {
      if (ClosesValue(body, q)) return std::string(body.substr(start + 1, q - start - 1));
    }
    return std::nullopt;
  }
  // The key does not occur at all: the member is absent and its value is the empty string, not a
  // failure.
  return std::string();
}

std::string OneLine(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

Json::Value Answer(bool success, const std::string& message) {
  Json::Value root(Json::objectValue);
  root["isSuccess"] = success;
  root["message"] = message;
  return root;
}

}  // namespace

std::optional<InstallInfoRequest> ParseInstallInfoRequest(std::string_view body) {
  size_t first = SkipBlanks(body, 0);
  size_t last = body.size();
  while (last > first && IsBlank(body[last - 1])) --last;
  // Blanks around the object are allowed, but the first and last remaining bytes must be the
  // braces; an empty or all-blank body is refused.
  if (first >= last || body[first] != '{' || body[last - 1] != '}') return std::nullopt;
  body = body.substr(first, last - first);
  auto channel = MemberValue(body, "channelNo");
  auto epCode = MemberValue(body, "epCode");
  // A value that cannot be delimited in either member rejects the whole request.
  if (!channel || !epCode) return std::nullopt;
  return InstallInfoRequest{std::move(*channel), std::move(*epCode)};
}

std::string PackageAddress(const std::string& publicHost, const std::string& relativeFile) {
  static const char* kHex = "0123456789ABCDEF";
  std::string url = "https://" + publicHost + "/";
  for (unsigned char c : relativeFile) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

std::string OfferAnswer(const std::string& downUrl, uint64_t size, uint32_t crc,
                        const std::string& version) {
  Json::Value root = Answer(true, "ok");
  Json::Value& data = root["data"];
  data["state"] = "1";
  data["downUrl"] = downUrl;
  // Size and crc are written as decimal strings, like every other member of data.
  data["size"] = std::to_string(size);
  data["crc"] = std::to_string(crc);
  data["version"] = version;
  return OneLine(root);
}

std::string RefusalAnswer(const std::string& message) {
  // A refusal still reports isSuccess true, because the request was answered; the data carries
  // state 0 with empty or zero values.
  Json::Value root = Answer(true, message);
  Json::Value& data = root["data"];
  data["state"] = "0";
  data["downUrl"] = "";
  data["size"] = "0";
  data["crc"] = "0";
  data["version"] = "";
  return OneLine(root);
}

std::string FailureAnswer(const std::string& message) { return OneLine(Answer(false, message)); }

}  // namespace cloudservice
