// The installer's network side against the real cloud-service, started as a child process on
// free loopback ports with a test CA: the install-info exchange, the package download that
// follows it, and the reports the service verifies and stores.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>

#include "NetTestKit.h"
#include "http/HttpLibDownLoad.h"
#include "core/InstallerConfig.h"
#include "platform/system/NetIdentity.h"
#include "platform/system/Text.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/StoredReports.h"
#include "service_client/HttpInstallInfo.h"
#include "service_client/InstallerReportData.h"
#include "support/TextHelpers.h"

namespace {

namespace fs = std::filesystem;
using cloudservice::testkit::CloudServiceProcess;
using nettest::TestPki;

// The conversion's return value is ignored, so callers get whatever out holds after the call.
std::string Gbk(const std::wstring& text) {
  std::string out;
  platform::WideToMultiByte(platform::CP_GBK, text, out);
  return out;
}

// One stored row as ReadStoredReports gives it, with the event code parsed to a number.
struct StoredReport {
  int64_t eventCode;
  std::string firstText, mac, record;
};

class InstallerWithServiceTest : public nettest::NetworkTest {
 protected:
  void SetUp() override {
    NetworkTest::SetUp();
    // The service serves files from this root: a packages folder and a catalogue.json that maps
    // channels to packages.
    root_ = machine_.MakeHostFolder("service-root");
    fs::create_directories(root_ + "/packages");
    // 3 MiB plus 17 bytes of pseudo-random data from a fixed seed, so every run builds the same
    // package.
    package_.resize(3 * 1024 * 1024 + 17);
    std::mt19937 random(2026);
    for (char& c : package_) c = static_cast<char>(random());
    qvtest::WriteHostFile(root_ + "/packages/qvClient-1.2.5.7z", package_);
    qvtest::WriteHostFile(root_ + "/packages/qvClient-1.2.4.7z", "an older client");
    qvtest::WriteHostFile(root_ + "/catalogue.json", R"({
      "default": {"file": "packages/qvClient-1.2.4.7z", "version": "1.2.4.0"},
      "channels": {
        "1001": {"file": "packages/qvClient-1.2.5.7z", "version": "1.2.5.0"},
        "6666": {"refused": true}
      }
    })");
    db_ = machine_.Folder() + "/reports.db";
    nettest::CertFiles cert = TestPki::Get().Issue("127.0.0.1", "IP:127.0.0.1");
    // With "auto" the service picks free ports, read back through HttpsPort and HttpPort; its
    // certificate names only IP 127.0.0.1.
    service_ = std::make_unique<CloudServiceProcess>(std::vector<std::string>{
        "--http-port", "auto", "--https-port", "auto", "--cert", cert.cert, "--key", cert.key,
        "--root", root_, "--db", db_});
    // Ready must hold before the ports are used; on failure the service's own log is shown.
    ASSERT_TRUE(service_->Ready()) << service_->Log();
    SetPorts(service_->HttpsPort(), service_->HttpPort());
    PlaceCaBundleInTemp(TestPki::Get().CaPem());
    // The config loads only after the ports and the CA bundle are in place.
    CInstallerConfig::Instance()->Load(false);

    platform::NetAdapter eth;
    eth.name = "eth0";
    eth.type = platform::AdapterType::Ethernet;
    eth.mac = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
    eth.ipv4 = {"10.0.2.15"};
    platform::testing::SetAdapters(std::vector<platform::NetAdapter>{eth});
  }

  void TearDown() override {
    // The real adapters are restored before the base TearDown so the fake cannot reach later
    // tests.
    platform::testing::SetAdapters(std::nullopt);
    NetworkTest::TearDown();
  }

  void Channel(const std::wstring& channel) {
    // Every channel file also carries epCode=ep01, which shows up in event 9's first text as
    // "1001|ep01|".
    qvtest::WriteHostFile(Host(CInstallerConfig::Instance()->NetLinkIniPath()),
                          Gbk(L"[Public]\r\nchannel=" + channel + L"\r\nepCode=ep01\r\n"));
  }

  std::vector<StoredReport> Reports() {
    std::vector<StoredReport> rows;
    for (const auto& row : cloudservice::testkit::ReadStoredReports(db_))
      rows.push_back({std::stoll(row.at("event_code")), row.at("first_text"), row.at("mac"), row.at("record")});
    return rows;
  }

  std::string root_;
  std::string db_;
  std::string package_;
  std::unique_ptr<CloudServiceProcess> service_;
};

TEST_F(InstallerWithServiceTest, TheOfferedPackageDownloadsVerifiedAndMatchesSizeAndCrc) {
  Channel(L"1001");
  HttpInstallInfo info;
  ASSERT_TRUE(info.RequestInstallInfo()) << service_->Log();
  EXPECT_EQ(info.version, L"1.2.5.0");
  EXPECT_EQ(info.size, static_cast<int64_t>(package_.size()));
  // zlib's crc32 over the package must equal the crc the service announced; the uInt cast holds
  // because the package is far below 4 GiB.
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(package_.data()),
                    static_cast<uInt>(package_.size()));
  EXPECT_EQ(info.crc, static_cast<int64_t>(crc));

  std::string host, path;
  ASSERT_TRUE(split_url(WideToNarrow(info.downUrl), host, path));
  EXPECT_EQ(host, "127.0.0.1");
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  const std::wstring target = TempFolder() + L"tmpClient";
  // The download must return 0 here; the callback records each (total, received) pair it is given
  // and returns 0.
  EXPECT_EQ(httplib_down_muti(host, path, target,
                              [&](uint64_t total, uint64_t received) {
                                progress.emplace_back(total, received);
                                return 0;
                              }),
            0);
  EXPECT_TRUE(nettest::ReadFile(Host(target)) == package_) << "downloaded bytes differ";
  ASSERT_FALSE(progress.empty());
  // The first progress call must already know the full size, and the last must show every byte
  // received.
  EXPECT_EQ(progress.front().first, package_.size());
  EXPECT_EQ(progress.back(), std::make_pair(uint64_t{package_.size()}, uint64_t{package_.size()}));
  // With a valid certificate neither the download nor the exchange may fall back to plain HTTP.
  EXPECT_EQ(CountLogLines(L"Info", L"https down load  turn to http"), 0);
  EXPECT_EQ(CountLogLines(L"Info", L"https turn to http"), 0);
}

TEST_F(InstallerWithServiceTest, ChannelsGetTheirOfferTheDefaultOrARefusal) {
  struct Case {
    std::wstring channel;
    bool ok;
    std::wstring version;
  };
  const Case cases[] = {{L"1001", true, L"1.2.5.0"}, {L"2002", true, L"1.2.4.0"}, {L"6666", false, L""}};
  for (const Case& c : cases) {
    Channel(c.channel);
    HttpInstallInfo info;
    EXPECT_EQ(info.RequestInstallInfo(), c.ok) << std::string(c.channel.begin(), c.channel.end());
    EXPECT_EQ(info.version, c.version);
  }
  // Only the 6666 refusal logs the state 0 error, once over the three exchanges.
  EXPECT_EQ(CountLogLines(L"Error", L" Get /pc/UpdateRequest Failed  state 0"), 1);
}

TEST_F(InstallerWithServiceTest, EveryReportIsVerifiedAndStoredWithItsFields) {
  Channel(L"1001");
  HttpInstallInfo info;
  ASSERT_TRUE(info.RequestInstallInfo());  // reports event 9
  CInstallerReportData report;
  report.ReportEvent(1, "", "");
  // The text goes out in GBK; the service stores first_text as UTF-8.
  report.ReportEvent(5, Gbk(L"下载失败 37%"), "");

  std::vector<StoredReport> rows = Reports();
  // Three rows in sending order: event 9 from the exchange, then 1, then 5.
  ASSERT_EQ(rows.size(), 3u) << service_->Log();
  EXPECT_EQ(rows[0].eventCode, 9);
  EXPECT_EQ(rows[0].firstText, "1001|ep01|");
  EXPECT_EQ(rows[1].eventCode, 1);
  EXPECT_EQ(rows[1].firstText, "");
  EXPECT_EQ(rows[1].mac, "52:54:00:12:34:56");
  EXPECT_EQ(rows[2].eventCode, 5);
  EXPECT_EQ(rows[2].firstText, platform::ToUtf8(L"下载失败 37%"));
  std::string expectedTail = platform::ToUtf8(L"\t28\t5\t下载失败 37%\t\t\t\t\t");
  // The record ends with 28, the event code 5, its text and four empty fields, each ended by a
  // tab.
  EXPECT_EQ(rows[2].record.substr(rows[2].record.size() - expectedTail.size()), expectedTail);
  // The service's answer is logged with each post.
  EXPECT_EQ(LogText().find(L"response[]"), std::wstring::npos);
}

TEST_F(InstallerWithServiceTest, TamperedOrForeignReportsAreRefusedAndNotStored) {
  CInstallerReportData report;
  std::tm time{};
  time.tm_year = 126;
  time.tm_mon = 11;
  time.tm_mday = 8;
  // A fixed time makes the record the same on every run, and Sign gives its signature.
  const std::string record = report.BuildRecord("28\t2\t\t\t", time);
  const std::string sign = CInstallerReportData::Sign(record);
  std::string tampered = record;
  // Replaces the six characters "\t28\t2\t" with "\t28\t0\t", changing the event code from 2 to 0
  // while keeping the length.
  tampered.replace(tampered.find("\t28\t2\t"), 6, "\t28\t0\t");

  struct Case {
    const char* what;
    std::string body, sign, projectId;
  };
  const Case cases[] = {
      {"record changed after signing", tampered, sign, "RevEzuru"},
      {"signature of another record", record, CInstallerReportData::Sign(tampered), "RevEzuru"},
      {"another project", record, sign, "SomeoneElse"},
  };
  // These posts go straight to the service over plain HTTP, past the installer's report code, so
  // the headers and body can be set by hand.
  httplib::Client client("127.0.0.1", service_->HttpPort());
  for (const Case& c : cases) {
    auto answer = client.Post("/commonReport/report",
                              {{"sign", c.sign}, {"projectId", c.projectId}, {"businessId", "RuvorEVIzedE2"}},
                              c.body, "application/json");
    ASSERT_TRUE(answer) << c.what;
    // Each refusal must be a 4xx status.
    EXPECT_GE(answer->status, 400) << c.what;
    EXPECT_LT(answer->status, 500) << c.what;
  }
  auto genuine = client.Post("/commonReport/report",
                             {{"sign", sign}, {"projectId", "RevEzuru"}, {"businessId", "RuvorEVIzedE2"}},
                             record, "application/json");
  ASSERT_TRUE(genuine);
  EXPECT_EQ(genuine->status, 200);
  // None of the three refused posts left a row; only the genuine record, event 2, is stored.
  ASSERT_EQ(Reports().size(), 1u) << "only the genuine report is stored";
  EXPECT_EQ(Reports()[0].eventCode, 2);
}

// A certificate that does not name the host may be a machine in the middle: nothing goes to
// that host over plain HTTP for the rest of the run, neither the reports nor the exchange, which
// fails (the check then offers the fallback package).
TEST_F(InstallerWithServiceTest, ACertificateForAnotherNameNeverSendsTheExchangeOverHttp) {
  // The service's certificate names 127.0.0.1 only; asked as "localhost" it does not match.
  setenv("QV_SERVICE_HOST", "localhost", 1);
  setenv("QV_REPORT_HOST", "localhost", 1);
  Channel(L"1001");
  HttpInstallInfo info;
  // Without a certificate that names the host the exchange fails and stores no version.
  EXPECT_FALSE(info.RequestInstallInfo());
  EXPECT_EQ(info.version, L"");
  // No "https turn to http" line: neither the reports nor the exchange fell back to plain HTTP.
  EXPECT_EQ(CountLogLines(L"Info", L"https turn to http"), 0);
  // Both reports are dropped instead of sent over HTTP, so the service stores nothing.
  EXPECT_EQ(Reports().size(), 0u) << "report 9 and report 7 are dropped";
  EXPECT_NE(LogText().find(L"server certificate refused (certificate does not name the host)"), std::wstring::npos)
      << LogText();
  EXPECT_NE(LogText().find(L"Get /pc/UpdateRequest from localhost: certificate refused"), std::wstring::npos);
}

}  // namespace
