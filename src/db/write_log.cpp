// Keeping the write-ahead log to a few MiB after a big transaction.
#include "db/write_log.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tav::db {
namespace {

int64_t log_bytes(sqlite3* db, const char* schema) {
  const char* file = sqlite3_db_filename(db, schema);
  if (file == nullptr || *file == '\0') return 0;
  std::error_code ec;
  auto size = std::filesystem::file_size(sqlite3_filename_wal(file), ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

// A checkpoint that must wait for readers (every mode but the passive one) would wait out the
// busy time-out for a reader in another process before the commit that asked for it answers;
// it gives up at once instead.
bool truncate_without_waiting(sqlite3* db, const char* schema) {
  sqlite3_busy_timeout(db, 0);
  const int rc =
      sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return rc == SQLITE_OK;
}

// SQLite's own checkpoint, every this many pages of log: a checkpoint that the log's readers
// let finish starts the log over from its beginning, so that small commits write into space
// the log already has (growing a file costs each commit's sync more).
constexpr int kCheckpointPages = 1000;

// Runs after each commit, once it is on the disk, in place of SQLite's own checkpoint; what it
// returns would be the commit's error, and the commit stands whatever the checkpoint does. The
// file already has room for the commit's pages (big transactions take it before they commit),
// so what keeps the log from emptying here is a reader in another process, and the log's watch
// empties it once that reader has ended.
int after_commit(void*, sqlite3* db, const char* schema, int pages) {
  if (log_bytes(db, schema) > kWriteLogLimit) {
    truncate_without_waiting(db, schema);
  } else if (pages >= kCheckpointPages) {
    (void)sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }
  return SQLITE_OK;
}

}  // namespace

Result<void> bound_write_log(Connection& conn) {
  // Cuts a log that a checkpoint could not empty back to the limit once it starts over.
  const std::string limit = "PRAGMA journal_size_limit = " + std::to_string(kWriteLogLimit);
  TRY(conn.exec(limit.c_str()));
  sqlite3_wal_hook(conn.raw(), &after_commit, nullptr);
  if (log_bytes(conn.raw(), "main") > kWriteLogLimit) empty_write_log(conn);
  return {};
}

bool empty_write_log(Connection& conn) {
  return conn.autocommit() && truncate_without_waiting(conn.raw(), "main");
}

int64_t write_log_size(Connection& conn) { return log_bytes(conn.raw(), "main"); }

bool is_disk_full(const Error& error) {
  return std::string_view(error.message()).ends_with(sqlite3_errstr(SQLITE_FULL));
}

}  // namespace tav::db
