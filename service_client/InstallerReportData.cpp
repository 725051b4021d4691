/*
 * Builds signed install-event records and posts them to the report endpoint. The constructor
 * gathers the identity once. ReportEvent turns a code and two texts into the event text, and
 * ReportData wraps Post so that no exception leaves it. Post stamps the local time, lays out the
 * record with BuildRecord, signs it with Sign, posts the UTF-8 body within the report limits and
 * logs the exchange.
 */
#include "service_client/InstallerReportData.h"

#include <exception>
#include <string_view>

#include "http/Endpoints.h"
#include "http/HttpLibRequest.h"
#include "http/NetworkLimits.h"
#include "platform/system/Clock.h"
#include "service_client/HostIdentity.h"
#include "service_client/Md5.h"
#include "support/FormatString.h"
#include "support/LogWriter.h"
#include "support/TextHelpers.h"

namespace {

constexpr const char* kAppKey = "K7HG9YMLWY7RK3DEJKSC";
constexpr const char* kProjectId = "RevEzuru";
constexpr const char* kBusinessId = "RuvorEVIzedE2";
constexpr const char* kReportPath = "/commonReport/report";
// Fields 8 to 12 of the record; the event text is cut to or padded up to this many parts.
constexpr size_t kEventParts = 5;
// Fields 4, 5, 7 and 13 of the record are kept by the report endpoint for values the installer
// does not have; it sends them empty.
constexpr std::string_view kReservedField = "";

}  // namespace

CInstallerReportData* CInstallerReportData::Instance() {
  static CInstallerReportData* const instance = new CInstallerReportData();  // never destroyed
  return instance;
}

CInstallerReportData::CInstallerReportData() {
  FillIdentity();
  // The MAC is that of the smallest local address.
  std::set<std::wstring> addresses = GetLocalAddressList();
  if (!addresses.empty())
    macAddress = WideToNarrow(GetMacByIp(WideToNarrow(*addresses.begin())));
}

CInstallerReportData::~CInstallerReportData() = default;

bool CInstallerReportData::FillIdentity() {
  runId = MakeRunId();
  // The host address is copied only when GetHostAddress succeeds; otherwise it stays empty, and
  // the method still returns true.
  char address[32] = {};
  if (GetHostAddress(address)) hostAddress = address;
  return true;
}

void CInstallerReportData::ReportEvent(int32_t code, const std::string& firstText,
                                       const std::string& secondText) {
  // For code 2 with texts "a" and "b" the event text is "28\t2\ta\tb\t", which BuildRecord cuts
  // into four parts.
  ReportData(FormatString("%d\t%d\t%s\t%s\t", kInstallEventRecordKind, code, firstText.c_str(),
                          secondText.c_str()));
}

std::string CInstallerReportData::BuildRecord(const std::string& eventText,
                                              const std::tm& localTime) const {
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets; every part but the year is
  // padded to two digits.
  std::string record = FormatString("%d.%02d.%02d %02d:%02d:%02d", localTime.tm_year + 1900,
                                    localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour,
                                    localTime.tm_min, localTime.tm_sec);
  // Each field is preceded by a tab, so the time stays the first field with no tab before it.
  for (std::string_view field : {std::string_view(runId), std::string_view(macAddress),
                                 kReservedField, kReservedField, std::string_view(hostAddress)}) {
    record += '\t';
    record += field;
  }
  record += '\t';
  record += kReservedField;  // field 7
  record += '\t';

  std::vector<std::string> parts = SplitDropTrailing(eventText, "\t");
  // The filler is itself a tab and the loop adds another, so each missing part writes two tabs;
  // "28","2","a","b" gives "28\t2\ta\tb\t\t\t".
  parts.resize(kEventParts, "\t");  // more parts are dropped, missing ones are one tab each
  for (const std::string& part : parts) record += part + '\t';

  record += kReservedField;  // field 13
  record += '\t';
  return record;
}

std::string CInstallerReportData::Sign(const std::string& record) {
  // The key is at both ends and the record is converted to UTF-8 before hashing, as the body is,
  // so the digest is taken over the same record text the body carries.
  std::string input = std::string(kAppKey) + kProjectId + "|" + kBusinessId + "|" + record + kAppKey;
  return Md5HexUpper(AnsiToUtf8(input));
}

bool CInstallerReportData::ReportData(const std::string& eventText) {
  // A report never ends the thread that sends it: whatever goes wrong is logged and dropped.
  try {
    Post(eventText);
  } catch (const std::exception& failure) {
    QV_LOG(CLogWriter::Error, L" report not sent: %hs ", failure.what());
  }
  // The result does not depend on the outcome.
  return true;
}

void CInstallerReportData::Post(const std::string& eventText) {
  std::tm localTime{};
  // The time is taken when the post is built; the report is synchronous, so this is also the time
  // of the event.
  platform::LocalTime(platform::Time(), localTime);
  const std::string record = BuildRecord(eventText, localTime);
  const std::string body = AnsiToUtf8(record);

  HttpHeaderMap headers = {
      {"sign", Sign(record)}, {"projectId", kProjectId}, {"businessId", kBusinessId}};
  const std::string host = ReportHost();
  std::string answer;
  // The answer size bound and the post time bound both come from NetworkLimits.
  const RequestLimits limits{comm::kReportAnswerLimit, comm::ReportPostLimit()};
  const RequestOutcome outcome = httplib_post_json(host, kReportPath, headers, body.c_str(), answer, limits);

  // The Info line is written whatever the outcome, with an empty response when nothing was read.
  QV_LOG(CLogWriter::Info, L"Post %s  /commonReport/report [%s]  response[%s]", NarrowToWide(host).c_str(),
         NarrowToWide(body).c_str(), NarrowToWide(answer).c_str());
  if (outcome != RequestOutcome::Answered)
    QV_LOG(CLogWriter::Error, L" report to %s dropped: %hs ", NarrowToWide(host).c_str(),
           RequestOutcomeText(outcome));
}
