// The write-ahead log watched between commits, so that a log a reader kept is emptied once
// the reader lets go.
#pragma once

#include <chrono>

#include "db/db_handle.h"
#include "platform/runtime.h"

namespace tav::db {

// How often the watch looks at the log's size.
inline constexpr std::chrono::milliseconds kWriteLogWatchPeriod{1000};

// A commit empties a log past its limit at once, unless a reader in another process still
// reads what the log holds; nothing tells this process when that reader ends, and a quiet till
// may not commit again for hours, with the log keeping the disk all that time. So, for as long
// as the runtime runs, the log's size is looked at every kWriteLogWatchPeriod (one stat of its
// file), and a log past the limit is emptied under the handle's lock on the blocking pool, at
// most one attempt at a time, each giving up at once while a reader still holds it.
void watch_write_log(platform::Runtime& runtime, const DbHandle& db);

}  // namespace tav::db
