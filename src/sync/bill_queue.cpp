// The bill queue routes: exporting the unsynced paid bills and deleting the confirmed ones.
#include <chrono>
#include <string>

#include "db/file_room.h"
#include "db/write_log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "sync/bill_export.h"
#include "sync/handler_failure.h"
#include "sync/sync_handlers.h"

namespace tav::sync {
namespace {

Result<StoredBill> read_row(const db::Statement& s) {
  StoredBill b;
  b.local_id = TRY(s.get_text(0));
  b.register_data = TRY(s.get_text(1));
  b.orders_data = TRY(s.get_text(2));
  b.created_at = TRY(s.get_i64(3));
  return b;
}

// A transaction left open on the one shared connection would hold every later write (paid
// bills included) uncommitted, so a rollback that fails is said.
void roll_back(db::Connection& conn) {
  auto r = conn.exec("ROLLBACK");
  if (conn.autocommit()) return;
  console::err("❌ Error al deshacer la transacción: " +
               (r.ok() ? std::string("la transacción sigue abierta") : r.error().message()) + "\n");
}

}  // namespace

SyncResult<PendingSyncResponse> handle_pending_sync(const db::DbHandle& db) {
  console::out("📋 Consultando datos pendientes de sincronización...\n");
  auto guard = db.lock();
  if (!guard.ok()) {
    return handler_failure("Error al obtener lock de BD: " + guard.error().message());
  }
  auto stmt = db::Statement::prepare(
      guard->conn(),
      "SELECT local_id, register_data, orders_data, created_at FROM pending_registers "
      "WHERE synced = 0 ORDER BY created_at ASC");
  if (!stmt.ok()) {
    return told_failure(FailureReply::ServerError,
                        "Error al preparar query: " + stmt.error().message());
  }
  PendingSyncResponse reply;
  for (bool first = true;; first = false) {
    auto row = stmt->step();
    if (!row.ok()) {
      // A query that cannot start (the database locked by another process past the busy
      // wait) must not read as an empty queue; a failure further on keeps the bills already
      // read, and the others stay queued for the next export.
      if (first) {
        return told_failure(FailureReply::ServerError,
                            "Error al ejecutar query: " + row.error().message());
      }
      // The statement yields nothing more after a failed step.
      console::err("⚠️ Error al procesar registro: " + row.error().message() + "\n");
      break;
    }
    if (!*row) break;
    auto bill = read_row(*stmt);
    if (!bill.ok()) {
      console::err("⚠️ Error al procesar registro: " + bill.error().message() + "\n");
      continue;
    }
    std::string dump;
    auto exported = export_bill(*bill, dump);
    if (!exported) continue;
    console::out(dump);
    reply.registers.push_back({json::write(*exported)});
  }
  console::out("✅ Encontrados " + std::to_string(reply.registers.size()) +
               " registers pendientes de sincronización\n");
  reply.has_pending_data = !reply.registers.empty();
  reply.timestamp = platform::now_epoch_millis();
  return reply;
}

SyncResult<SyncResponse> handle_confirm_sync(const ConfirmSyncRequest& request,
                                             const db::DbHandle& db) {
  console::out("✅ Confirmando sincronización completada...\n");
  console::out("  - Registers: " + std::to_string(request.register_ids.size()) + "\n");
  auto guard = db.lock();
  if (!guard.ok()) {
    return handler_failure("Error al obtener lock de BD: " + guard.error().message());
  }
  db::Connection& conn = guard->conn();
  // Deleting a whole queue logs about as much as the queue holds: should that not fit on the
  // disk, only the deletion's own pages are then in the log, and they are given back.
  if (!request.register_ids.empty()) db::empty_write_log(conn);
  // One transaction: a confirmation either deletes all it names or nothing, so the client that
  // is told it failed can send the same ids again and the queue ends up exactly as intended.
  // Deferred: the write lock is taken by the first deletion, which then names the bill it was
  // for, and a confirmation of nothing needs no lock at all.
  if (auto r = conn.exec("BEGIN"); !r.ok()) {
    return told_failure(FailureReply::ServerError,
                        "Error al iniciar transacción: " + r.error().message());
  }
  auto deleted = [&]() -> Result<int64_t> {
    auto s = db::Statement::prepare(conn, "DELETE FROM pending_registers WHERE local_id = ?1");
    if (!s.ok()) return s.error().context("Error al preparar el borrado");
    int64_t count = 0;
    for (const std::string& id : request.register_ids) {
      auto one = [&]() -> Result<void> {
        s->reset();
        TRY(s->bind(1, id));
        return s->run();
      }();
      if (!one.ok()) {
        return Error("Error al eliminar register " + id +
                     " sincronizado: " + one.error().message());
      }
      count += conn.changes();
    }
    return count;
  }();
  db::FileRoom room;
  if (deleted.ok()) {
    if (auto r = db::commit_with_file_room(conn, room); !r.ok()) {
      deleted = Error("Error al hacer commit: " + r.error().message());
    }
  }
  if (!deleted.ok()) {
    ToldFailure failed = told_failure(FailureReply::ServerError, deleted.error().full());
    roll_back(conn);
    db::give_back_file_room(conn, room);
    db::empty_write_log(conn);
    return failed;
  }
  console::out("✅ Sincronización confirmada. " + std::to_string(*deleted) +
               " registros eliminados.\n");
  return SyncResponse{true, platform::now_epoch_seconds(), "Sync confirmed successfully"};
}

}  // namespace tav::sync
