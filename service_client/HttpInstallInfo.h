// The install-info exchange: asks the service ("/pc/UpdateRequest" on the service host) which
// client package this installer's channel gets, and keeps the answer's package address, size,
// CRC-32 and version for the installation check, the install pipeline and the registration.
//
// Request body (narrow text, channel and epCode inserted without escaping; TAB is one tab):
//   {TAB"product": 6,TAB"version" : "0.0.0.0" }                      neither is set
//   {TAB"product": 6,TAB"version" : "0.0.0.0" , "channelNo" :  "C","epCode" :  "E"}
//   (with only one of them set, only its member follows the comma)
//
// Answer: only its last line (lines end with CR LF) is read, as a JSON object:
//   {"isSuccess": true, "message": "...", "data": {"state": "1", "downUrl": "https://...",
//    "size": "1234", "crc": "3735928559", "version": "1.2.3.4"}}
// A member counts only with exactly that JSON type. "isSuccess" must be the boolean true; a
// "state" of the text "0" is a refusal (the number 0 is not); "size" and "crc" are decimal
// texts read into 64-bit numbers (leading white space and a sign accepted, reading stops at the
// first other character). An answer without a usable "data" object, or whose "size" or "crc"
// holds no number, is refused as well.
//
// Event 9 is reported at the start of every exchange, event 7 when the answer is not JSON (no
// answer at all included). The answer's HTTP status is never looked at. The post (HTTPS, then
// HTTP) ends within 30 s and reads at most 1 MiB of the answer (http/NetworkLimits.h); an answer
// beyond either bound, or from a host whose certificate was refused, counts as no answer, and
// the log's Error line names which it was.
#pragma once
#include <cstdint>
#include <string>

class HttpInstallInfo {
 public:
  // The object of the process, made on first use; never destroyed.
  static HttpInstallInfo* Instance();

  HttpInstallInfo() = default;
  virtual ~HttpInstallInfo() = default;

  // Reads channel and epCode from the configuration store (NetLink.ini, section "Public"),
  // reports event 9 with "channel|" or "channel|epCode|" and logs them.
  void GetNetLinkInfo();

  // One exchange. True when version, downUrl, size and crc were stored; false otherwise, with
  // the four fields as they were. Blocks for the post (HTTPS, then HTTP).
  bool RequestInstallInfo();

  // The request body for a channel and epCode (narrow, ANSI code page).
  static std::string BuildRequestBody(const std::string& channel, const std::string& epCode);

  // What the service's whole answer text says, by the rules above. Reads only: reports nothing,
  // logs nothing, stores nothing. The package fields are set only when accepted.
  enum class AnswerVerdict { NotJson, NotSuccess, StateZero, DataInvalid, Accepted };
  struct Answer {
    AnswerVerdict verdict = AnswerVerdict::NotJson;
    std::wstring version;
    std::wstring downUrl;
    int64_t size = 0;
    int64_t crc = 0;
  };
  static Answer ReadAnswer(const std::string& answer);

  std::wstring version;
  std::wstring downUrl;
  int64_t size = 0;
  int64_t crc = 0;
  std::wstring channel;
  std::wstring epCode;
};
