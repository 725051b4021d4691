#include "service_client/HttpInstallInfo.h"

#include <json/json.h>

#include <cctype>
#include <cstdlib>
#include <exception>
#include <optional>

#include "http/Endpoints.h"
#include "http/HttpLibRequest.h"
#include "http/NetworkLimits.h"
#include "core/InstallerConfig.h"
#include "service_client/InstallerReportData.h"
#include "support/LogWriter.h"
#include "support/TextHelpers.h"

namespace {

// A member of exactly the given JSON type; a member of another type counts as absent.
std::string StringMember(const Json::Value& object, const char* name) {
  if (!object.isObject() || !object.isMember(name)) return {};
  const Json::Value& value = object[name];
  return value.isString() ? value.asString() : std::string();
}

bool IsTrueMember(const Json::Value& object, const char* name) {
  if (!object.isObject() || !object.isMember(name)) return false;
  const Json::Value& value = object[name];
  return value.isBool() && value.asBool();
}

// Decimal text to a 64-bit number the way the C library reads it: leading white space and a
// sign, then digits up to the first other character. Nothing when no digit comes.
std::optional<int64_t> DecimalNumber(const std::string& text) {
  const char* at = text.c_str();
  while (std::isspace(static_cast<unsigned char>(*at))) ++at;
  const char* digits = at + ((*at == '+' || *at == '-') ? 1 : 0);
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return std::nullopt;
  return static_cast<int64_t>(std::strtoll(at, nullptr, 10));
}

// The JSON parser throws where it gives up (an answer nested deeper than its stack limit, a
// thousand "[" in a row): such an answer is no JSON to the installer, never a crash.
bool ParseJson(const std::string& text, Json::Value& root) {
  try {
    Json::Reader reader;
    return reader.parse(text, root);
  } catch (const std::exception&) {
    root = Json::Value();
    return false;
  }
}

void LogError(const wchar_t* message) {
  QV_LOG(CLogWriter::Error, message);
}

}  // namespace

HttpInstallInfo* HttpInstallInfo::Instance() {
  static HttpInstallInfo* const instance = new HttpInstallInfo();  // never destroyed
  return instance;
}

void HttpInstallInfo::GetNetLinkInfo() {
  const CInstallerConfig* config = CInstallerConfig::Instance();
  channel = config->GetValue(kNetLinkIniFile, KEY_CHANNEL, L"");
  epCode = config->GetValue(kNetLinkIniFile, KEY_EP_CODE, L"");

  std::string text = WideToNarrow(channel) + "|";
  if (!epCode.empty()) text += WideToNarrow(epCode) + "|";
  CInstallerReportData::Instance()->ReportEvent(InstallEvent::kServiceAsked, text, "");

  QV_LOG(CLogWriter::Info, L"channel=%s epcode=%s",
         channel.c_str(), epCode.c_str());
}

std::string HttpInstallInfo::BuildRequestBody(const std::string& channel,
                                              const std::string& epCode) {
  std::string body = "{\t\"product\": 6,\t\"version\" : \"0.0.0.0\" ";
  if (channel.empty() && epCode.empty()) return body + "}";
  body += ", ";
  if (!channel.empty()) body += "\"channelNo\" :  \"" + channel + "\"";
  if (!channel.empty() && !epCode.empty()) body += ",";
  if (!epCode.empty()) body += "\"epCode\" :  \"" + epCode + "\"";
  return body + "}";
}

bool HttpInstallInfo::RequestInstallInfo() {
  GetNetLinkInfo();
  QV_LOG(CLogWriter::Info, L" Get /pc/UpdateRequest Start");

  const std::string body = BuildRequestBody(WideToNarrow(channel), WideToNarrow(epCode));
  std::string answer;
  const RequestLimits limits{comm::kInstallInfoAnswerLimit, comm::InstallInfoExchangeLimit()};
  const RequestOutcome outcome =
      httplib_post_json(ServiceHost(), "/pc/UpdateRequest", HttpHeaderMap(), body.c_str(), answer, limits);
  if (outcome != RequestOutcome::Answered)
    QV_LOG(CLogWriter::Error, L" Get /pc/UpdateRequest from %s: %hs ", NarrowToWide(ServiceHost()).c_str(),
           RequestOutcomeText(outcome));
  QV_LOG(CLogWriter::Info, L" Get /pc/UpdateRequest Start PostMessage[%s]", NarrowToWide(body).c_str());

  const std::string lastLine = SplitKeepTrailing(answer, "\r\n").back();
  QV_LOG(CLogWriter::Info, L" Get /pc/UpdateRequest response[%s] ",
         NarrowToWide(lastLine).c_str());

  const Answer parsed = ReadAnswer(answer);
  switch (parsed.verdict) {
    case AnswerVerdict::NotJson:
      CInstallerReportData::Instance()->ReportEvent(InstallEvent::kServiceUnanswered, "0", "");
      LogError(L" Get /pc/UpdateRequest readerUpdate.parse false");
      return false;
    case AnswerVerdict::NotSuccess:
      LogError(L" Get /pc/UpdateRequest Failed  isSuccess false");
      return false;
    case AnswerVerdict::StateZero:
      LogError(L" Get /pc/UpdateRequest Failed  state 0");
      return false;
    case AnswerVerdict::DataInvalid:
      LogError(L" Get /pc/UpdateRequest Failed  data invalid");
      return false;
    case AnswerVerdict::Accepted:
      break;
  }
  version = parsed.version;
  downUrl = parsed.downUrl;
  size = parsed.size;
  crc = parsed.crc;
  return true;
}

HttpInstallInfo::Answer HttpInstallInfo::ReadAnswer(const std::string& answer) {
  Answer result;
  Json::Value root;
  if (!ParseJson(SplitKeepTrailing(answer, "\r\n").back(), root)) return result;
  result.verdict = AnswerVerdict::NotSuccess;
  if (!IsTrueMember(root, "isSuccess")) return result;
  const Json::Value data = root.isMember("data") ? root["data"] : Json::Value();
  result.verdict = AnswerVerdict::StateZero;
  if (StringMember(data, "state") == "0") return result;
  // An answer that names no package size or CRC is refused here, although the service's answer
  // is otherwise taken as it comes: without them there is nothing to install, and storing zeros
  // would pass for a valid answer.
  std::optional<int64_t> packageSize = DecimalNumber(StringMember(data, "size"));
  std::optional<int64_t> packageCrc = DecimalNumber(StringMember(data, "crc"));
  result.verdict = AnswerVerdict::DataInvalid;
  if (!data.isObject() || !packageSize || !packageCrc) return result;
  result.verdict = AnswerVerdict::Accepted;
  result.version = Utf8ToWide(StringMember(data, "version"));
  result.downUrl = Utf8ToWide(StringMember(data, "downUrl"));
  result.size = *packageSize;
  result.crc = *packageCrc;
  return result;
}
