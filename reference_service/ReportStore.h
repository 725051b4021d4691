// The report store: one SQLite table of the reports the service accepted, in WAL mode so that
// readers (the sqlite3 shell, tests) never block the service.
//
//   reports(id, received_at, remote_addr, sent_time, run_id, mac, field4, field5,
//           host_address, field7, product, event_code, first_text, second_text, fifth_part,
//           field13, sign, record)
//
// received_at is UTC ("2026-03-28T12:34:56.789Z"); the field columns hold the 13 fields as
// sent (fifth_part is a single tab when the installer padded the event text); record is the
// whole body. One connection serves every request, one insert at a time.
#pragma once
#include "reference_service/ReportRecord.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace cloudservice {

class ReportStore {
 public:
  // Opens (creating when needed) the database file; nullptr with a reason on failure.
  static std::unique_ptr<ReportStore> Open(const std::string& path, std::string& error);
  ~ReportStore();
  ReportStore(const ReportStore&) = delete;
  ReportStore& operator=(const ReportStore&) = delete;

  // Stores one accepted report; its row id, or nullopt with a reason.
  std::optional<int64_t> Insert(const ReportRecord& record, const std::string& sign,
                                const std::string& body, const std::string& remoteAddr,
                                std::string& error);

 private:
  ReportStore() = default;
  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

// Now, in UTC with milliseconds: "2026-03-28T12:34:56.789Z".
std::string UtcNowText();

}  // namespace cloudservice
