// The write-ahead log held to a few MiB: a transaction needs a log as big as what it changes,
// and once it has ended, committed or failed, the disk gets that space back.
#pragma once

#include <cstdint>

#include "db/sqlite.h"
#include "platform/result.h"

namespace tav::db {

// What the log keeps of the disk between transactions.
inline constexpr int64_t kWriteLogLimit = int64_t{4} << 20;

// How long a statement waits for another process that holds the file.
inline constexpr int kBusyTimeoutMs = 5000;

// Bounds the log of a connection in WAL mode: SQLite's journal size limit, and after every
// commit a look at the log, which is copied into the file and emptied once a big commit has
// grown it past the limit; small commits keep SQLite's checkpoint every 1000 pages, which
// starts the log over within its limit. A log past the limit that an earlier run left (a stop
// does not close the file) is emptied at once.
Result<void> bound_write_log(Connection& conn);

// Copies the log into the database file and empties it, without waiting for another process
// that reads the file (the log then stays, and a later commit or the log's watch empties it).
// Called before a transaction that may be big, so that one failing for want of disk leaves only
// its own pages in the log, and after one that failed, to give them back. Does nothing inside a
// transaction. True when the log is empty afterwards.
bool empty_write_log(Connection& conn);

// The bytes the log takes on the disk; 0 without one.
int64_t write_log_size(Connection& conn);

// Whether a step failed for want of disk: SQLite's text for it, which the errors of the steps
// that write end with.
bool is_disk_full(const Error& error);

}  // namespace tav::db
