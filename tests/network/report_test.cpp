// The install event report: the record and its padding, the signature, the UTF-8 body and the
// headers as they go over the wire, and the log line of each post.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <ctime>

#include "NetTestKit.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/StoredReports.h"
#include "reference_service/testkit/TempFolder.h"
#include "platform/system/Clock.h"
#include "platform/system/NetIdentity.h"
#include "platform/system/Text.h"
#include "service_client/InstallerReportData.h"

namespace {

const char* kKey = "K7RD4PLMZQ2WX9TBNVHE";

std::string Gbk(const std::wstring& text) {
  std::string out;
  platform::WideToMultiByte(platform::CP_GBK, text, out);
  return out;
}

std::string Utf8(const std::wstring& text) { return platform::ToUtf8(text); }

std::string OpenSslMd5Upper(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", digest[i]);
  return std::string(text, 32);
}

std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

std::vector<std::string> SplitAtTabs(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', start)) {
    parts.push_back(text.substr(start, tab - start));
    start = tab + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A machine with one known Ethernet adapter, so the MAC field is known.
class ReportTest : public nettest::NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    platform::NetAdapter eth;
    eth.name = "eth0";
    eth.type = platform::AdapterType::Ethernet;
    eth.mac = {0x02, 0x42, 0xac, 0x11, 0x00, 0x02};
    eth.ipv4 = {"172.17.0.2"};
    platform::testing::SetAdapters(std::vector<platform::NetAdapter>{eth});
  }
  void TearDown() override {
    platform::testing::SetAdapters(std::nullopt);
    platform::testing::ClearClock();
    NetworkTest::TearDown();
  }

  // The fields every record of this object starts with, up to and including field 7.
  std::string Head(const CInstallerReportData& report, const std::string& time) {
    return time + "\t" + report.RunId() + "\t02:42:AC:11:00:02\t\t\t" + report.HostAddress() +
           "\t\t";
  }
};

TEST_F(ReportTest, RecordHasThirteenFieldsWithTheEventTextInFivePaddedParts) {
  CInstallerReportData report;
  ASSERT_EQ(report.MacAddress(), "02:42:AC:11:00:02");
  const std::tm time = At(2026, 12, 8, 20, 31, 3);
  const std::string head = Head(report, "2026.12.08 20:31:03");
  struct Case {
    const char* what;
    std::string eventText;
    std::string fields8to13;
  };
  const Case cases[] = {
      // 28, code, first, second are four parts; the fifth is one tab; field 13 is empty.
      {"event 1 with empty texts ends with the code and six tabs", "28\t1\t\t\t",
       "28\t1\t\t\t\t\t\t"},
      {"event 9 with the channel text", "28\t9\t1001|\t\t", "28\t9\t1001|\t\t\t\t\t"},
      {"event 5 with a percentage", "28\t5\t37\t\t", "28\t5\t37\t\t\t\t\t"},
      {"a first text with two tabs: only five parts are sent", "28\t1\ta\tb\tc\td\t",
       "28\t1\ta\tb\tc\t\t"},
      {"an empty event text is five padding parts", "", "\t\t\t\t\t\t\t\t\t\t\t"},
      {"text after the last tab is a part of its own", "28\t0\tx", "28\t0\tx\t\t\t\t\t\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(report.BuildRecord(c.eventText, time), head + c.fields8to13);
  }
}

TEST_F(ReportTest, TimeFieldIsZeroPaddedExceptForTheYear) {
  CInstallerReportData report;
  std::string record = report.BuildRecord("28\t0\t\t\t", At(987, 1, 2, 3, 4, 5));
  EXPECT_EQ(record.substr(0, record.find('\t')), "987.01.02 03:04:05");
}

TEST_F(ReportTest, SignIsTheUpperCaseMd5OfKeyIdsRecordAndKeyInUtf8) {
  const std::string record = Gbk(L"2026.12.08 20:31:03\tid\t\t\t\t\t\t28\t9\t安装|\t\t\t\t\t");
  const std::string expected = OpenSslMd5Upper(std::string(kKey) + "RevEzuru|RuvorEVIzedE2|" +
                                                Utf8(L"2026.12.08 20:31:03\tid\t\t\t\t\t\t28\t9\t安装|\t\t\t\t\t") + kKey);
  EXPECT_EQ(CInstallerReportData::Sign(record), expected);
  EXPECT_EQ(expected.size(), 32u);

  std::string changed = record;
  changed[18] = '4';  // one second later
  EXPECT_NE(CInstallerReportData::Sign(changed), expected);
}

TEST_F(ReportTest, PostsTheUtf8RecordWithSignAndIdsAndLogsTheExchange) {
  setenv("TZ", "UTC", 1);
  tzset();
  platform::testing::SetClock(1796761863000);  // 2026.12.08 20:31:03 UTC
  nettest::RawServer http("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nstored.");
  SetPorts(nettest::ClosedPort(), http.Port());
  CInstallerReportData report;

  report.ReportEvent(9, Gbk(L"渠道1001|"), "");

  ASSERT_EQ(http.Requests().size(), 1u);
  const std::string request = http.Requests()[0];
  const std::string body = request.substr(request.find("\r\n\r\n") + 4);
  const std::string record = Head(report, "2026.12.08 20:31:03") + Gbk(L"28\t9\t渠道1001|\t\t\t\t\t");
  std::wstring wideRecord;
  ASSERT_TRUE(platform::MultiByteToWide(platform::CP_GBK, record, wideRecord));
  EXPECT_EQ(body, Utf8(wideRecord));
  EXPECT_NE(request.find("POST /commonReport/report HTTP/1.1\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nsign: " + CInstallerReportData::Sign(record) + "\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nprojectId: RevEzuru\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nbusinessId: RuvorEVIzedE2\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos);

  std::vector<std::string> fields = SplitAtTabs(body);
  ASSERT_EQ(fields.size(), 15u) << "13 tab-terminated fields, field 12 being a tab itself";
  EXPECT_EQ(fields[9], Utf8(L"渠道1001|"));

  // The body is logged as the machine's code page reads it; ASCII text is shown as sent.
  const std::wstring expectedLog = L"Post 127.0.0.1  /commonReport/report [";
  EXPECT_NE(LogText().find(expectedLog), std::wstring::npos);
  EXPECT_NE(LogText().find(L"]  response[stored.]"), std::wstring::npos);
}

TEST_F(ReportTest, WithoutAnyServerTheReportCostsBothAttemptsAndLogsAnEmptyResponse) {
  CInstallerReportData report;
  report.ReportEvent(1, "", "");
  EXPECT_EQ(CountLogLines(L"Info", L"https turn to http"), 1);
  std::wstring log = LogText();
  EXPECT_NE(log.find(L"Post 127.0.0.1  /commonReport/report [2"), std::wstring::npos);
  EXPECT_NE(log.find(L"]  response[]\r\n"), std::wstring::npos);
}

// What the service receives: every report of one run (the process's report object) carries the
// same run identifier, MAC and host address, and another run gets an identifier of its own.
TEST_F(ReportTest, EveryReportOfARunCarriesTheSameIdentityOnTheWire) {
  cloudservice::testkit::TempFolder root;
  cloudservice::testkit::WriteFile(root / "catalogue.json", "{}");
  cloudservice::testkit::CloudServiceProcess service({"--root", root.Path(), "--db", root / "reports.db"});
  ASSERT_TRUE(service.Ready()) << service.Log();
  SetPorts(nettest::ClosedPort(), service.HttpPort());

  CInstallerReportData* run = CInstallerReportData::Instance();
  for (int code : {9, 1, 2, 0}) run->ReportEvent(code, "", "");
  CInstallerReportData otherRun;
  otherRun.ReportEvent(9, "", "");

  const auto stored = cloudservice::testkit::ReadStoredReports(root / "reports.db");
  ASSERT_EQ(cloudservice::testkit::EventCodes(stored), "9 1 2 0 9") << service.Log();
  const std::string runId = stored[0].at("run_id");
  EXPECT_EQ(runId.size(), 32u);
  EXPECT_EQ(runId.find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos) << runId;
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i].at("run_id"), runId);
    EXPECT_EQ(stored[i].at("mac"), "02:42:AC:11:00:02");
    EXPECT_EQ(stored[i].at("host_address"), stored[0].at("host_address"));
  }
  EXPECT_NE(stored[4].at("run_id"), runId) << "another run has an identifier of its own";
  EXPECT_EQ(stored[4].at("mac"), "02:42:AC:11:00:02");
}

}  // namespace
