// The four sync handlers behind the local API's sync routes, and their reply records.
//
// Each handler takes the decoded body (read with the readers of sync_records.h) and a copy of
// the database handle, holds the handle's lock for its whole work, prints its progress on
// standard output and its failure on standard error, and returns the reply record, or the
// failure's reason (its console line without the mark) with what the client is told of it
// (handler_failure.h). Write a reply with json::to_text(reply).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "db/db_handle.h"
#include "json/record.h"
#include "platform/result.h"
#include "sync/handler_failure.h"
#include "sync/sync_records.h"

namespace tav::sync {

// The reply of both pushes and of the confirmation; `success` is always true.
struct SyncResponse {
  bool success = true;
  int64_t timestamp = 0;  // epoch milliseconds for the pushes, seconds for the confirmation
  std::optional<std::string> message;
};

// A value already written as compact JSON text, written out unchanged.
struct WrittenJson {
  std::string text;
};
inline void write_value(json::Writer& w, const WrittenJson& v) { w.raw(v.text); }

// The reply of the bill export. Each register is a generic object with its keys in ascending
// byte order, held as its written text: a large queue then costs its text, not a tree of
// values, while the database lock is held.
struct PendingSyncResponse {
  bool has_pending_data = false;
  std::vector<json::Value> tables;  // always empty
  std::vector<WrittenJson> registers;
  int64_t timestamp = 0;  // epoch milliseconds
};

// POST /api/sync/full: replaces the catalogue in one transaction (all or nothing). The queue
// of paid bills survives only a push for the establishment already stored. A push that names
// one id twice in a list is refused (BadRequest) before the database is touched.
SyncResult<SyncResponse> handle_full_sync(const AndroidFullSyncData& data, const db::DbHandle& db);

// POST /api/sync/printers: inserts or updates the listed printers under the stored
// establishment, without a transaction: printers stored before a failing one stay stored.
SyncResult<SyncResponse> handle_printers_sync(const PrintersData& data, const db::DbHandle& db);

// GET /api/pending-sync: every unsynced paid bill, oldest first, in the sync format, with a
// reconciliation dump per bill on standard output. Changes nothing. A query that cannot run
// (a database locked past the busy wait, for one) fails (ServerError) rather than answer an
// empty queue.
SyncResult<PendingSyncResponse> handle_pending_sync(const db::DbHandle& db);

// POST /api/confirm-sync: deletes the bills named in registerIds in one transaction, so that a
// failed confirmation deletes nothing (ServerError) and its retry is exact.
SyncResult<SyncResponse> handle_confirm_sync(const ConfirmSyncRequest& request,
                                             const db::DbHandle& db);

}  // namespace tav::sync

namespace tav::json {

template <>
struct Record<sync::SyncResponse> {
  using T = sync::SyncResponse;
  static constexpr std::string_view expecting = "struct SyncResponse";
  static constexpr auto fields =
      std::make_tuple(field("success", &T::success), field("timestamp", &T::timestamp),
                      field("message", &T::message));
  static constexpr Absent absent = Absent::Skip;
};

template <>
struct Record<sync::PendingSyncResponse> {
  using T = sync::PendingSyncResponse;
  static constexpr std::string_view expecting = "struct PendingSyncResponse";
  static constexpr auto fields =
      std::make_tuple(field("hasPendingData", &T::has_pending_data), field("tables", &T::tables),
                      field("registers", &T::registers), field("timestamp", &T::timestamp));
};

}  // namespace tav::json
