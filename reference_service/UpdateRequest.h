// The install-info exchange, service side: reading the installer's request body and writing
// the one-line JSON answer it expects.
//
// The installer builds its body by concatenation and inserts channel and epCode without any
// escaping, in its ANSI code page:
//   {<TAB>"product": 6,<TAB>"version" : "0.0.0.0" , "channelNo" :  "C","epCode" :  "E"}
// so the body is read by its layout, not by a JSON parser: a value runs from the quote after
// its key's colon to the first quote that is followed by the next member or by the closing
// brace. Values are taken byte for byte as sent (no unescaping), which is what the installer
// means by them.
//
// The answer is one line (no line break after it: the installer reads only the last line):
//   {"data":{"crc":"...","downUrl":"https://host/packages/x.7z","size":"...","state":"1",
//    "version":"..."},"isSuccess":true,"message":"ok"}
// with "state" "0" for a refused channel; every member of "data" is a string.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cloudservice {

struct InstallInfoRequest {
  std::string channel;  // empty when the body has no "channelNo"
  std::string epCode;   // empty when the body has no "epCode"
};

// nullopt when the body is not an object or a member's value cannot be delimited.
std::optional<InstallInfoRequest> ParseInstallInfoRequest(std::string_view body);

// The address the installer downloads a package from: "https://" + public host + "/" + the
// file's path with unsafe bytes percent-encoded.
std::string PackageAddress(const std::string& publicHost, const std::string& relativeFile);

std::string OfferAnswer(const std::string& downUrl, uint64_t size, uint32_t crc,
                        const std::string& version);
std::string RefusalAnswer(const std::string& message);
// isSuccess false: the service could not answer the request.
std::string FailureAnswer(const std::string& message);

}  // namespace cloudservice
