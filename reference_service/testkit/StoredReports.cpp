/*
 * Opens the service's SQLite report store read-only and turns each row of the reports table into a
 * map from column name to text, in id order. EventCodes condenses those rows into one
 * space-separated string for short assertions.
 */
#include "reference_service/testkit/StoredReports.h"

#include <sqlite3.h>

namespace cloudservice::testkit {

std::vector<StoredReport> ReadStoredReports(const std::string& dbFile) {
  std::vector<StoredReport> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* query = nullptr;
  if (sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "SELECT * FROM reports ORDER BY id", -1, &query, nullptr) == SQLITE_OK) {
    // A step that ends in an error instead of SQLITE_DONE also ends the loop, and the rows read so
    // far are returned.
    while (sqlite3_step(query) == SQLITE_ROW) {
      StoredReport row;
      for (int i = 0; i < sqlite3_column_count(query); ++i) {
        const unsigned char* text = sqlite3_column_text(query, i);
        row[sqlite3_column_name(query, i)] =
            text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(query, i)) : "";
      }
      rows.push_back(std::move(row));
    }
  }
  // Runs even after a failed open or prepare: finalize accepts a null statement, and close frees a
  // handle that a failed open may still have allocated.
  sqlite3_finalize(query);
  sqlite3_close(db);
  return rows;
}

std::string EventCodes(const std::vector<StoredReport>& reports) {
  std::string codes;
  for (const StoredReport& report : reports) {
    if (!codes.empty()) codes += ' ';
    auto code = report.find("event_code");
    codes += code == report.end() ? "?" : code->second;
  }
  return codes;
}

}  // namespace cloudservice::testkit
