// The six schema migrations and their runner.
#include "db/migrations.h"

#include <chrono>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"

namespace tav::db {
namespace {

// Walks a fixed table of numbered steps and applies those above the highest number stored in
// schema_version. For each step, apply opens a transaction, run_work makes the change,
// record_migration inserts the step's row, and the commit makes both permanent together. The first
// failure is rolled back and ends the run, so the next run resumes at that step. A database that
// has recorded a step does not run it again, so editing an old script changes new databases only;
// a schema change needs a new step.
constexpr const char* kCreateSchemaVersion = R"sql(
CREATE TABLE IF NOT EXISTS schema_version (
    version INTEGER PRIMARY KEY,
    applied_at INTEGER NOT NULL
))sql";

// Tables form a tree through ON DELETE CASCADE: deleting an establishment removes its menus,
// sections and items, and its zones, tables and orders. SQLite does this only on a connection with
// foreign keys switched on. external_id is UNIQUE but may be NULL, and SQLite lets many rows hold
// NULL there. There is no IF NOT EXISTS, so running the script over existing tables fails instead
// of passing unnoticed.
constexpr const char* kBatch1 = R"sql(
CREATE TABLE establishments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    external_id TEXT UNIQUE,
    name TEXT NOT NULL,
    slug_name TEXT NOT NULL,
    cif TEXT NOT NULL,
    address TEXT NOT NULL,
    invoice_address TEXT NOT NULL,
    business TEXT NOT NULL,
    currency TEXT NOT NULL DEFAULT 'EUR',
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    synced INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE menus (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    external_id TEXT UNIQUE,
    name TEXT NOT NULL,
    price REAL,
    is_combined INTEGER DEFAULT 0,
    establishment_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    synced INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (establishment_id) REFERENCES establishments(id) ON DELETE CASCADE
);
CREATE TABLE sections (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    external_id TEXT UNIQUE,
    name TEXT NOT NULL,
    sort_order INTEGER,
    menu_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    synced INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (menu_id) REFERENCES menus(id) ON DELETE CASCADE
);
CREATE TABLE items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    external_id TEXT UNIQUE,
    name TEXT NOT NULL,
    price REAL NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0,
    extra_options TEXT,
    section_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    synced INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (section_id) REFERENCES sections(id) ON DELETE CASCADE
);
CREATE TABLE zones (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    external_id TEXT UNIQUE,
    name TEXT NOT NULL,
    extra_price INTEGER NOT NULL DEFAULT 0,
    establishment_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    synced INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (establishment_id) REFERENCES establishments(id) ON DELETE CASCADE
);
CREATE TABLE tables (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    external_id TEXT UNIQUE,
    name TEXT NOT NULL,
    pay_type TEXT NOT NULL,
    open_at INTEGER,
    pax INTEGER NOT NULL DEFAULT 0,
    pax_on_table INTEGER NOT NULL DEFAULT 0,
    payment_history TEXT,
    delivery_fee INTEGER NOT NULL DEFAULT 0,
    takeaway_fee INTEGER NOT NULL DEFAULT 0,
    zone_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    synced INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (zone_id) REFERENCES zones(id) ON DELETE CASCADE
);
CREATE TABLE orders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    external_id TEXT UNIQUE,
    order_data TEXT NOT NULL,
    table_id INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    synced INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (table_id) REFERENCES tables(id) ON DELETE CASCADE
);
CREATE TABLE sync_metadata (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    entity_type TEXT NOT NULL,
    last_sync INTEGER NOT NULL,
    sync_status TEXT NOT NULL
);
CREATE INDEX idx_items_section ON items(section_id);
CREATE INDEX idx_sections_menu ON sections(menu_id);
CREATE INDEX idx_menus_establishment ON menus(establishment_id);
CREATE INDEX idx_zones_establishment ON zones(establishment_id);
CREATE INDEX idx_tables_zone ON tables(zone_id);
CREATE INDEX idx_orders_table ON orders(table_id);
CREATE INDEX idx_synced_items ON items(synced);
CREATE INDEX idx_synced_orders ON orders(synced);
)sql";

// Shared by migrations 2 and 4, so both produce the same table. Because it has no IF NOT EXISTS,
// migration 4 has to drop an old table before running it.
constexpr const char* kCreatePendingRegisters = R"sql(
CREATE TABLE pending_registers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    local_id TEXT UNIQUE NOT NULL,
    register_data TEXT NOT NULL,
    orders_data TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    synced INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_pending_registers_synced ON pending_registers(synced);
)sql";

// SQLite accepts a NOT NULL column in ADD COLUMN only with a default that is not NULL, and rows
// already present then read that default: an item stored before this step gets vat_rate 10.0 and
// status 'available'. The columns without a default read as NULL.
constexpr const char* kBatch2 = R"sql(
ALTER TABLE items ADD COLUMN description TEXT;
ALTER TABLE items ADD COLUMN photo TEXT;
ALTER TABLE items ADD COLUMN vat_rate REAL NOT NULL DEFAULT 10.0;
ALTER TABLE items ADD COLUMN status TEXT NOT NULL DEFAULT 'available';
ALTER TABLE sections ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sections ADD COLUMN is_for_admins INTEGER NOT NULL DEFAULT 0;
ALTER TABLE zones ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE zones ADD COLUMN sort_order INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tables ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tables ADD COLUMN bill_demanded INTEGER NOT NULL DEFAULT 0;
ALTER TABLE menus ADD COLUMN disabled INTEGER NOT NULL DEFAULT 0;
CREATE TABLE printers (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    external_id TEXT UNIQUE,
    name TEXT NOT NULL,
    ip TEXT,
    vendor_id INTEGER,
    product_id INTEGER,
    printer_type TEXT NOT NULL CHECK(printer_type IN ('usb', 'network')),
    establishment_id INTEGER NOT NULL,
    disabled INTEGER NOT NULL DEFAULT 0,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL,
    synced INTEGER NOT NULL DEFAULT 0,
    FOREIGN KEY (establishment_id) REFERENCES establishments(id) ON DELETE CASCADE
);
CREATE INDEX idx_printers_establishment ON printers(establishment_id);
)sql";

// Both columns may be NULL, and they are NULL for the rows that exist when the step runs.
constexpr const char* kBatch5 = R"sql(
ALTER TABLE items ADD COLUMN work_spaces TEXT;
ALTER TABLE printers ADD COLUMN work_spaces TEXT;
)sql";

// The till's open orders, one row per table under its local id written in decimal. The record
// is the page's JSON text, kept byte for byte so its keys stay in the page's order. No foreign
// key: a catalogue push that drops a table must not take the unpaid order with it.
constexpr const char* kBatch6 = R"sql(
CREATE TABLE open_orders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    table_id TEXT UNIQUE NOT NULL,
    order_data TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
)sql";

// Migration 0 never fails to read: any problem reading the version counts as version 0.
int read_version(Connection& conn) {
  // MAX over an empty table is NULL, which the strict integer read below would refuse; COALESCE
  // turns it into 0, the version of a new database.
  auto stmt = Statement::prepare(conn, "SELECT COALESCE(MAX(version), 0) FROM schema_version");
  if (!stmt) return 0;
  auto row = stmt->step();
  if (!row || !*row) return 0;
  auto v = stmt->get_i32(0);
  return v ? *v : 0;
}

Result<void> migration_4_work(Connection& conn) {
  auto stmt = Statement::prepare(
      conn, "SELECT COUNT(*) FROM pragma_table_info('pending_registers') WHERE name = 'local_id'");
  if (!stmt) return stmt.error();
  bool row = TRY(stmt->step());
  if (!row) return Error("no row from the column count");
  // A failed count must never lead to dropping the queue of paid bills.
  int32_t count = TRY(stmt->get_i32(0));
  // Finalizes the query, which is still standing on its row. SQLite refuses to drop a table while
  // a SELECT is active on the same connection.
  stmt = Statement();
  if (count > 0) {
    console::out("✅ La tabla pending_registers ya tiene la columna local_id\n");
    return {};
  }
  console::out(
      "⚠️  La tabla pending_registers no tiene la columna local_id, recreando tabla...\n");
  // IF EXISTS covers the case where the count was 0 because there was no table at all.
  TRY(conn.exec("DROP TABLE IF EXISTS pending_registers"));
  TRY(conn.exec(kCreatePendingRegisters));
  console::out("✅ Tabla pending_registers recreada correctamente\n");
  return {};
}

// One step of the schema's history, with the texts shown while it runs.
struct Migration {
  // Compared with the stored version and written to schema_version once the work is done.
  int number;
  const char* title;
  const char* batch;  // nullptr: custom work or none
  bool custom;        // migration 4's column test
  // Context for an error in the work; nullptr only for migration 3, which has no work that could
  // fail.
  const char* work_failed;
  // Context for a failure to insert the version row or to commit.
  const char* record_failed;
};

// Must stay in ascending order: the runner follows the array and compares each number with a
// version it read once, before the loop. A new entry also needs kSchemaVersion raised by hand, as
// nothing here ties the two together.
constexpr Migration kMigrations[] = {
    {1, "⬆️  Aplicando migración v1: Esquema inicial\n", kBatch1, false,
     "No se pudo ejecutar la migración v1", "No se pudo registrar la migración v1"},
    {2, "⬆️  Aplicando migración v2: Campos adicionales + printers + pending_registers\n",
     nullptr, false, "No se pudo ejecutar la migración v2", "No se pudo registrar la migración v2"},
    {3, "⬆️  Aplicando migración v3: Sin cambios (placeholder)\n", nullptr, false, nullptr,
     "No se pudo registrar la migración v3"},
    {4, "⬆️  Aplicando migración v4: Arreglar tabla pending_registers\n", nullptr, true,
     "No se pudo recrear la tabla pending_registers", "No se pudo registrar la migración v4"},
    {5, "⬆️  Aplicando migración v5: Agregar work_spaces a items y printers\n", kBatch5, false,
     "No se pudo ejecutar la migración v5", "No se pudo registrar la migración v5"},
    {6, "⬆️  Aplicando migración v6: Pedidos abiertos de las mesas\n", kBatch6, false,
     "No se pudo ejecutar la migración v6", "No se pudo registrar la migración v6"},
};

// Runs inside the transaction opened by apply and leaves the rollback to it. A step with neither
// custom work nor a batch succeeds without touching the database.
Result<void> run_work(Connection& conn, const Migration& m) {
  if (m.custom) return migration_4_work(conn);
  // Migration 2 is picked by number because it needs two scripts, the second shared with migration
  // 4; its batch in the table is therefore nullptr.
  if (m.number == 2) {
    TRY(conn.exec(kBatch2));
    return conn.exec(kCreatePendingRegisters);
  }
  if (m.batch != nullptr) return conn.exec(m.batch);
  return {};
}

// SQLite ends the transaction by itself on some errors, such as a full disk, and a ROLLBACK would
// then fail, hence the autocommit test. The result is dropped so that the caller reports the error
// that started it.
void rollback(Connection& conn) {
  if (!conn.autocommit()) (void)conn.exec("ROLLBACK");
}

// Schema changes in SQLite are transactional, so a rollback also undoes the CREATE, ALTER and DROP
// statements of a half-finished step.
Result<void> apply(Connection& conn, const Migration& m) {
  console::out(m.title);
  // A failed BEGIN opened no transaction, so there is nothing to roll back. Migration 3 has no
  // work text and falls back to the record text.
  if (auto r = conn.exec("BEGIN"); !r) {
    return r.error().context(m.work_failed != nullptr ? m.work_failed : m.record_failed);
  }
  if (auto r = run_work(conn, m); !r) {
    rollback(conn);
    return std::move(r).error().context(m.work_failed);
  }
  // The row goes in before COMMIT. Written after it, a crash in between would leave the change
  // made but unrecorded, and the next run would repeat it and fail on tables or columns that
  // exist.
  if (auto r = record_migration(conn, m.number, platform::now_epoch_seconds()); !r) {
    rollback(conn);
    return std::move(r).error().context(m.record_failed);
  }
  // A COMMIT refused because the database is busy leaves the transaction open, so it is rolled
  // back here too.
  if (auto r = conn.exec("COMMIT"); !r) {
    rollback(conn);
    return std::move(r).error().context(m.record_failed);
  }
  console::out("✅ Migración v" + std::to_string(m.number) + " aplicada correctamente\n");
  return {};
}

}  // namespace

// version is the primary key, so recording the same version twice is an error. It opens no
// transaction; the caller decides what the row commits with.
Result<void> record_migration(Connection& conn, int64_t version, int64_t applied_at) {
  auto stmt = TRY(
      Statement::prepare(conn, "INSERT INTO schema_version (version, applied_at) VALUES (?1, ?2)"));
  TRY(stmt.bind(1, version));
  TRY(stmt.bind(2, applied_at));
  return stmt.run();
}

// Can be called at each start. With version 3 stored, migrations 4, 5 and 6 run; with 6 or higher
// none does and the call succeeds.
Result<void> run_migrations(Connection& conn) {
  console::out("🔄 Ejecutando migraciones de base de datos...\n");
  // Must come before the version is read, and runs outside the steps' transactions, so the table
  // remains even if migration 1 fails.
  if (auto r = conn.exec(kCreateSchemaVersion); !r) {
    return std::move(r).error().context("No se pudo crear la tabla schema_version");
  }
  const int version = read_version(conn);
  console::out("📌 Versión actual del esquema: " + std::to_string(version) + "\n");
  for (const Migration& m : kMigrations) {
    // TRY leaves at the first failed step, so no later step runs on a schema that lacks an earlier
    // one.
    if (version < m.number) TRY(apply(conn, m));
  }
  console::out("✅ Migraciones completadas\n");
  return {};
}

}  // namespace tav::db
