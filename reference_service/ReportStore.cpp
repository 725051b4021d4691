/*
 * Keeps accepted reports in a SQLite file: Open opens or creates it, switches it to WAL, creates
 * the table and index when absent, and prepares the one insert statement that Insert reuses under
 * a mutex. Insert binds the receive time, the peer address, the fields, the two parsed integers,
 * the sign and the whole body, and returns the new row id.
 */
#include "reference_service/ReportStore.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>

namespace cloudservice {

namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reports (
  id           INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at  TEXT NOT NULL,
  remote_addr  TEXT NOT NULL,
  sent_time    TEXT NOT NULL,
  run_id       TEXT NOT NULL,
  mac          TEXT NOT NULL,
  field4       TEXT NOT NULL,
  field5       TEXT NOT NULL,
  host_address TEXT NOT NULL,
  field7       TEXT NOT NULL,
  product      INTEGER NOT NULL,
  event_code   INTEGER NOT NULL,
  first_text   TEXT NOT NULL,
  second_text  TEXT NOT NULL,
  fifth_part   TEXT NOT NULL,
  field13      TEXT NOT NULL,
  sign         TEXT NOT NULL,
  record       TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS reports_run ON reports(run_id);
)sql";

constexpr const char* kInsert = R"sql(
INSERT INTO reports (received_at, remote_addr, sent_time, run_id, mac, field4, field5,
  host_address, field7, product, event_code, first_text, second_text, fifth_part, field13,
  sign, record)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)
)sql";

bool Exec(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  // sqlite3_exec may leave `message` null; the connection's own error text is used then.
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as UtcNowText()'s result may
  // be gone before the step runs.
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
}

}  // namespace

std::unique_ptr<ReportStore> ReportStore::Open(const std::string& path, std::string& error) {
  std::unique_ptr<ReportStore> store(new ReportStore);
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
  // On any failure below, the returned nullptr destroys the store, and the destructor closes the
  // connection and finalizes whatever was prepared (both calls accept null).
  if (sqlite3_open_v2(path.c_str(), &store->db_, flags, nullptr) != SQLITE_OK) {
    error = "cannot open " + path + ": " +
            (store->db_ ? sqlite3_errmsg(store->db_) : std::string("out of memory"));
    return nullptr;
  }
  // Other processes (the sqlite3 shell, tests) may hold the file briefly.
  sqlite3_busy_timeout(store->db_, 5000);
  if (!Exec(store->db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", error) ||
      !Exec(store->db_, kSchema, error)) {
    error = "cannot set up " + path + ": " + error;
    return nullptr;
  }
  if (sqlite3_prepare_v2(store->db_, kInsert, -1, &store->insert_, nullptr) != SQLITE_OK) {
    error = "cannot prepare the insert: " + std::string(sqlite3_errmsg(store->db_));
    return nullptr;
  }
  return store;
}

ReportStore::~ReportStore() {
  sqlite3_finalize(insert_);
  sqlite3_close(db_);
}

std::optional<int64_t> ReportStore::Insert(const ReportRecord& record, const std::string& sign,
                                           const std::string& body,
                                           const std::string& remoteAddr, std::string& error) {
  std::lock_guard lock(mutex_);
  // Reset and cleared bindings mean no value from an earlier row carries over.
  sqlite3_reset(insert_);
  sqlite3_clear_bindings(insert_);
  BindText(insert_, 1, UtcNowText());
  BindText(insert_, 2, remoteAddr);
  // Fields 1 to 7 go to ?3 to ?9; fields 8 and 9 are stored as the parsed integers ?10 and ?11
  // rather than as text.
  for (int i = 0; i < 7; ++i) BindText(insert_, 3 + i, record.fields[i]);
  sqlite3_bind_int64(insert_, 10, record.product);
  sqlite3_bind_int64(insert_, 11, record.eventCode);
  // Fields 10 to 13 go to ?12 to ?15.
  for (int i = 9; i < 13; ++i) BindText(insert_, 3 + i, record.fields[i]);
  BindText(insert_, 16, sign);
  BindText(insert_, 17, body);
  if (sqlite3_step(insert_) != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    // Reset after a failed step too, so the next call starts from a clean statement.
    sqlite3_reset(insert_);
    return std::nullopt;
  }
  sqlite3_reset(insert_);
  // Read while the mutex is still held, so on the shared connection the id belongs to this insert.
  return sqlite3_last_insert_rowid(db_);
}

std::string UtcNowText() {
  using namespace std::chrono;
  auto now = system_clock::now();
  // floor<days> gives midnight UTC; the rest of the day is split into hours, minutes, seconds and
  // milliseconds.
  auto day = floor<days>(now);
  year_month_day date{day};
  hh_mm_ss time{floor<milliseconds>(now - day)};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()),
                static_cast<int>(time.subseconds().count()));
  return text;
}

}  // namespace cloudservice
