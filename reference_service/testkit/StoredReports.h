// The reports cloud-service stored, read back from its database file: the one way tests look
// into the report store. The service keeps the file in WAL mode, so reading never blocks it and
// sees every report the service has answered 200 for.
//
//   auto rows = ReadStoredReports(db);        // oldest first
//   EXPECT_EQ(EventCodes(rows), "9 1 2 0");
//   EXPECT_EQ(rows[0].at("first_text"), "1001|");
#pragma once
#include <map>
#include <string>
#include <vector>

namespace cloudservice::testkit {

// One stored report: every column of the reports table by name, as text ("" for NULL).
using StoredReport = std::map<std::string, std::string>;

// Every report in the file, in the order the service stored them; empty when the file cannot be
// read (no file yet, or not a report store).
std::vector<StoredReport> ReadStoredReports(const std::string& dbFile);

// The event codes of the reports, in order, separated by single spaces ("9 1 2 0").
std::string EventCodes(const std::vector<StoredReport>& reports);

}  // namespace cloudservice::testkit
