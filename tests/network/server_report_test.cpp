// Install event reports as the reference service takes them: a record signed as the installer
// signs it is stored with its 13 fields; anything tampered, malformed or too large is refused
// with a 4xx answer and leaves the store untouched; concurrent reports are all kept.
#include "reference_service/ReportRecord.h"
#include "reference_service/testkit/CloudServiceProcess.h"
#include "reference_service/testkit/StoredReports.h"
#include "reference_service/testkit/TempFolder.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <set>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using cloudservice::testkit::CloudServiceProcess;
using cloudservice::testkit::ReadStoredReports;
using cloudservice::testkit::StoredReport;
using cloudservice::testkit::TempFolder;
using cloudservice::testkit::WriteFile;

// These identity values are placed in fields two, three and six of every record. The stored
// columns are checked against them.
constexpr const char* kRunId = "3f2a9c1d00004e2b00007a61c0ffee42";
constexpr const char* kMac = "52:54:00:12:34:56";
constexpr const char* kHost = "10.0.0.7";

// The record the installer sends for an event: identity fields, then the event text
// "28\t<code>\t<first>\t<second>\t" cut at its tabs into at most five parts, padded with
// one-tab parts up to five, each part followed by a tab, then the empty last field.
std::string InstallerRecord(int code, const std::string& first, const std::string& second,
                            const std::string& time = "2026.12.08 20:31:03") {
  // The identity part is seven tab-terminated fields: time, run id, mac, two empty fields, host
  // and one empty field.
  std::string record = time + "\t" + kRunId + "\t" + kMac + "\t\t\t" + kHost + "\t\t";
  // The event text always ends with a tab, so the loop below takes its last part too.
  std::string eventText = "28\t" + std::to_string(code) + "\t" + first + "\t" + second + "\t";
  std::vector<std::string> parts;
  size_t start = 0;
  // The loop takes the text before each tab as a part. With empty texts, "28\t5\t\t\t" gives "28",
  // "5", "" and "". A tab inside a text, as in "a\tb", adds one more part.
  for (size_t tab = eventText.find('\t'); tab != std::string::npos;
       tab = eventText.find('\t', start)) {
    parts.push_back(eventText.substr(start, tab - start));
    start = tab + 1;
  }
  // Parts past five are dropped. The resize only ever shrinks, because the minimum with the
  // current size is taken.
  parts.resize(std::min<size_t>(parts.size(), 5));
  while (parts.size() < 5) parts.push_back("\t");
  // A padding part is a tab, so with its own terminator it adds two tabs. Code 1 with empty texts
  // gives "28\t1\t\t\t\t\t" plus the final tab, which the check after the posting loop confirms.
  for (const std::string& part : parts) record += part + "\t";
  return record + "\t";
}

// Length of a first text that makes an event-5 record exactly one byte over 64 KiB.
size_t PadToLimit() { return 64 * 1024 + 1 - InstallerRecord(5, "", "").size(); }

// This is the expected sign of the one-byte body "x" under the fixed ids. It is checked in
// SignsOverKeyNamesRecordAndKey.
constexpr const char* kSignOfX = "D895EF13E92FA49307E45E5DD6DA0365";

std::vector<StoredReport> StoredRows(const std::string& dbFile) { return ReadStoredReports(dbFile); }

// Each test gets a fresh root and its own report database under it. Rows from one test can never
// be seen by another.
class ReportService : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(root_ / "catalogue.json", "{}");
    service_.emplace(std::vector<std::string>{"--root", root_.Path(), "--db", DbFile()});
    ASSERT_TRUE(service_->Ready()) << service_->Log();
  }

  std::string DbFile() const { return root_ / "reports.db"; }

  // The sign covers the project id, the business id and the body. Changing any byte of any of them
  // gives a different value.
  static httplib::Headers SignedHeaders(const std::string& body) {
    return {{"sign", cloudservice::ReportSign("RevEzuru", "RuvorEVIzedE2", body)},
            {"projectId", "RevEzuru"},
            {"businessId", "RuvorEVIzedE2"}};
  }

  // This returns the HTTP status. When there is no answer it returns -1 and records a non-fatal
  // failure, so loops over cases still go on to the next case.
  int Post(const std::string& body, const httplib::Headers& headers) {
    httplib::Client client("127.0.0.1", service_->HttpPort());
    auto result = client.Post("/commonReport/report", headers, body, "application/json");
    if (!result) ADD_FAILURE() << "no answer: " << httplib::to_string(result.error());
    return result ? result->status : -1;
  }

  TempFolder root_;
  std::optional<CloudServiceProcess> service_;
};

TEST_F(ReportService, StoresSignedRecordsWithTheirThirteenFields) {
  struct Case {
    int code;
    std::string first, second;
    std::string storedFirst, storedSecond, storedFifth;
  };
  // storedFirst, storedSecond and storedFifth are the columns expected for the third, fourth and
  // fifth event parts. Empty texts leave the fifth as the padding tab. The tab in "a\tb" makes
  // five real parts, so "c" moves to the fifth.
  const Case cases[] = {
      {1, "", "", "", "", "\t"},                       // padded: ends with 1 and six tabs
      {9, "1001|", "", "1001|", "", "\t"},
      {9, "1001|ab|", "", "1001|ab|", "", "\t"},
      {5, "安装失败 37", "网络中断", "安装失败 37", "网络中断", "\t"},  // Chinese, as UTF-8
      {6, "a\tb", "c", "a", "b", "c"},                 // a tab in a text: five real parts
  };
  for (const Case& c : cases) {
    std::string body = InstallerRecord(c.code, c.first, c.second);
    // ASSERT stops at the first refusal. The row checks below pair rows with cases by index.
    ASSERT_EQ(Post(body, SignedHeaders(body)), 200) << service_->Log();
  }
  EXPECT_TRUE(InstallerRecord(1, "", "").ends_with("\t1\t\t\t\t\t\t"));

  // Rows are matched to cases in posting order. The read must therefore return them in the order
  // they were stored.
  std::vector<StoredReport> rows = StoredRows(DbFile());
  ASSERT_EQ(rows.size(), std::size(cases));
  for (size_t i = 0; i < rows.size(); ++i) {
    const Case& c = cases[i];
    auto& col = rows[i];
    SCOPED_TRACE("event " + std::to_string(c.code) + " " + c.first);
    EXPECT_EQ(col["sent_time"], "2026.12.08 20:31:03");
    EXPECT_EQ(col["run_id"], kRunId);
    EXPECT_EQ(col["mac"], kMac);
    EXPECT_EQ(col["field4"], "");
    EXPECT_EQ(col["field5"], "");
    EXPECT_EQ(col["host_address"], kHost);
    EXPECT_EQ(col["field7"], "");
    EXPECT_EQ(col["product"], "28");
    EXPECT_EQ(col["event_code"], std::to_string(c.code));
    EXPECT_EQ(col["first_text"], c.storedFirst);
    EXPECT_EQ(col["second_text"], c.storedSecond);
    EXPECT_EQ(col["fifth_part"], c.storedFifth);
    EXPECT_EQ(col["field13"], "");
    // Besides the split fields, the raw record and its sign are kept exactly as received.
    std::string body = InstallerRecord(c.code, c.first, c.second);
    EXPECT_EQ(col["record"], body);
    EXPECT_EQ(col["sign"], cloudservice::ReportSign("RevEzuru", "RuvorEVIzedE2", body));
    EXPECT_EQ(col["remote_addr"], "127.0.0.1");
    EXPECT_FALSE(col["received_at"].empty());
  }
}

// Sign problems must give 403, shape problems 400, and size 413. After all of them the store must
// be empty. The good record is then taken, which shows the refusals did not come from a broken
// service.
TEST_F(ReportService, RefusesTamperedMalformedAndOversizedReportsAndStoresNothing) {
  const std::string good = InstallerRecord(2, "", "");
  const httplib::Headers goodHeaders = SignedHeaders(good);
  // withHeader copies the good headers without the named one, then adds the given value. nullopt
  // drops the header entirely.
  auto withHeader = [&](const std::string& name, std::optional<std::string> value) {
    httplib::Headers headers;
    for (const auto& [key, old] : goodHeaders) {
      if (key != name) headers.emplace(key, old);
    }
    if (value) headers.emplace(name, *value);
    return headers;
  };
  // Both shapes are signed correctly, so their refusal comes from the field count (12 and 14
  // tab-terminated fields), not from the sign.
  std::string twelve = "f1\tf2\tf3\tf4\tf5\tf6\tf7\t28\t2\tx\ty\tz\t";
  std::string fourteen = twelve + "w\tv\t";
  std::string badCode = good;
  // "\t28\t" is four characters, so the offset lands on the event code digit, which becomes "x".
  badCode.replace(good.find("\t28\t2\t") + 4, 1, "x");
  std::string oversized = InstallerRecord(5, std::string(PadToLimit(), 'x'), "");
  struct Case {
    std::string name;
    std::string body;
    httplib::Headers headers;
    int status;
  };
  // The first case signs a record that differs only by one second in its time. The sign is
  // well-formed but belongs to another body.
  const Case cases[] = {
      {"sign of another record", good,
       SignedHeaders(InstallerRecord(2, "", "", "2026.12.08 20:31:04")), 403},
      {"record changed after signing", good + "x\t", goodHeaders, 403},
      {"no sign", good, withHeader("sign", std::nullopt), 403},
      {"garbled sign", good, withHeader("sign", std::string(32, 'Z')), 403},
      {"wrong projectId", good, withHeader("projectId", "RbqQxdrf"), 403},
      {"no projectId", good, withHeader("projectId", std::nullopt), 403},
      {"wrong businessId", good, withHeader("businessId", "AhrgqMOTptlG9"), 403},
      {"no businessId", good, withHeader("businessId", std::nullopt), 403},
      {"12 fields", twelve, SignedHeaders(twelve), 400},
      {"14 fields", fourteen, SignedHeaders(fourteen), 400},
      {"no tab after the last field", good + "x", SignedHeaders(good + "x"), 400},
      {"event code not a number", badCode, SignedHeaders(badCode), 400},
      {"not UTF-8", InstallerRecord(5, "\xB0\xB2\xD7\xB0", ""),
       SignedHeaders(InstallerRecord(5, "\xB0\xB2\xD7\xB0", "")), 400},
      {"64 KiB + 1", oversized, SignedHeaders(oversized), 413},
      {"empty body", "", SignedHeaders(""), 400},
  };
  // Because of this assertion, the 413 case really is one byte over the limit and not further.
  ASSERT_EQ(oversized.size(), 64u * 1024 + 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Post(c.body, c.headers), c.status);
  }
  EXPECT_TRUE(StoredRows(DbFile()).empty());
  EXPECT_EQ(Post(good, goodHeaders), 200) << "the untampered record is taken";
  EXPECT_EQ(StoredRows(DbFile()).size(), 1u);
}

// One x fewer than the oversized case gives exactly 65536 bytes, which must be taken. The limit
// includes its own value.
TEST_F(ReportService, TakesARecordOfExactly64KiB) {
  std::string body = InstallerRecord(5, std::string(PadToLimit() - 1, 'x'), "");
  ASSERT_EQ(body.size(), 64u * 1024);
  EXPECT_EQ(Post(body, SignedHeaders(body)), 200);
  ASSERT_EQ(StoredRows(DbFile()).size(), 1u);
  EXPECT_EQ(StoredRows(DbFile())[0]["record"], body);
}

// Each thread writes only its own slot of statuses, and the vector is read only after every join.
// Distinct first texts show that no row was lost, merged or overwritten.
TEST_F(ReportService, StoresEveryOneOfTwentyConcurrentReports) {
  constexpr int kReports = 20;
  std::vector<int> statuses(kReports, 0);
  std::vector<std::thread> senders;
  for (int i = 0; i < kReports; ++i) {
    // Each sender opens its own client through Post, so the twenty requests run on separate
    // connections.
    senders.emplace_back([&, i] {
      std::string body = InstallerRecord(9, "channel" + std::to_string(i) + "|", "");
      statuses[i] = Post(body, SignedHeaders(body));
    });
  }
  for (std::thread& sender : senders) sender.join();
  for (int i = 0; i < kReports; ++i) EXPECT_EQ(statuses[i], 200) << "report " << i;
  std::vector<StoredReport> rows = StoredRows(DbFile());
  ASSERT_EQ(rows.size(), static_cast<size_t>(kReports)) << service_->Log();
  std::set<std::string> channels;
  for (StoredReport& row : rows) channels.insert(row["first_text"]);
  EXPECT_EQ(channels.size(), static_cast<size_t>(kReports));
}

TEST_F(ReportService, KeepsStoredReportsAcrossARestart) {
  std::string body = InstallerRecord(0, "", "");
  ASSERT_EQ(Post(body, SignedHeaders(body)), 200);
  // Stop must report 0 after SIGTERM. The new process opens the same database file.
  EXPECT_EQ(service_->Stop(SIGTERM), 0);
  service_.emplace(std::vector<std::string>{"--root", root_.Path(), "--db", DbFile()});
  ASSERT_TRUE(service_->Ready());
  // The same body posted again is stored as a second row with its own id. Equal records are not
  // merged.
  ASSERT_EQ(Post(body, SignedHeaders(body)), 200);
  std::vector<StoredReport> rows = StoredRows(DbFile());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0]["id"], rows[1]["id"]);
}

// The head is seven fields, so fields[11] is the fifth event part: product, code, first and second
// sit at indices 7 to 10. The reason string carries the refusal text shown on failure.
TEST(ReportRecordShape, SplitsPaddedAndUnpaddedRecordsIntoThirteenFields) {
  struct Case {
    std::string record;
    bool ok;
    std::string fifth;
  };
  const std::string head = "t\tr\tm\t\t\th\t\t";
  const Case cases[] = {
      {head + "28\t1\t\t\t\t\t\t", true, "\t"},          // one padding part
      {head + "28\t1\ta\tb\tc\td\te\t", false, ""},       // 14 fields, none of them padding
      {head + "28\t1\t\t\t\t\t\t\t\t", true, "\t"},      // two padding parts
      {head + "28\t1\ta\tb\tc\t\t", true, "c"},          // five real parts
      {head + "28\t1\ta\tb\tc\td\t", true, "c"},         // last field with text
      {head + "28\t\t\t\t\t\t\t\t\t\t\t", false, ""},    // too many paddings for two parts
      {head + "\t1\ta\tb\tc\t\t", false, ""},            // no product number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string reason;
    auto split = cloudservice::SplitReportRecord(c.record, reason);
    ASSERT_EQ(split.has_value(), c.ok) << reason;
    if (split) {
      EXPECT_EQ(split->fields[11], c.fifth);
    }
  }
}

// The sign depends only on its three arguments, so a fixed body gives a fixed value. Here it is
// checked against the constant kept above.
TEST(ReportRecordShape, SignsOverKeyNamesRecordAndKey) {
  // MD5 of "K7RD4PLMZQ2WX9TBNVHE" "RevEzuru|" "RuvorEVIzedE2|" "x" "K7RD4PLMZQ2WX9TBNVHE",
  // worked out with another MD5 implementation (OpenSSL's command line).
  EXPECT_EQ(cloudservice::ReportSign("RevEzuru", "RuvorEVIzedE2", "x"), kSignOfX);
}

}  // namespace
