// The schema after migration 6: columns, foreign keys and indexes, and the rules they enforce.
#include <gtest/gtest.h>

#include "db_fixture.h"
#include "support/console_capture.h"

namespace tav::test {
namespace {

// Opens a file in `dir` and brings it to the latest version with the console lines kept out of the
// test output. It uses EXPECT because ASSERT needs a function returning void; a failed migration
// thus marks the test failed but still returns the connection. Callers declare the directory
// before the connection, so that the connection is destroyed first.
db::Connection migrated(const TempDir& dir) {
  auto conn = open_test_db(dir);
  ConsoleCapture quiet;
  EXPECT_TRUE(db::run_migrations(conn).ok());
  return conn;
}

// Turns a table into text, with columns first, then foreign keys, then indexes, one per line, so
// that a whole schema can be compared as a single string. The table name is pasted into the SQL,
// which is fine for the fixed names used here. CHECK constraints and AUTOINCREMENT do not appear
// in the result and need their own tests.
std::string describe(db::Connection& conn, const std::string& table) {
  std::string s;
  // The xinfo form also lists hidden and generated columns, which table_info would leave out.
  // `notnull` is quoted because it is an SQL keyword in SQLite.
  for (const auto& r :
       query(conn, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo('" +
                       table + "')")) {
    // A row of synced, INTEGER, 1, 0, 0 becomes "synced INTEGER NOT NULL DEFAULT 0". The fixture
    // gives a null cell as the text NULL, so a missing default and an explicit DEFAULT NULL look
    // the same. The default is SQL text, which is why 'EUR' keeps its quotes. pk is the column's
    // position in the key, counted from 1, with 0 for a column outside it.
    s += r[0] + " " + r[1] + (r[2] == "1" ? " NOT NULL" : "") +
         (r[3] != "NULL" ? " DEFAULT " + r[3] : "") + (r[4] != "0" ? " PK" : "") + "\n";
  }
  // from, table and to are keywords and need the quotes. No order is asked for, which does no harm
  // while each table has at most one foreign key; a table with two would need an ORDER BY to give
  // stable text.
  for (const auto& r :
       query(conn, "SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('" +
                       table + "')")) {
    s += "FK " + r[0] + " -> " + r[1] + "(" + r[2] + ") ON DELETE " + r[3] + "\n";
  }
  // The comparison origin = 'u' yields 1 for an index that backs a UNIQUE constraint, so with DESC
  // those come first and the rest follow by name. Without this the order would depend on how
  // SQLite lists them.
  for (const auto& r : query(conn, "SELECT name, \"unique\", origin FROM pragma_index_list('" +
                                       table + "') ORDER BY origin = 'u' DESC, name")) {
    // A key's own index adds nothing, since the column line already says PK.
    if (r[2] == "pk") continue;
    // SQLite makes up the names of the indexes behind UNIQUE constraints, so a fixed text replaces
    // them. Indexes made by CREATE INDEX keep their name, which is part of what the test pins.
    s += "INDEX " + (r[2] == "u" ? std::string("(unique column)") : r[0]) +
         (r[1] == "1" ? " UNIQUE" : "") + " ON";
    // The lookup uses the real name even where the text above hides it. An index over several
    // columns would list them here separated by blanks.
    for (const auto& c : query(conn, "SELECT name FROM pragma_index_info('" + r[0] + "')"))
      s += " " + c[0];
    s += "\n";
  }
  return s;
}

// Checks the set of tables first and then the shape of each. As describe cannot show
// AUTOINCREMENT, the last check counts it in the stored CREATE statements: eleven of the twelve
// tables must have it.
TEST(Schema, TablesAfterMigrationSix) {
  TempDir dir;
  auto conn = migrated(dir);
  // A table added by a new migration fails here until it is listed, and it should then get an
  // entry in the array below too, because the loop looks only at the tables named there. SQLite's
  // own tables, such as the sqlite_sequence that AUTOINCREMENT brings, are filtered out.
  EXPECT_EQ(query(conn,
                  "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
                  "ORDER BY name"),
            (std::vector<std::vector<std::string>>{{"establishments"},
                                                   {"items"},
                                                   {"menus"},
                                                   {"open_orders"},
                                                   {"orders"},
                                                   {"pending_registers"},
                                                   {"printers"},
                                                   {"schema_version"},
                                                   {"sections"},
                                                   {"sync_metadata"},
                                                   {"tables"},
                                                   {"zones"}}));
  // Columns stand in the order the file holds them. ALTER TABLE appends, so a column added by a
  // later migration comes after the original ones: `disabled` follows `synced` in menus, and
  // `work_spaces` is last in items. Moving a column into the first CREATE TABLE would change the
  // text even though the set of columns is the same.
  const std::pair<const char*, const char*> golden[] = {
      {"schema_version", "version INTEGER PK\napplied_at INTEGER NOT NULL\n"},
      {"establishments",
       "id INTEGER PK\nexternal_id TEXT\nname TEXT NOT NULL\nslug_name TEXT NOT NULL\ncif TEXT NOT "
       "NULL\n"
       "address TEXT NOT NULL\ninvoice_address TEXT NOT NULL\nbusiness TEXT NOT NULL\n"
       "currency TEXT NOT NULL DEFAULT 'EUR'\ncreated_at INTEGER NOT NULL\nupdated_at INTEGER NOT "
       "NULL\n"
       "synced INTEGER NOT NULL DEFAULT 0\nINDEX (unique column) UNIQUE ON external_id\n"},
      {"menus",
       "id INTEGER PK\nexternal_id TEXT\nname TEXT NOT NULL\nprice REAL\nis_combined INTEGER "
       "DEFAULT 0\n"
       "establishment_id INTEGER NOT NULL\ncreated_at INTEGER NOT NULL\nupdated_at INTEGER NOT "
       "NULL\n"
       "synced INTEGER NOT NULL DEFAULT 0\ndisabled INTEGER NOT NULL DEFAULT 0\n"
       "FK establishment_id -> establishments(id) ON DELETE CASCADE\n"
       "INDEX (unique column) UNIQUE ON external_id\nINDEX idx_menus_establishment ON "
       "establishment_id\n"},
      {"sections",
       "id INTEGER PK\nexternal_id TEXT\nname TEXT NOT NULL\nsort_order INTEGER\nmenu_id INTEGER "
       "NOT NULL\n"
       "created_at INTEGER NOT NULL\nupdated_at INTEGER NOT NULL\nsynced INTEGER NOT NULL DEFAULT "
       "0\n"
       "disabled INTEGER NOT NULL DEFAULT 0\nis_for_admins INTEGER NOT NULL DEFAULT 0\n"
       "FK menu_id -> menus(id) ON DELETE CASCADE\n"
       "INDEX (unique column) UNIQUE ON external_id\nINDEX idx_sections_menu ON menu_id\n"},
      {"items",
       "id INTEGER PK\nexternal_id TEXT\nname TEXT NOT NULL\nprice REAL NOT NULL\n"
       "sort_order INTEGER NOT NULL DEFAULT 0\nextra_options TEXT\nsection_id INTEGER NOT NULL\n"
       "created_at INTEGER NOT NULL\nupdated_at INTEGER NOT NULL\nsynced INTEGER NOT NULL DEFAULT "
       "0\n"
       "description TEXT\nphoto TEXT\nvat_rate REAL NOT NULL DEFAULT 10.0\n"
       "status TEXT NOT NULL DEFAULT 'available'\nwork_spaces TEXT\n"
       "FK section_id -> sections(id) ON DELETE CASCADE\n"
       "INDEX (unique column) UNIQUE ON external_id\nINDEX idx_items_section ON section_id\n"
       "INDEX idx_synced_items ON synced\n"},
      {"zones",
       "id INTEGER PK\nexternal_id TEXT\nname TEXT NOT NULL\nextra_price INTEGER NOT NULL DEFAULT "
       "0\n"
       "establishment_id INTEGER NOT NULL\ncreated_at INTEGER NOT NULL\nupdated_at INTEGER NOT "
       "NULL\n"
       "synced INTEGER NOT NULL DEFAULT 0\ndisabled INTEGER NOT NULL DEFAULT 0\n"
       "sort_order INTEGER NOT NULL DEFAULT 0\n"
       "FK establishment_id -> establishments(id) ON DELETE CASCADE\n"
       "INDEX (unique column) UNIQUE ON external_id\nINDEX idx_zones_establishment ON "
       "establishment_id\n"},
      {"tables",
       "id INTEGER PK\nexternal_id TEXT\nname TEXT NOT NULL\npay_type TEXT NOT NULL\nopen_at "
       "INTEGER\n"
       "pax INTEGER NOT NULL DEFAULT 0\npax_on_table INTEGER NOT NULL DEFAULT 0\npayment_history "
       "TEXT\n"
       "delivery_fee INTEGER NOT NULL DEFAULT 0\ntakeaway_fee INTEGER NOT NULL DEFAULT 0\n"
       "zone_id INTEGER NOT NULL\ncreated_at INTEGER NOT NULL\nupdated_at INTEGER NOT NULL\n"
       "synced INTEGER NOT NULL DEFAULT 0\ndisabled INTEGER NOT NULL DEFAULT 0\n"
       "bill_demanded INTEGER NOT NULL DEFAULT 0\nFK zone_id -> zones(id) ON DELETE CASCADE\n"
       "INDEX (unique column) UNIQUE ON external_id\nINDEX idx_tables_zone ON zone_id\n"},
      {"orders",
       "id INTEGER PK\nexternal_id TEXT\norder_data TEXT NOT NULL\ntable_id INTEGER NOT NULL\n"
       "created_at INTEGER NOT NULL\nupdated_at INTEGER NOT NULL\nsynced INTEGER NOT NULL DEFAULT "
       "0\n"
       "FK table_id -> tables(id) ON DELETE CASCADE\n"
       "INDEX (unique column) UNIQUE ON external_id\nINDEX idx_orders_table ON table_id\n"
       "INDEX idx_synced_orders ON synced\n"},
      {"sync_metadata",
       "id INTEGER PK\nentity_type TEXT NOT NULL\nlast_sync INTEGER NOT NULL\nsync_status TEXT NOT "
       "NULL\n"},
      {"printers",
       "id INTEGER PK\nexternal_id TEXT\nname TEXT NOT NULL\nip TEXT\nvendor_id "
       "INTEGER\nproduct_id INTEGER\n"
       "printer_type TEXT NOT NULL\nestablishment_id INTEGER NOT NULL\ndisabled INTEGER NOT NULL "
       "DEFAULT 0\n"
       "created_at INTEGER NOT NULL\nupdated_at INTEGER NOT NULL\nsynced INTEGER NOT NULL DEFAULT "
       "0\n"
       "work_spaces TEXT\nFK establishment_id -> establishments(id) ON DELETE CASCADE\n"
       "INDEX (unique column) UNIQUE ON external_id\nINDEX idx_printers_establishment ON "
       "establishment_id\n"},
      {"pending_registers",
       "id INTEGER PK\nlocal_id TEXT NOT NULL\nregister_data TEXT NOT NULL\norders_data TEXT NOT "
       "NULL\n"
       "created_at INTEGER NOT NULL\nsynced INTEGER NOT NULL DEFAULT 0\n"
       "INDEX (unique column) UNIQUE ON local_id\nINDEX idx_pending_registers_synced ON synced\n"},
      {"open_orders",
       "id INTEGER PK\ntable_id TEXT NOT NULL\norder_data TEXT NOT NULL\nupdated_at INTEGER NOT "
       "NULL\nINDEX (unique column) UNIQUE ON table_id\n"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports each table that differs, by
  // name.
  for (const auto& [table, expected] : golden) EXPECT_EQ(describe(conn, table), expected) << table;
  // Every key column is AUTOINCREMENT, so ids are never reused.
  EXPECT_EQ(
      scalar(
          conn,
          "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND sql LIKE '%AUTOINCREMENT%'"),
      "11");
}

// Fills a chain of rows from the establishment down to an order, then tries inserts that break a
// rule, and last deletes the establishment to see what goes with it. The order matters: the
// refused printer must have a valid establishment, so that the CHECK is the only rule it breaks.
TEST(Schema, CascadesAndChecks) {
  TempDir dir;
  auto conn = migrated(dir);
  // Parents come before children, as each foreign key is checked when its row goes in. The file is
  // fresh, so each first row gets id 1, and the later statements refer to it by that number.
  ASSERT_TRUE(
      conn.exec(
              "INSERT INTO establishments (name, slug_name, cif, address, invoice_address, "
              "business, created_at, updated_at)"
              " VALUES ('E', 'e', 'C', 'A', 'I', 'B', 1, 1);"
              "INSERT INTO menus (name, establishment_id, created_at, updated_at) VALUES ('M', 1, "
              "1, 1);"
              "INSERT INTO sections (name, menu_id, created_at, updated_at) VALUES ('S', 1, 1, 1);"
              "INSERT INTO items (name, price, section_id, created_at, updated_at) VALUES ('I', "
              "1.5, 1, 1, 1);"
              "INSERT INTO zones (name, establishment_id, created_at, updated_at) VALUES ('Z', 1, "
              "1, 1);"
              "INSERT INTO tables (name, pay_type, zone_id, created_at, updated_at) VALUES ('T', "
              "'x', 1, 1, 1);"
              "INSERT INTO orders (order_data, table_id, created_at, updated_at) VALUES ('{}', 1, "
              "1, 1);"
              "INSERT INTO printers (name, printer_type, establishment_id, created_at, updated_at) "
              "VALUES ('P', 'usb', 1, 1, 1);"
              "INSERT INTO pending_registers (local_id, register_data, orders_data, created_at) "
              "VALUES ('r', '{}', '[]', 1);"
              "INSERT INTO open_orders (table_id, order_data, updated_at) VALUES ('1', '{}', 1);")
          .ok());
  // Differs from the accepted printer above only in its type. The equal name is no obstacle, and
  // external_id is left null in both, which a UNIQUE column allows more than once.
  auto bad = conn.exec(
      "INSERT INTO printers (name, printer_type, establishment_id, created_at, updated_at) VALUES "
      "('P', 'serial', 1, 1, 1)");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().message().find("CHECK constraint failed"), std::string::npos);
  // No establishment has id 99. SQLite leaves foreign keys unenforced unless a connection turns
  // them on, so this also shows that connections opened for the tests do so; the cascade below
  // depends on it.
  auto orphan = conn.exec(
      "INSERT INTO zones (name, establishment_id, created_at, updated_at) VALUES ('Z', 99, 1, 1)");
  ASSERT_FALSE(orphan.ok());
  EXPECT_NE(orphan.error().message().find("FOREIGN KEY constraint failed"), std::string::npos);
  // One statement sets off the whole cascade: menus, then sections, then items on one side; zones,
  // then tables, then orders on the other; and the printers directly.
  ASSERT_TRUE(conn.exec("DELETE FROM establishments").ok());
  // A table whose foreign key lost its ON DELETE CASCADE would block the delete or keep its row.
  for (const char* t : {"menus", "sections", "items", "zones", "tables", "orders", "printers"}) {
    EXPECT_EQ(scalar(conn, std::string("SELECT COUNT(*) FROM ") + t), "0") << t;
  }
  // pending_registers has no foreign key, so a stored bill stays when the establishment is
  // deleted.
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM pending_registers"), "1");
  // An open order outlives its table: it is still to be paid.
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM open_orders"), "1");
  // The row for table '1' still exists although its table is gone, so the id is still taken. Code
  // that saves an open order must therefore update or replace the row of that table rather than
  // insert a second one.
  auto twice =
      conn.exec("INSERT INTO open_orders (table_id, order_data, updated_at) VALUES ('1', '{}', 2)");
  ASSERT_FALSE(twice.ok());
  EXPECT_NE(twice.error().message().find("UNIQUE constraint failed: open_orders.table_id"),
            std::string::npos);
}

}  // namespace
}  // namespace tav::test
