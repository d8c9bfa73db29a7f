// The migration runner: its console lines, versions, migration 4's column test, and that an
// interrupted migration leaves nothing half-done.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "support/console_capture.h"
#include "support/migration_lines.h"

namespace tav::test {
namespace {

// Runs the migrations with the console captured for just that call and hands back the result
// untouched. `out` is filled whether the run succeeded or failed, so a test can check which lines
// a failed run printed; with the default null the lines are dropped.
Result<void> migrate(db::Connection& conn, std::string* out = nullptr) {
  ConsoleCapture cap;
  auto r = db::run_migrations(conn);
  if (out != nullptr) *out = cap.out();
  return r;
}

// Brings a fresh file to version `v` by running the real migrations and dropping the rows of
// the later ones, then undoing their schema changes where a test needs that.
void set_version(db::Connection& conn, int v) {
  // Only the version rows go; the tables and columns of the later migrations stay. After
  // set_version(conn, 3) the runner sees version 3 and starts at migration 4, so a caller that
  // wants 5 and 6 to succeed must first undo what they add. The assertion's early return leaves
  // this helper, not the test that called it.
  ASSERT_TRUE(
      conn.exec(("DELETE FROM schema_version WHERE version > " + std::to_string(v)).c_str()).ok());
}

// Pins the whole console output of a first run, then one row per migration. The ORDER BY makes the
// row comparison independent of storage order.
TEST(Migrations, FreshFileAppliesAllSixAndRecordsThem) {
  TempDir dir;
  auto conn = open_test_db(dir);
  std::string out;
  ASSERT_TRUE(migrate(conn, &out).ok());
  EXPECT_EQ(out, kFreshMigrationLines);
  EXPECT_EQ(query(conn, "SELECT version FROM schema_version ORDER BY version"),
            (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}}));
  // The smallest of the six times is taken, so the lower bound below holds for each row.
  auto applied = std::stoll(scalar(conn, "SELECT MIN(applied_at) FROM schema_version"));
  EXPECT_GT(applied, 1700000000);  // seconds, not milliseconds
  // A clock in milliseconds would give about 1.7 trillion here, well past this bound of 100
  // billion.
  EXPECT_LT(applied, 100000000000);
}

// The first run brings each file to version 6, so the second run is the one under test. Each
// version gets its own directory, because the added row for version 7 would otherwise carry over.
TEST(Migrations, UpToDateAndNewerFilesRunNothing) {
  for (int version : {6, 7}) {
    TempDir dir;
    auto conn = open_test_db(dir);
    ASSERT_TRUE(migrate(conn).ok());
    if (version == 7) {
      // Stands for a file written by a newer program: a version the runner has no migration for
      // must neither fail nor be lowered.
      ASSERT_TRUE(conn.exec("INSERT INTO schema_version VALUES (7, 1)").ok());
    }
    std::string out;
    ASSERT_TRUE(migrate(conn, &out).ok());
    // The exact match matters: any applied migration would add its lines between the version and
    // the closing line.
    EXPECT_EQ(out,
              "🔄 Ejecutando migraciones de base de datos...\n"
              "📌 Versión actual del esquema: " +
                  std::to_string(version) +
                  "\n"
                  "✅ Migraciones completadas\n");
  }
}

// Takes migration 4 down its branch for a table without the local_id column. The old table is
// replaced, not altered, and migrations 5 and 6 then follow in the same run.
TEST(Migrations, VersionThreeWithoutLocalIdRecreatesTheQueue) {
  TempDir dir;
  auto conn = open_test_db(dir);
  ASSERT_TRUE(migrate(conn).ok());
  set_version(conn, 3);
  ASSERT_TRUE(
      conn.exec("DROP TABLE pending_registers; CREATE TABLE pending_registers (id INTEGER "
                "PRIMARY KEY, register_data TEXT); INSERT INTO pending_registers VALUES (1, 'x');")
          .ok());
  // Undoes migrations 5 and 6. Left in place, the columns and the table would make those
  // migrations fail on things that already exist.
  ASSERT_TRUE(conn.exec("ALTER TABLE items DROP COLUMN work_spaces; ALTER TABLE printers DROP "
                        "COLUMN work_spaces; DROP TABLE open_orders")
                  .ok());
  std::string out;
  ASSERT_TRUE(migrate(conn, &out).ok());
  EXPECT_EQ(out,
            "🔄 Ejecutando migraciones de base de datos...\n"
            "📌 Versión actual del esquema: 3\n"
            "⬆️  Aplicando migración v4: Arreglar tabla pending_registers\n"
            "⚠️  La tabla pending_registers no tiene la columna local_id, recreando tabla...\n"
            "✅ Tabla pending_registers recreada correctamente\n"
            "✅ Migración v4 aplicada correctamente\n"
            "⬆️  Aplicando migración v5: Agregar work_spaces a items y printers\n"
            "✅ Migración v5 aplicada correctamente\n"
            "⬆️  Aplicando migración v6: Pedidos abiertos de las mesas\n"
            "✅ Migración v6 aplicada correctamente\n"
            "✅ Migraciones completadas\n");
  // The row 'x' is gone: recreating the table discards what the old one held.
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM pending_registers"), "0");
  EXPECT_EQ(
      scalar(conn,
             "SELECT COUNT(*) FROM pragma_table_info('pending_registers') WHERE name='local_id'"),
      "1");
  EXPECT_EQ(scalar(conn,
                   "SELECT COUNT(*) FROM pragma_index_list('pending_registers') WHERE "
                   "name='idx_pending_registers_synced'"),
            "1");
}

// The other branch of migration 4: a table that already has local_id must be left alone, since its
// rows are stored bills and recreating it would lose them.
TEST(Migrations, VersionThreeWithLocalIdKeepsStoredBills) {
  TempDir dir;
  auto conn = open_test_db(dir);
  ASSERT_TRUE(migrate(conn).ok());
  set_version(conn, 3);
  ASSERT_TRUE(conn.exec("ALTER TABLE items DROP COLUMN work_spaces; ALTER TABLE printers DROP "
                        "COLUMN work_spaces; DROP TABLE open_orders")
                  .ok());
  // Inserted after the rollback to version 3 and before the run, so the row passes through
  // migrations 4, 5 and 6.
  ASSERT_TRUE(
      conn.exec("INSERT INTO pending_registers (local_id, register_data, orders_data, created_at) "
                "VALUES ('register_1_m_2', '{}', '[]', 1)")
          .ok());
  std::string out;
  ASSERT_TRUE(migrate(conn, &out).ok());
  EXPECT_NE(out.find("✅ La tabla pending_registers ya tiene la columna local_id\n"),
            std::string::npos);
  // "recreando" belongs to the message of the branch that replaces the table, so its absence shows
  // that branch was not taken.
  EXPECT_EQ(out.find("recreando"), std::string::npos);
  EXPECT_EQ(scalar(conn, "SELECT local_id FROM pending_registers"), "register_1_m_2");
}

// Rebuilds the old state by hand from a fully migrated file, as there is no way to stop the runner
// between two statements from here.
TEST(Migrations, HalfAppliedOldFileFailsAtTheRepeatedStatement) {
  // A file that an interrupted migration 2 of an older program left behind: version 1 with
  // the first new column already added.
  TempDir dir;
  auto conn = open_test_db(dir);
  ASSERT_TRUE(migrate(conn).ok());
  // These tables are dropped whole, which also takes their later columns with them; printers needs
  // no DROP COLUMN for its work_spaces.
  ASSERT_TRUE(
      conn.exec("DROP TABLE schema_version; DROP TABLE printers; DROP TABLE pending_registers; "
                "DROP TABLE open_orders")
          .ok());
  // The list leaves out items.description on purpose. That is the column that stays behind as the
  // half-applied part, and adding it again is what makes migration 2 fail.
  for (const char* t :
       {"items DROP COLUMN work_spaces", "items DROP COLUMN photo", "items DROP COLUMN vat_rate",
        "items DROP COLUMN status", "sections DROP COLUMN disabled",
        "sections DROP COLUMN is_for_admins", "zones DROP COLUMN disabled",
        "zones DROP COLUMN sort_order", "tables DROP COLUMN disabled",
        "tables DROP COLUMN bill_demanded", "menus DROP COLUMN disabled"}) {
    ASSERT_TRUE(conn.exec(("ALTER TABLE " + std::string(t)).c_str()).ok()) << t;
  }
  // The version table is made anew with version 1 alone, so the runner starts at migration 2.
  ASSERT_TRUE(conn.exec("CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at "
                        "INTEGER NOT NULL); INSERT INTO schema_version VALUES (1, 1)")
                  .ok());
  // The second attempt shows that a failed run changes nothing: it meets the same file, stops at
  // the same migration and leaves the version at 1.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string out;
    auto r = migrate(conn, &out);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), "No se pudo ejecutar la migración v2");
    EXPECT_EQ(out.find("✅ Migración v2"), std::string::npos);
    EXPECT_EQ(out.find("✅ Migraciones completadas"), std::string::npos);
    EXPECT_EQ(scalar(conn, "SELECT MAX(version) FROM schema_version"), "1");
    // Autocommit is on again only when no transaction is open. One left open by the failure would
    // hold the file and upset the next attempt.
    EXPECT_TRUE(conn.autocommit());
  }
}

TEST(Migrations, FailedMigrationLeavesNothingHalfDone) {
  // At version 4 with printers already holding work_spaces: migration 5's first statement
  // succeeds and its second fails; the first must not stay applied.
  TempDir dir;
  auto conn = open_test_db(dir);
  ASSERT_TRUE(migrate(conn).ok());
  set_version(conn, 4);
  // items loses work_spaces but printers keeps it. Migration 5 can therefore add the column to
  // items and then fails on the duplicate in printers.
  ASSERT_TRUE(conn.exec("ALTER TABLE items DROP COLUMN work_spaces; DROP TABLE open_orders").ok());
  auto r = migrate(conn);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "No se pudo ejecutar la migración v5");
  // A count of 0 means the column added to items was rolled back with the failed statement. Had it
  // stayed, each later run would fail on items as well.
  EXPECT_EQ(
      scalar(conn, "SELECT COUNT(*) FROM pragma_table_info('items') WHERE name='work_spaces'"),
      "0");
  EXPECT_EQ(scalar(conn, "SELECT MAX(version) FROM schema_version"), "4");
  EXPECT_TRUE(conn.autocommit());
}

// A version that does not fit the runner's integer is taken as 0, not cut down to some other
// number. The run then begins at migration 1, which fails on a file that already has everything up
// to 6.
TEST(Migrations, UnreadableVersionCountsAsZero) {
  TempDir dir;
  auto conn = open_test_db(dir);
  ASSERT_TRUE(migrate(conn).ok());
  // The largest 32-bit signed value is 2147483647, while the column itself stores 64-bit integers
  // and so accepts this one.
  ASSERT_TRUE(
      conn.exec("INSERT INTO schema_version VALUES (9999999999, 1)").ok());  // beyond 32 bits
  std::string out;
  auto r = migrate(conn, &out);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(out.find("📌 Versión actual del esquema: 0\n"), std::string::npos);
  EXPECT_EQ(r.error().message(), "No se pudo ejecutar la migración v1");
}

TEST(Migrations, FileAtVersionFiveGetsTheOpenOrdersAndKeepsItsBills) {
  // A file the previous program left: every migration up to 5, a stored bill and a table.
  TempDir dir;
  auto conn = open_test_db(dir);
  ASSERT_TRUE(migrate(conn).ok());
  set_version(conn, 5);
  // Dropping this one table is enough to undo migration 6; the columns of migration 5 stay, as
  // they should in a file at version 5.
  ASSERT_TRUE(conn.exec("DROP TABLE open_orders").ok());
  ASSERT_TRUE(
      conn.exec("INSERT INTO pending_registers (local_id, register_data, orders_data, created_at) "
                "VALUES ('register_1_t1_2', '{}', '[]', 1)")
          .ok());
  std::string out;
  ASSERT_TRUE(migrate(conn, &out).ok());
  // Compared in full, so a repeat of migration 4 or 5 would show up as extra lines.
  EXPECT_EQ(out,
            "🔄 Ejecutando migraciones de base de datos...\n"
            "📌 Versión actual del esquema: 5\n"
            "⬆️  Aplicando migración v6: Pedidos abiertos de las mesas\n"
            "✅ Migración v6 aplicada correctamente\n"
            "✅ Migraciones completadas\n");
  EXPECT_EQ(scalar(conn, "SELECT MAX(version) FROM schema_version"), "6");
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM open_orders"), "0");
  EXPECT_EQ(scalar(conn, "SELECT local_id FROM pending_registers"), "register_1_t1_2");
  // Also checks that the new table takes a row with just these three columns set. The row serves
  // as the marker for the second run below.
  ASSERT_TRUE(
      conn.exec("INSERT INTO open_orders (table_id, order_data, updated_at) VALUES ('1', '{}', 1)")
          .ok());
  // Run again: nothing more is applied and the row stays.
  ASSERT_TRUE(migrate(conn, &out).ok());
  // migrate overwrites `out`, so this looks at the lines of the second run alone.
  EXPECT_EQ(out.find("Aplicando"), std::string::npos);
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM open_orders"), "1");
}

TEST(Migrations, FailedOpenOrdersMigrationIsNotRecorded) {
  // A file at version 5 that already holds a table of that name: the creation fails, and the
  // migration's version stays unrecorded, so the next start tries again.
  TempDir dir;
  auto conn = open_test_db(dir);
  ASSERT_TRUE(migrate(conn).ok());
  // open_orders is deliberately not dropped here, unlike in the test above: its presence is what
  // makes migration 6 fail.
  set_version(conn, 5);
  auto r = migrate(conn);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "No se pudo ejecutar la migración v6");
  // Recording version 6 despite the failure would make the next run skip the migration for good.
  EXPECT_EQ(scalar(conn, "SELECT MAX(version) FROM schema_version"), "5");
  EXPECT_TRUE(conn.autocommit());
}

// The version is the table's primary key, so a second row for it is refused instead of replacing
// the first. A migration that runs twice by mistake therefore ends in an error.
TEST(Migrations, RecordingAnExistingVersionFails) {
  TempDir dir;
  auto conn = open_test_db(dir);
  ASSERT_TRUE(migrate(conn).ok());
  // Version 3 was already recorded by the run above, so the insert collides whatever time is
  // given.
  auto r = db::record_migration(conn, 3, 42);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("UNIQUE constraint failed: schema_version.version"),
            std::string::npos);
}

}  // namespace
}  // namespace tav::test
