// The bill queue routes: exporting the unsynced paid bills and deleting the confirmed ones.
#include <chrono>
#include <string>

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

}  // namespace

Result<PendingSyncResponse> handle_pending_sync(db::DbHandle db) {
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
    return handler_failure("Error al preparar query: " + stmt.error().message());
  }
  PendingSyncResponse reply;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) {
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
  reply.timestamp = platform::epoch_millis();
  return reply;
}

Result<SyncResponse> handle_confirm_sync(const ConfirmSyncRequest& request, db::DbHandle db) {
  console::out("✅ Confirmando sincronización completada...\n");
  console::out("  - Registers: " + std::to_string(request.register_ids.size()) + "\n");
  auto guard = db.lock();
  if (!guard.ok()) {
    return handler_failure("Error al obtener lock de BD: " + guard.error().message());
  }
  db::Connection& conn = guard->conn();
  int64_t deleted = 0;
  for (const std::string& id : request.register_ids) {
    auto one = [&]() -> Result<void> {
      auto s =
          TRY(db::Statement::prepare(conn, "DELETE FROM pending_registers WHERE local_id = ?1"));
      TRY(s.bind(1, id));
      TRY(s.run());
      deleted += conn.changes();
      return {};
    }();
    if (!one.ok()) {
      console::err("⚠️ Error al eliminar register " + id +
                   " sincronizado: " + one.error().message() + "\n");
    }
  }
  console::out("✅ Sincronización confirmada. " + std::to_string(deleted) +
               " registros eliminados.\n");
  return SyncResponse{true, platform::epoch_seconds(), "Sync confirmed successfully"};
}

}  // namespace tav::sync
