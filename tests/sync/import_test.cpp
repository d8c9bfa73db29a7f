// The full catalogue push and the printer-list push against a real database file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "catalogue_fixture.h"
#include "support/console_capture.h"
#include "sync/sync_handlers.h"
#include "sync_fixture.h"

namespace tav::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;
using sync::handle_full_sync;
using sync::handle_printers_sync;

// Every catalogue row and every queued bill, to compare a database before and after.
std::string snapshot(db::DbHandle& db) {
  // Each table's name heads its rows and each column ends in "|", so a row that changes, moves or
  // goes missing alters the text. SELECT * takes in local ids and timestamps too: a failed push
  // that put the same records back under new ids would not compare equal. ORDER BY id keeps the
  // text stable between two calls.
  std::string s;
  for (const char* t : {"establishments", "zones", "tables", "menus", "sections", "items",
                        "printers", "pending_registers"}) {
    s += std::string(t) + ":\n";
    for (const auto& row : rows(db, std::string("SELECT * FROM ") + t + " ORDER BY id")) {
      for (const auto& col : row) s += col + "|";
      s += "\n";
    }
  }
  return s;
}

// A handler's failure as its console line, to compare the reason it answers with the line it
// printed.
std::string failure_line(const Result<sync::SyncResponse>& r) {
  // A success gives a text that no expected line equals, so a push that wrongly goes through shows
  // up as a mismatch, and error() is not read from a result that holds none.
  return r.ok() ? "(no failure)" : "❌ " + r.error().message() + "\n";
}

// Gives each test its own migrated database in a temporary folder, so no test sees another's rows
// or queue.
class ImportTest : public ::testing::Test {
 protected:
  // Declared before db on purpose: members are destroyed in reverse order, so the database is
  // closed before its folder object goes.
  TempDir dir;
  db::DbHandle db{open_migrated_db(dir)};

  // Parses and imports in one step. The lock is left to the handler, so a caller that still holds
  // db.lock() would make it wait.
  Result<sync::SyncResponse> push(const std::string& body) {
    return handle_full_sync(full_sync(body), db);
  }
};

TEST_F(ImportTest, FirstPushStoresTheExactRowsAndEmptiesTheQueue) {
  // Queued while no establishment is stored. With nothing to compare the pushed id against, the
  // import empties the queue, which the last check of this test confirms.
  queue_bill(db, "register_1_t_1", 1);
  ConsoleCapture cap;
  auto reply = push(catalogue_body());
  ASSERT_TRUE(reply.ok()) << cap.err();
  // regex_match has to cover the whole text, so this also fixes the order of the fields and rules
  // out extra ones. Thirteen digits are a time in milliseconds.
  EXPECT_TRUE(std::regex_match(
      json::to_text(*reply),
      std::regex(
          R"(\{"success":true,"timestamp":\d{13},"message":"Sync completed successfully"\})")))
      << json::to_text(*reply);
  // Compared whole, so order and counts matter: the summary of what was received comes before the
  // first line about clearing, and the success line comes last.
  EXPECT_EQ(cap.out(),
            "📥 Recibiendo sincronización completa...\n"
            "  - Establishment: CAFÉ  Sol\n"
            "  - Zones: 2\n"
            "  - Tables: 3\n"
            "  - Menus: 1\n"
            "  - Printers: 2\n"
            "🧹 Limpiando datos del establecimiento anterior...\n"
            "⚠️  No hay establecimiento previo. Limpiando pending_registers...\n"
            "✅ Datos anteriores eliminados\n"
            "✅ Sincronización completa exitosa\n");
  EXPECT_EQ(cap.err(), "");

  // The slug is lower-cased, É included, and each of the two spaces becomes its own dash: "CAFÉ
  // Sol" gives "café--sol". The blank middle part of the address keeps its comma. Here created_at
  // has 13 digits, while the rows of the catalogue below have 10: the establishment is stamped in
  // milliseconds, the others in seconds.
  EXPECT_EQ(
      rows(db,
           "SELECT external_id, name, slug_name, cif, address, invoice_address, business, "
           "currency, synced, length(created_at), created_at = updated_at FROM establishments"),
      (Rows{{"e1", "CAFÉ  Sol", "café--sol", "B123", "Calle Mayor 1, , 28001",
             "Calle Mayor 1, , 28001", "restaurant", "EUR", "1", "13", "1"}}));
  // The join turns the local establishment_id back into the external id, so the link is checked
  // without relying on which local number the row was given. A negative sort_order is stored as it
  // comes.
  EXPECT_EQ(rows(db,
                 "SELECT z.external_id, z.name, z.disabled, z.sort_order, z.extra_price, "
                 "e.external_id, z.synced, length(z.created_at) FROM zones z JOIN establishments e "
                 "ON e.id = z.establishment_id ORDER BY z.external_id"),
            (Rows{{"z1", "Sala", "0", "2", "0", "e1", "1", "10"},
                  {"z2", "Terraza", "1", "-1", "0", "e1", "1", "10"}}));
  // An unopened table keeps open_at as NULL, but its pax is stored as 0. The values "mixed" and
  // the two zero fees are literals of the INSERT, not taken from the push, and payment_history is
  // NULL because the INSERT does not name it.
  EXPECT_EQ(
      rows(db,
           "SELECT t.external_id, t.name, pay_type, open_at, pax, pax_on_table, "
           "payment_history, delivery_fee, takeaway_fee, z.external_id, t.synced, "
           "t.disabled, bill_demanded, length(t.updated_at) FROM tables t JOIN zones z ON "
           "z.id = t.zone_id ORDER BY t.external_id"),
      (Rows{
          {"t1", "Mesa 1", "mixed", "1700000000000", "4", "2", "NULL", "0", "0", "z1", "1", "0",
           "1", "10"},
          {"t2", "Mesa 2", "mixed", "NULL", "0", "0", "NULL", "0", "0", "z1", "1", "1", "0", "10"},
          {"t3", "T3", "mixed", "NULL", "0", "1", "NULL", "0", "0", "z2", "1", "0", "0", "10"}}));
  EXPECT_EQ(rows(db,
                 "SELECT external_id, name, price, is_combined, synced, disabled, "
                 "length(created_at) FROM menus"),
            (Rows{{"m1", "Carta", "12.5", "1", "1", "0", "10"}}));
  EXPECT_EQ(rows(db,
                 "SELECT s.external_id, s.name, s.sort_order, m.external_id, s.synced, s.disabled, "
                 "s.is_for_admins FROM sections s JOIN menus m ON m.id = s.menu_id ORDER BY "
                 "s.external_id"),
            (Rows{{"s1", "Entrantes", "1", "m1", "1", "0", "1"},
                  {"s2", "Postres", "2", "m1", "1", "1", "0"}}));
  // extra_options and work_spaces are stored as JSON text. They differ when there is nothing to
  // store: extra_options is NULL, work_spaces is the empty list "[]".
  EXPECT_EQ(
      rows(db,
           "SELECT i.external_id, i.name, price, i.sort_order, extra_options, s.external_id, "
           "i.synced, description, photo, vat_rate, status, work_spaces FROM items i JOIN "
           "sections s ON s.id = i.section_id ORDER BY i.external_id"),
      (Rows{{"i1", "Bravas", "5.0", "1", R"([{"name":"Alioli"}])", "s1", "1", "Picantes", "p.png",
             "10.0", "available", R"(["cocina","barra"])"},
            {"i2", "Olivas", "2.5", "2", "NULL", "s1", "1", "NULL", "NULL", "21.0", "hidden", "[]"},
            {"i3", "Flan", "3.25", "1", "NULL", "s2", "1", "NULL", "NULL", "10.0", "available",
             "[]"}}));
  // p2 has vendor and product ids and no ip, yet its type is "network": the type is stored as
  // given, not worked out from the other fields.
  EXPECT_EQ(rows(db,
                 "SELECT p.external_id, p.name, ip, vendor_id, product_id, printer_type, "
                 "e.external_id, p.disabled, p.synced, work_spaces, length(p.created_at) FROM "
                 "printers p JOIN establishments e ON e.id = p.establishment_id ORDER BY "
                 "p.external_id"),
            (Rows{{"p1", "Cocina", "127.0.0.9", "NULL", "NULL", "network", "e1", "0", "1",
                   R"(["cocina"])", "10"},
                  {"p2", "Barra", "NULL", "1208", "514", "network", "e1", "1", "1", "[]", "10"}}));
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM pending_registers"), (Rows{{"0"}}));
}

// Trace callback: for SQLITE_TRACE_STMT the third argument is the prepared statement. sqlite3_sql
// returns its text with the ?1 placeholders unexpanded, so bound values do not appear, and the set
// keeps one copy of a statement however many rows ran it.
int collect_statement(unsigned, void* out, void* stmt, void*) {
  static_cast<std::set<std::string>*>(out)->insert(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
  return 0;
}

TEST_F(ImportTest, StatementsAreTheGivenTextsWithBoundParameters) {
  std::set<std::string> texts;
  {
    // The lock is held only for this block, since the push below takes it itself and would
    // otherwise wait for good.
    auto g = db.lock();
    sqlite3_trace_v2(g->conn().raw(), SQLITE_TRACE_STMT, &collect_statement, &texts);
  }
  ConsoleCapture cap;
  ASSERT_TRUE(push(catalogue_body()).ok());
  {
    // The trace is taken off before the test ends: db belongs to the fixture and outlives the
    // local set that the callback writes into.
    auto g = db.lock();
    sqlite3_trace_v2(g->conn().raw(), 0, nullptr, nullptr);
  }
  // A value pasted into the SQL instead of bound would show up here as an extra text. The INSERTs
  // for zones, tables and printers name the local id as a parameter, while those for
  // establishments, menus, sections and items leave it to SQLite. That parameter, fed from the
  // SELECTs of id, external_id and name, is what lets a zone, table or printer keep its number
  // although its row is deleted and inserted again.
  const std::set<std::string> expected = {
      "BEGIN TRANSACTION",
      "SELECT external_id FROM establishments LIMIT 1",
      "DELETE FROM items",
      "DELETE FROM sections",
      "DELETE FROM menus",
      "DELETE FROM tables",
      "DELETE FROM zones",
      "DELETE FROM printers",
      "DELETE FROM establishments",
      "DELETE FROM pending_registers",
      "INSERT INTO establishments (external_id, name, slug_name, cif, address, invoice_address, "
      "business, currency, created_at, updated_at, synced)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1)\n"
      "         ON CONFLICT(external_id) DO UPDATE SET\n"
      "            name = excluded.name,\n"
      "            cif = excluded.cif,\n"
      "            address = excluded.address,\n"
      "            invoice_address = excluded.invoice_address,\n"
      "            updated_at = excluded.updated_at,\n"
      "            synced = 1",
      "SELECT id FROM establishments WHERE external_id = ?1",
      "SELECT id, external_id, name FROM zones",
      "SELECT id, external_id, zone_id, name FROM tables",
      "SELECT id, external_id, name FROM printers",
      "INSERT INTO zones (external_id, name, disabled, sort_order, extra_price, establishment_id, "
      "created_at, updated_at, synced, id)\n"
      "         VALUES (?1, ?2, ?3, ?4, 0, ?5, ?6, ?7, 1, ?8)\n"
      "         ON CONFLICT(external_id) DO UPDATE SET\n"
      "            name = excluded.name,\n"
      "            disabled = excluded.disabled,\n"
      "            sort_order = excluded.sort_order,\n"
      "            updated_at = excluded.updated_at,\n"
      "            synced = 1",
      "SELECT id FROM zones WHERE external_id = ?1",
      "INSERT INTO tables (external_id, name, pay_type, open_at, pax, pax_on_table, bill_demanded, "
      "disabled, delivery_fee, takeaway_fee, zone_id, created_at, updated_at, synced, id)\n"
      "         VALUES (?1, ?2, 'mixed', ?3, ?4, ?5, ?6, ?7, 0, 0, ?8, ?9, ?10, 1, ?11)\n"
      "         ON CONFLICT(external_id) DO UPDATE SET\n"
      "            name = excluded.name,\n"
      "            open_at = excluded.open_at,\n"
      "            pax = excluded.pax,\n"
      "            pax_on_table = excluded.pax_on_table,\n"
      "            bill_demanded = excluded.bill_demanded,\n"
      "            disabled = excluded.disabled,\n"
      "            updated_at = excluded.updated_at,\n"
      "            synced = 1",
      "INSERT INTO menus (external_id, name, disabled, price, is_combined, establishment_id, "
      "created_at, updated_at, synced)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)\n"
      "         ON CONFLICT(external_id) DO UPDATE SET\n"
      "            name = excluded.name,\n"
      "            disabled = excluded.disabled,\n"
      "            price = excluded.price,\n"
      "            is_combined = excluded.is_combined,\n"
      "            updated_at = excluded.updated_at,\n"
      "            synced = 1",
      "SELECT id FROM menus WHERE external_id = ?1",
      "INSERT INTO sections (external_id, name, disabled, sort_order, is_for_admins, menu_id, "
      "created_at, updated_at, synced)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 1)\n"
      "         ON CONFLICT(external_id) DO UPDATE SET\n"
      "            name = excluded.name,\n"
      "            disabled = excluded.disabled,\n"
      "            sort_order = excluded.sort_order,\n"
      "            is_for_admins = excluded.is_for_admins,\n"
      "            updated_at = excluded.updated_at,\n"
      "            synced = 1",
      "SELECT id FROM sections WHERE external_id = ?1",
      "INSERT INTO items (external_id, name, description, price, photo, status, vat_rate, "
      "sort_order, extra_options, work_spaces, section_id, created_at, updated_at, synced)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 1)\n"
      "         ON CONFLICT(external_id) DO UPDATE SET\n"
      "            name = excluded.name,\n"
      "            description = excluded.description,\n"
      "            price = excluded.price,\n"
      "            photo = excluded.photo,\n"
      "            status = excluded.status,\n"
      "            vat_rate = excluded.vat_rate,\n"
      "            sort_order = excluded.sort_order,\n"
      "            extra_options = excluded.extra_options,\n"
      "            work_spaces = excluded.work_spaces,\n"
      "            updated_at = excluded.updated_at,\n"
      "            synced = 1",
      "INSERT INTO printers (external_id, name, ip, vendor_id, product_id, printer_type, "
      "work_spaces, establishment_id, disabled, created_at, updated_at, synced, id)\n"
      "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 1, ?12)\n"
      "         ON CONFLICT(external_id) DO UPDATE SET\n"
      "            name = excluded.name,\n"
      "            ip = excluded.ip,\n"
      "            vendor_id = excluded.vendor_id,\n"
      "            product_id = excluded.product_id,\n"
      "            printer_type = excluded.printer_type,\n"
      "            work_spaces = excluded.work_spaces,\n"
      "            disabled = excluded.disabled,\n"
      "            updated_at = excluded.updated_at,\n"
      "            synced = 1",
      // The size the transaction leaves the file at, read before it commits.
      "PRAGMA main.page_count",
      "PRAGMA main.page_size",
      "COMMIT",
  };
  // Equality of sets catches a missing statement as well as an added one, but says nothing of the
  // order they ran in or how often.
  EXPECT_EQ(texts, expected);
}

TEST_F(ImportTest, EmptyListsLeaveTheEstablishmentAlone) {
  ASSERT_TRUE(push(catalogue_body()).ok());
  ConsoleCapture cap;
  // This push has no address. Both address columns must come out as empty text, not as what the
  // first push stored, because the old establishment row is deleted before the new one goes in.
  ASSERT_TRUE(push(R"({"establishment":{"id":"e1","name":"B","cif":"C"},"zones":[],"tables":[],)"
                   R"("menus":[],"printers":[]})")
                  .ok());
  EXPECT_EQ(rows(db, "SELECT name, address, invoice_address FROM establishments"),
            (Rows{{"B", "", ""}}));
  // The old rows are cleared whether or not the push brings new ones, so an empty list means an
  // empty table.
  for (const char* t : {"zones", "tables", "menus", "sections", "items", "printers"}) {
    EXPECT_EQ(rows(db, std::string("SELECT COUNT(*) FROM ") + t), (Rows{{"0"}})) << t;
  }
}

TEST_F(ImportTest, SecondPushForTheSameEstablishmentKeepsTheQueueAndReplacesTheCatalogue) {
  ASSERT_TRUE(push(catalogue_body()).ok());
  // The bills are queued after the first push, because that one empties the queue when it finds no
  // stored establishment.
  queue_bill(db, "register_1_t_1", 1);
  queue_bill(db, "register_2_t_2", 2);
  ConsoleCapture cap;
  // Same id "e1", with p2's type and z1's name changed, so the checks below can tell replaced rows
  // from rows left over.
  ASSERT_TRUE(push(catalogue_body("e1", "usb", "Salón")).ok());
  EXPECT_NE(cap.out().find("✅ Mismo establecimiento ('e1'). Manteniendo pending_registers "
                           "pendientes de sincronizar.\n"),
            std::string::npos);
  EXPECT_EQ(rows(db, "SELECT local_id FROM pending_registers ORDER BY id"),
            (Rows{{"register_1_t_1"}, {"register_2_t_2"}}));
  EXPECT_EQ(rows(db, "SELECT external_id, name FROM zones ORDER BY external_id"),
            (Rows{{"z1", "Salón"}, {"z2", "Terraza"}}));
  EXPECT_EQ(rows(db, "SELECT printer_type FROM printers WHERE external_id = 'p2'"),
            (Rows{{"usb"}}));
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM items"), (Rows{{"3"}}));
}

// The store keys rows on their ids, so a push that names one id twice in a list would merge
// two records into one row (a table listed under two zones would show under the wrong one).
// It is refused as a bad request before the database is touched, naming the list and the id.
TEST_F(ImportTest, RepeatedIdInOneListIsRefusedAndTheOldCatalogueKept) {
  ASSERT_TRUE(push(catalogue_body()).ok());
  queue_bill(db, "register_1_t_1", 1);
  // Changes the first occurrence of a piece of the body. If the piece is not there, find gives
  // npos and replace throws std::out_of_range, so a changed fixture fails the test instead of
  // pushing an unaltered body. The body is for "e2", so a push wrongly let through would also
  // empty the queue and show in the snapshot.
  auto with = [](std::string from, std::string to) {
    std::string body = catalogue_body("e2");
    body.replace(body.find(from), from.size(), to);
    return body;
  };
  // A second menu after m1, its sections list left open.
  auto menu = [](const std::string& id) {
    // The text ends inside the sections list, so the caller adds the sections, if any, and then
    // closes list and menu: menu("m1") + "]}" is a menu without sections.
    return R"(,{"id":")" + id + R"(","name":"Bebidas","disabled":false,"isCombined":false,)" +
           R"("sections":[)";
  };
  // The reason is the list's name and the quoted id, and is checked in both the reply and the
  // console line.
  struct Case {
    const char* name;
    std::string body;
    std::string reason;
  };
  // The repeats cross parents on purpose. t3 is under z2 and takes the id of t1, which is under
  // z1; s2 turns up in both m1 and m2; i3 takes the id of an item in another section. Ids must
  // therefore be unique over the whole push, not just within one zone, menu or section.
  const std::vector<Case> cases = {
      {"zone", with(R"(["z2","Terraza")", R"(["z1","Terraza")"), "zones: 'z1'"},
      {"table under two zones", with(R"(["t3","T3","z2")", R"(["t1","T3","z2")"), "tables: 't1'"},
      {"menu", with("]]]]}],", "]]]]}" + menu("m1") + "]}],"), "menus: 'm1'"},
      {"section within a menu", with(R"(["s2","Postres")", R"(["s1","Postres")"), "sections: 's1'"},
      {"section under two menus",
       with("]]]]}],", "]]]]}" + menu("m2") + R"(["s2","Vinos",false,1,false,[]]]}],)"),
       "sections: 's2'"},
      {"item under two sections", with(R"([["i3","Flan")", R"([["i1","Flan")"), "items: 'i1'"},
      {"printer", with(R"({"id":"p2","name":"Barra")", R"({"id":"p1","name":"Barra")"),
       "printers: 'p1'"},
  };
  // Taken once for all the cases: every one of them must leave the database exactly like this, so
  // none can disturb the next.
  const std::string before = snapshot(db);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleCapture cap;
    // The handler is called directly because failure_reply() is read from its own result, which
    // push() turns into a plain Result.
    auto reply = handle_full_sync(full_sync(c.body), db);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.failure_reply(), sync::FailureReply::BadRequest);
    EXPECT_EQ(reply.error().message(), "Error: id duplicado en " + c.reason);
    EXPECT_EQ(cap.err(), "❌ Error: id duplicado en " + c.reason + "\n");
    // Refused before the lock and the reset: the previous catalogue is not even cleared.
    EXPECT_EQ(cap.out().find("🧹"), std::string::npos) << cap.out();
    EXPECT_EQ(snapshot(db), before);
  }
  // The same id in two different lists is no repetition.
  ConsoleCapture cap;
  // Printer p2 takes the id of zone z1, and the push is accepted. This comes last because it
  // replaces the catalogue with that of "e2", after which the snapshot no longer holds.
  EXPECT_TRUE(push(with(R"({"id":"p2","name":"Barra")", R"({"id":"z1","name":"Barra")")).ok())
      << cap.err();
}

TEST_F(ImportTest, PushForAnotherEstablishmentEmptiesTheQueue) {
  ASSERT_TRUE(push(catalogue_body()).ok());
  queue_bill(db, "register_1_t_1", 1);
  ConsoleCapture cap;
  ASSERT_TRUE(push(catalogue_body("e2")).ok());
  EXPECT_NE(
      cap.out().find("⚠️  Cambio de establecimiento detectado (de 'e1' a 'e2'). Limpiando "
                     "pending_registers...\n"),
      std::string::npos);
  // A bill queued under "e1" must not survive into "e2", and the old establishment row goes with
  // it, leaving a single one.
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM pending_registers"), (Rows{{"0"}}));
  EXPECT_EQ(rows(db, "SELECT external_id FROM establishments"), (Rows{{"e2"}}));
}

// The local ids of the zones and tables by their external id, as the till sees them.
Rows local_ids(db::DbHandle& db) {
  // Five columns: kind, external id, name, local id and, for tables, the local id of the zone.
  // 'table' sorts before 'zone', so for catalogue_body() rows 0 to 2 are t1, t2, t3 and rows 3 and
  // 4 are z1, z2. The tests index by this order: [2][3] is the local id of t3 and [3][3] that of
  // z1.
  return rows(db,
              "SELECT 'zone', external_id, name, id, '' FROM zones UNION ALL SELECT 'table', "
              "t.external_id, t.name, t.id, t.zone_id FROM tables t ORDER BY 1, 2, 3");
}

// Builds a push for "e1" with no menus or printers. Both arguments are records already joined by
// commas, without the brackets of the list around them.
std::string catalogue_of(const std::string& zones, const std::string& tables) {
  return R"({"establishment":{"id":"e1","name":"B","cif":"C"},"zones":[)" + zones +
         R"(],"tables":[)" + tables + R"(],"menus":[],"printers":[]})";
}

TEST_F(ImportTest, SameCatalogueAgainKeepsEveryZoneAndTableId) {
  ConsoleCapture cap;
  ASSERT_TRUE(push(catalogue_body()).ok());
  const Rows first = local_ids(db);
  // Three tables and two zones. The indexes used below rely on it.
  ASSERT_EQ(first.size(), 5u);
  ASSERT_TRUE(push(catalogue_body()).ok());
  EXPECT_EQ(local_ids(db), first);
  // Zones and tables move under new names and other zones and keep their ids all the same.
  std::string moved = catalogue_body("e1", "network", "Salón");
  // 14 is the length of the text looked for: three quoted names of 4 characters and two commas. t3
  // gets a new name and moves from z2 to z1, so only its external id still identifies it.
  moved.replace(moved.find(R"("t3","T3","z2")"), 14, R"("t3","T9","z1")");
  ASSERT_TRUE(push(moved).ok()) << cap.err();
  // The row must keep t3's old local id, first[2][3], while its zone_id becomes the local id that
  // z1 had from the first push, first[3][3].
  EXPECT_EQ(rows(db, "SELECT id, name, zone_id FROM tables WHERE external_id = 't3'"),
            (Rows{{first[2][3], "T9", first[3][3]}}));
  EXPECT_EQ(rows(db, "SELECT id, name FROM zones WHERE external_id = 'z1'"),
            (Rows{{first[3][3], "Salón"}}));
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM tables"), (Rows{{"3"}}));
}

// The till remembers its chosen printer by local id: a push of the same printers, renamed
// or not, must not leave that choice naming a printer that is gone.
TEST_F(ImportTest, PushedAgainThePrintersKeepTheirLocalIds) {
  ConsoleCapture cap;
  ASSERT_TRUE(push(catalogue_body()).ok()) << cap.err();
  const Rows first = rows(db, "SELECT external_id, id FROM printers ORDER BY 1");
  // Without this, two empty lists would compare equal and the test would prove nothing.
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(push(catalogue_body()).ok()) << cap.err();
  EXPECT_EQ(rows(db, "SELECT external_id, id FROM printers ORDER BY 1"), first);
  std::string renamed = catalogue_body();
  // 15 is the length of the text looked for, quotes and colon included.
  renamed.replace(renamed.find(R"("name":"Cocina")"), 15, R"("name":"Cocina 2")");
  ASSERT_TRUE(push(renamed).ok()) << cap.err();
  EXPECT_EQ(rows(db, "SELECT external_id, id FROM printers ORDER BY 1"), first);
  EXPECT_EQ(rows(db, "SELECT name FROM printers WHERE external_id = 'p1'"), (Rows{{"Cocina 2"}}));
}

TEST_F(ImportTest, RowsWithoutExternalIdAreRecognisedByZoneAndName) {
  ConsoleCapture cap;
  // Both zones stay the same in every push here, so a table's zone can be recognised from one push
  // to the next.
  const std::string zones = R"(["z1","Sala",false,1],["z2","Terraza",false,2])";
  // Two rows without an external id in one push repeat the empty id, which is refused.
  EXPECT_FALSE(push(catalogue_of(zones, R"(["","Barra","z1",null,null,0,false,false],)"
                                        R"(["","Barra","z2",null,null,0,false,false])"))
                   .ok());
  ASSERT_TRUE(push(catalogue_of(zones, R"(["","Barra","z1",null,null,0,false,false])")).ok())
      << cap.err();
  const Rows first = rows(db, "SELECT id, zone_id FROM tables WHERE name = 'Barra'");
  ASSERT_EQ(first.size(), 1u);
  // pax_on_table goes from 0 to 3 and nothing else changes. With no external id, the zone and the
  // name are what ties this record to the stored row.
  ASSERT_TRUE(push(catalogue_of(zones, R"(["","Barra","z1",null,null,3,false,false])")).ok())
      << cap.err();
  // No WHERE: a single row must come back, with the old id and zone and the new value, so the
  // record was not added as a second table.
  EXPECT_EQ(rows(db, "SELECT id, zone_id, pax_on_table FROM tables"),
            (Rows{{first[0][0], first[0][1], "3"}}));
  // Same name under another zone is another table.
  ASSERT_TRUE(push(catalogue_of(zones, R"(["","Barra","z2",null,null,0,false,false])")).ok())
      << cap.err();
  // Unlike t3 in the test above, which changed zone and kept its id thanks to its external id, a
  // table without one that changes zone gets a new local id.
  EXPECT_NE(rows(db, "SELECT id FROM tables")[0][0], first[0][0]);
}

TEST_F(ImportTest, RemovedTableIdIsNeverGivenToANewTable) {
  ConsoleCapture cap;
  const std::string zone = R"(["z1","Sala",false,1])";
  // For "a" this gives the record ["a","Mesa a","z1",null,null,0,false,false].
  auto table = [](const std::string& id) {
    return R"([")" + id + R"(","Mesa )" + id + R"(","z1",null,null,0,false,false])";
  };
  ASSERT_TRUE(push(catalogue_of(zone, table("a") + "," + table("b") + "," + table("c"))).ok());
  const Rows before = local_ids(db);
  // c, the newest, goes; d comes in its place in the list.
  ASSERT_TRUE(push(catalogue_of(zone, table("a") + "," + table("b") + "," + table("d"))).ok())
      << cap.err();
  const Rows after = local_ids(db);
  // Three tables and the zone: a, b, d in rows 0 to 2, then z1.
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  EXPECT_EQ(after[2][1], "d");
  // Compared as numbers, since as text "10" would sort before "9".
  EXPECT_GT(std::stoll(after[2][3]), std::stoll(before[2][3]));
  // Nor in a later push, when c comes back: it is a new table by then.
  ASSERT_TRUE(push(catalogue_of(zone, table("a") + "," + table("c"))).ok()) << cap.err();
  // Row 1 is now c. Its id must be above d's, though d is removed by this same push, and so it is
  // not the one c had before either.
  EXPECT_GT(std::stoll(local_ids(db)[1][3]), std::stoll(after[2][3]));
}

// err_line is the whole console line, mark and newline included, so that one text serves for both
// the printed line and the answer put through failure_line().
struct FailureCase {
  const char* name;
  std::string body;
  std::string err_line;
};

TEST_F(ImportTest, FailureHalfWayLeavesCatalogueAndQueueAsTheyWere) {
  ASSERT_TRUE(push(catalogue_body()).ok());
  queue_bill(db, "register_1_t_1", 1);
  std::string unknown_zone = catalogue_body("e2");
  // "zz" is in no zone of the push, so looking up the local zone id for T3 finds no row. The
  // replaced text is 14 characters long, as is the new one.
  unknown_zone.replace(unknown_zone.find(R"("t3","T3","z2")"), 14, R"("t3","T3","zz")");
  // The pushes for "e2" also clear the queue inside the transaction, so the rollback has to bring
  // the bill back, while the one for "e1" leaves the queue alone. The CHECK compares case, so
  // "USB" is refused where "usb" would pass.
  const std::vector<FailureCase> cases = {
      {"bad printer type, another establishment", catalogue_body("e2", "USB"),
       "❌ Error al sincronizar printer Barra: CHECK constraint failed: printer_type IN ('usb', "
       "'network')\n"},
      {"bad printer type, same establishment", catalogue_body("e1", "serial"),
       "❌ Error al sincronizar printer Barra: CHECK constraint failed: printer_type IN ('usb', "
       "'network')\n"},
      {"third table names no zone of the push", unknown_zone,
       "❌ Error al obtener zone_id para table T3: Query returned no rows\n"},
  };
  const std::string before = snapshot(db);
  for (const auto& c : cases) {
    ConsoleCapture cap;
    EXPECT_EQ(failure_line(push(c.body)), c.err_line) << c.name;
    EXPECT_EQ(cap.err(), c.err_line) << c.name;
    EXPECT_EQ(cap.out().find("✅ Sincronización completa exitosa"), std::string::npos) << c.name;
    EXPECT_EQ(snapshot(db), before) << c.name;
    // Autocommit is on only when no transaction is open, which the snapshot alone cannot tell: one
    // left open without changes would read the same, and make the next BEGIN fail. The guard comes
    // last in the loop body because the push of the next round needs the lock.
    auto g = db.lock();
    EXPECT_TRUE(g->conn().autocommit()) << c.name;
  }
}

// Denies what the test names, so that statements fail the way a database fault would.
struct Deny {
  // Left empty, it refuses nothing, since the text it is compared with always holds a dot.
  std::string read_column;  // "table.column"
  // Counts down by one for each ROLLBACK refused; at 0 they go through again.
  int rollbacks_to_refuse = 0;
  std::string verb;  // "BEGIN" or "COMMIT": refused every time
  // SQLite asks this while it prepares a statement, so a refusal appears as a prepare error and
  // the statement does not run. For SQLITE_READ the two names are table and column; for
  // SQLITE_TRANSACTION the first is the verb. Arguments that an action does not use may be null,
  // hence the checks before each comparison.
  static int callback(void* self, int action, const char* a, const char* b, const char*,
                      const char*) {
    auto* d = static_cast<Deny*>(self);
    if (action == SQLITE_READ && a != nullptr && b != nullptr &&
        d->read_column == std::string(a) + "." + b) {
      return SQLITE_DENY;
    }
    if (action == SQLITE_TRANSACTION && a != nullptr && std::string(a) == "ROLLBACK" &&
        d->rollbacks_to_refuse > 0) {
      --d->rollbacks_to_refuse;
      return SQLITE_DENY;
    }
    if (action == SQLITE_TRANSACTION && a != nullptr && d->verb == a) return SQLITE_DENY;
    return SQLITE_OK;
  }
  // SQLite keeps the pointer to this object, so it must stay alive and in place until remove() is
  // called. The lock is released on return, which lets the push that follows take it.
  void install(db::DbHandle& db) {
    auto g = db.lock();
    sqlite3_set_authorizer(g->conn().raw(), &Deny::callback, this);
  }
  static void remove(db::DbHandle& db) {
    auto g = db.lock();
    sqlite3_set_authorizer(g->conn().raw(), nullptr, nullptr);
  }
};

TEST_F(ImportTest, UnreadableStoredEstablishmentFailsThePushInsteadOfEmptyingTheQueue) {
  ASSERT_TRUE(push(catalogue_body()).ok());
  queue_bill(db, "register_1_t_1", 1);
  const std::string before = snapshot(db);
  // Only the read of the stored id is refused. If that error were taken for "no establishment
  // stored", the import would go on and empty the queue, although the push is for the same "e1".
  Deny deny{"establishments.external_id"};
  deny.install(db);
  ConsoleCapture cap;
  const auto pushed = push(catalogue_body());
  // Must come before the snapshot, whose SELECT * reads the refused column as well.
  Deny::remove(db);
  EXPECT_EQ(cap.err(),
            "❌ Error al limpiar datos anteriores: access to establishments.external_id is "
            "prohibited\n");
  EXPECT_EQ(failure_line(pushed), cap.err());
  EXPECT_EQ(snapshot(db), before);
}

TEST_F(ImportTest, FailedRollbackIsRetriedSoNoTransactionStaysOpen) {
  ASSERT_TRUE(push(catalogue_body()).ok());
  queue_bill(db, "register_1_t_1", 1);
  const std::string before = snapshot(db);
  // No column is refused, only the first ROLLBACK.
  Deny deny{"", 1};
  deny.install(db);
  ConsoleCapture cap;
  // The printer type "USB" breaks the CHECK, which is what makes the import roll back.
  EXPECT_FALSE(push(catalogue_body("e2", "USB")).ok());
  EXPECT_EQ(deny.rollbacks_to_refuse, 0);  // the first attempt was refused
  Deny::remove(db);
  {
    auto g = db.lock();
    // With the first ROLLBACK refused, autocommit can be on again only if a further attempt went
    // through.
    EXPECT_TRUE(g->conn().autocommit());
  }
  EXPECT_EQ(snapshot(db), before);
}

TEST_F(ImportTest, TransactionThatCannotBeginOrCommitChangesNothing) {
  ASSERT_TRUE(push(catalogue_body()).ok());
  queue_bill(db, "register_1_t_1", 1);
  const std::string before = snapshot(db);
  struct Case {
    const char* verb;
    std::string err;
  };
  // The two fail at opposite ends: at BEGIN nothing has been cleared yet, while at COMMIT the old
  // catalogue and the queue are already replaced inside the transaction, so only a rollback brings
  // them back. The message for BEGIN wraps SQLite's text in Err(...), the one for COMMIT does not.
  for (const Case& c : {Case{"BEGIN", "❌ Error al iniciar transacción: Err(not authorized)\n"},
                        Case{"COMMIT", "❌ Error al hacer commit: not authorized\n"}}) {
    Deny deny{"", 0, c.verb};
    deny.install(db);
    ConsoleCapture cap;
    const auto pushed = push(catalogue_body("e2"));
    // Also needed before the round ends, as SQLite would otherwise keep a pointer to a Deny that
    // no longer exists.
    Deny::remove(db);
    EXPECT_EQ(cap.err(), c.err) << c.verb;
    EXPECT_EQ(failure_line(pushed), c.err) << c.verb;
    EXPECT_EQ(snapshot(db), before) << c.verb;
    auto g = db.lock();
    EXPECT_TRUE(g->conn().autocommit()) << c.verb;
  }
}

TEST_F(ImportTest, ProgressLinesComeBeforeTheLockIsTaken) {
  ConsoleCapture cap;
  // Held in an optional so that the lock can be let go halfway through the test by reset(),
  // without a block around the thread.
  auto held = std::make_optional(db.lock());
  ASSERT_TRUE(held->ok());
  // Filled in by the thread and read only after join().
  std::optional<Result<sync::SyncResponse>> reply;
  std::thread pusher([&] { reply.emplace(push(catalogue_body())); });
  bool announced = false;
  // Waits for the last summary line, up to 1000 rounds of 10 ms, about 10 seconds, and stops as
  // soon as it is seen.
  for (int i = 0; i < 1000 && !announced; ++i) {
    announced = cap.out().find("  - Printers: 2\n") != std::string::npos;
    if (!announced) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // EXPECT, not ASSERT: returning here would destroy a thread that has not been joined, which ends
  // the whole program.
  EXPECT_TRUE(announced);
  EXPECT_EQ(cap.out().find("🧹"), std::string::npos);  // still waiting for the lock
  // Must come before join(): the thread is waiting for this lock and would not finish.
  held.reset();
  pusher.join();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->ok());
}

TEST_F(ImportTest, PoisonedLockRejectsWithoutTouchingTheDatabase) {
  poison(db);
  ConsoleCapture cap;
  const std::string line =
      "❌ Error al obtener lock de BD: poisoned lock: another task failed inside\n";
  EXPECT_EQ(failure_line(push(catalogue_body())), line);
  // Even an empty printer list needs the lock, so both handlers give the same error.
  EXPECT_EQ(failure_line(handle_printers_sync({}, db)), line);
  EXPECT_EQ(cap.err(), line + line);
}

// A body that does not parse is recorded as a test failure and gives empty data, so the caller
// carries on without taking a value from a failed result.
sync::PrintersData printers(const std::string& body) {
  auto p = sync::read_printers_sync(body);
  EXPECT_TRUE(p.ok()) << p.error().message();
  return p.ok() ? p.take() : sync::PrintersData{};
}

TEST_F(ImportTest, PrinterPushWithoutEstablishmentIsRejected) {
  ConsoleCapture cap;
  // The establishment is looked up even with no printers to store, so an empty list is an error
  // here and not a success.
  const auto pushed = handle_printers_sync(printers(R"({"printers":[]})"), db);
  EXPECT_EQ(cap.out(), "📥 Recibiendo sincronización de impresoras: 0\n");
  EXPECT_EQ(cap.err(), "❌ Error: No se encontró establishment: Query returned no rows\n");
  EXPECT_EQ(failure_line(pushed), cap.err());
}

TEST_F(ImportTest, PrinterPushStoresUntilTheFirstFailure) {
  ASSERT_TRUE(push(catalogue_body()).ok());
  ConsoleCapture cap;
  // "bt" breaks the CHECK on the second of three printers. Unlike a catalogue push, this one is
  // not undone as a whole: n1 stays stored and n3 is not reached.
  const auto pushed =
      handle_printers_sync(printers(R"({"printers":[)"
                                    R"(["n1","Nueva",null,1,2,"usb",false],)"
                                    R"(["n2","Mala",null,null,null,"bt",false],)"
                                    R"(["n3","Tercera","127.0.0.3",null,null,"network",false]]})"),
                           db);
  EXPECT_EQ(cap.err(),
            "❌ Error al sincronizar printer Mala: CHECK constraint failed: printer_type IN "
            "('usb', 'network')\n");
  EXPECT_EQ(failure_line(pushed), cap.err());
  // p1 and p2 are still there too, since a printer push does not clear the printers it does not
  // name.
  EXPECT_EQ(rows(db, "SELECT external_id FROM printers ORDER BY id"),
            (Rows{{"p1"}, {"p2"}, {"n1"}}));
}

TEST_F(ImportTest, PrinterPushUpdatesInPlaceAndKeepsThoseLeftOut) {
  ASSERT_TRUE(push(catalogue_body()).ok());
  // What an update must leave alone: the local id, the link to the establishment and the time of
  // creation.
  const auto p1_before =
      rows(db, "SELECT id, establishment_id, created_at FROM printers WHERE external_id = 'p1'");
  ConsoleCapture cap;
  // The printer is given here as an object with named fields, where the test above uses the array
  // form.
  auto reply = handle_printers_sync(
      printers(
          R"({"printers":[{"id":"p1","name":"Cocina 2","ip":"127.0.0.7","printerType":"network",)"
          R"("disabled":true,"workSpaces":["a","b"]}]})"),
      db);
  ASSERT_TRUE(reply.ok()) << cap.err();
  EXPECT_TRUE(std::regex_match(
      json::to_text(*reply),
      std::regex(
          R"(\{"success":true,"timestamp":\d{13},"message":"Printers synced successfully"\})")));
  EXPECT_EQ(cap.out(),
            "📥 Recibiendo sincronización de impresoras: 1\n"
            "✅ Impresoras sincronizadas exitosamente\n");
  EXPECT_EQ(
      rows(db, "SELECT id, establishment_id, created_at FROM printers WHERE external_id = 'p1'"),
      p1_before);
  // p2 was not in the push and stays exactly as the catalogue stored it, while p1 shows every new
  // value.
  EXPECT_EQ(
      rows(db, "SELECT external_id, name, ip, disabled, work_spaces FROM printers ORDER BY id"),
      (Rows{{"p1", "Cocina 2", "127.0.0.7", "1", R"(["a","b"])"},
            {"p2", "Barra", "NULL", "1", "[]"}}));
}

}  // namespace
}  // namespace tav::test
