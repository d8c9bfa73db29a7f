// The full catalogue push (one transaction) and the printer-list push.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "db/file_room.h"
#include "db/write_log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "sync/catalogue_store.h"
#include "sync/handler_failure.h"
#include "sync/sync_handlers.h"

namespace tav::sync {
namespace {

// A ROLLBACK that fails would leave the transaction open on the one shared connection, and
// every later write (paid bills included) would sit in it uncommitted until it is lost. So
// the connection must be back in autocommit mode before the handler answers. What the import
// logged before it failed (a whole catalogue, when the disk ran out) is then given back, which
// a statement still open would keep from happening.
void roll_back(db::Connection& conn, CatalogueStore& store) {
  (void)conn.exec("ROLLBACK");
  store.release_statements();
  auto again = conn.autocommit() ? Result<void>() : conn.exec("ROLLBACK");
  if (conn.autocommit()) {
    db::empty_write_log(conn);
    return;
  }
  console::err(
      "❌ Error al deshacer la transacción: " +
      (again.ok() ? std::string("la transacción sigue abierta") : again.error().message()) + "\n");
}

// The store keys every row on its external id, so an id given twice in one list would be
// merged into one row: a table listed under two zones would end under the first, with the
// values of the last. Such a push is refused before anything is touched, naming the first
// repeated id and its list.
std::optional<std::string> repeated_id(const AndroidFullSyncData& data) {
  struct List {
    const char* name;
    std::unordered_set<std::string_view> seen;
  };
  List zones{"zones", {}}, tables{"tables", {}}, menus{"menus", {}}, sections{"sections", {}},
      items{"items", {}}, printers{"printers", {}};
  std::optional<std::string> found;
  auto repeated = [&found](List& list, const std::string& id) {
    if (list.seen.insert(id).second) return false;
    found = "Error: id duplicado en " + std::string(list.name) + ": '" + id + "'";
    return true;
  };
  for (const AndroidZone& z : data.zones) {
    if (repeated(zones, z.id)) return found;
  }
  for (const AndroidTable& t : data.tables) {
    if (repeated(tables, t.id)) return found;
  }
  // Sections and items are keyed across the whole catalogue, not within their parent.
  for (const AndroidMenu& m : data.menus) {
    if (repeated(menus, m.id)) return found;
    for (const AndroidMenuSection& section : m.sections) {
      if (repeated(sections, section.id)) return found;
      for (const AndroidMenuItem& item : section.items) {
        if (repeated(items, item.id)) return found;
      }
    }
  }
  for (const AndroidPrinter& p : data.printers) {
    if (repeated(printers, p.id)) return found;
  }
  return std::nullopt;
}

// The import proper, inside the transaction.
Result<void> import_catalogue(const AndroidFullSyncData& data, CatalogueStore& store) {
  const AndroidEstablishment& est = data.establishment;
  if (auto r = store.reset_catalogue(est.id); !r.ok()) {
    return handler_failure("Error al limpiar datos anteriores: " + r.error().message());
  }
  if (auto r = store.upsert_establishment(est); !r.ok()) {
    return handler_failure("Error al sincronizar establishment: " + r.error().message());
  }
  auto establishment_id = store.lookup_establishment_id(est.id);
  if (!establishment_id.ok()) {
    return handler_failure("Error al obtener establishment_id: " +
                           establishment_id.error().message());
  }
  for (const AndroidZone& zone : data.zones) {
    if (auto r = store.upsert_zone(zone, *establishment_id); !r.ok()) {
      return handler_failure("Error al sincronizar zone " + zone.name + ": " + r.error().message());
    }
  }
  for (const AndroidTable& table : data.tables) {
    auto zone_id = store.lookup_zone_id(table.zone_id);
    if (!zone_id.ok()) {
      return handler_failure("Error al obtener zone_id para table " + table.name + ": " +
                             zone_id.error().message());
    }
    if (auto r = store.upsert_table(table, *zone_id); !r.ok()) {
      return handler_failure("Error al sincronizar table " + table.name + ": " +
                             r.error().message());
    }
  }
  for (const AndroidMenu& menu : data.menus) {
    auto menu_id = store.upsert_menu(menu, *establishment_id);
    if (!menu_id.ok()) {
      return handler_failure("Error al sincronizar menu " + menu.name + ": " +
                             menu_id.error().message());
    }
    for (const AndroidMenuSection& section : menu.sections) {
      auto section_id = store.upsert_section(section, *menu_id);
      if (!section_id.ok()) {
        return handler_failure("Error al sincronizar section " + section.name + ": " +
                               section_id.error().message());
      }
      for (const AndroidMenuItem& item : section.items) {
        if (auto r = store.upsert_item(item, *section_id); !r.ok()) {
          return handler_failure("Error al sincronizar item " + item.name + ": " +
                                 r.error().message());
        }
      }
    }
  }
  for (const AndroidPrinter& printer : data.printers) {
    if (auto r = store.upsert_printer(printer, *establishment_id); !r.ok()) {
      return handler_failure("Error al sincronizar printer " + printer.name + ": " +
                             r.error().message());
    }
  }
  return success();
}

}  // namespace

SyncResult<SyncResponse> handle_full_sync(const AndroidFullSyncData& data, const db::DbHandle& db) {
  // Printed before the lock is taken, so a long import in progress does not hold them back.
  console::out("📥 Recibiendo sincronización completa...\n");
  console::out("  - Establishment: " + data.establishment.name + "\n");
  console::out("  - Zones: " + std::to_string(data.zones.size()) + "\n");
  console::out("  - Tables: " + std::to_string(data.tables.size()) + "\n");
  console::out("  - Menus: " + std::to_string(data.menus.size()) + "\n");
  console::out("  - Printers: " + std::to_string(data.printers.size()) + "\n");
  if (auto repeated = repeated_id(data)) {
    return told_failure(FailureReply::BadRequest, *repeated);
  }

  auto guard = db.lock();
  if (!guard.ok()) {
    return handler_failure("Error al obtener lock de BD: " + guard.error().message());
  }
  db::Connection& conn = guard->conn();
  // A catalogue logs as much as it holds: should that not fit on the disk, only the import's own
  // pages are then in the log, and they are given back.
  db::empty_write_log(conn);
  if (auto r = conn.exec("BEGIN TRANSACTION"); !r.ok()) {
    return handler_failure("Error al iniciar transacción: Err(" + r.error().full() + ")");
  }
  CatalogueStore store(conn);
  if (auto imported = import_catalogue(data, store); !imported.ok()) {
    roll_back(conn, store);
    return std::move(imported).error();
  }
  store.release_statements();
  db::FileRoom room;
  if (auto r = db::commit_with_file_room(conn, room); !r.ok()) {
    Error failed = handler_failure("Error al hacer commit: " + r.error().message());
    roll_back(conn, store);
    db::give_back_file_room(conn, room);
    return failed;
  }
  console::out("✅ Sincronización completa exitosa\n");
  return SyncResponse{true, platform::now_epoch_millis(), "Sync completed successfully"};
}

SyncResult<SyncResponse> handle_printers_sync(const PrintersData& data, const db::DbHandle& db) {
  console::out(
      "📥 Recibiendo sincronización de impresoras: " + std::to_string(data.printers.size()) + "\n");
  auto guard = db.lock();
  if (!guard.ok()) {
    return handler_failure("Error al obtener lock de BD: " + guard.error().message());
  }
  db::Connection& conn = guard->conn();
  auto establishment_id = [&]() -> Result<int64_t> {
    auto s = TRY(db::Statement::prepare(conn, "SELECT id FROM establishments LIMIT 1"));
    bool row = TRY(s.step());
    if (!row) return Error("Query returned no rows");
    return s.get_i64(0);
  }();
  if (!establishment_id.ok()) {
    return handler_failure("Error: No se encontró establishment: " +
                           establishment_id.error().message());
  }
  CatalogueStore store(conn);
  for (const AndroidPrinter& printer : data.printers) {
    if (auto r = store.upsert_printer(printer, *establishment_id); !r.ok()) {
      return handler_failure("Error al sincronizar printer " + printer.name + ": " +
                             r.error().message());
    }
  }
  console::out("✅ Impresoras sincronizadas exitosamente\n");
  return SyncResponse{true, platform::now_epoch_millis(), "Printers synced successfully"};
}

}  // namespace tav::sync
