// Speed of the full catalogue import against bare prepared inserts of the same rows, and of
// exporting a large queue of paid bills.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/db_handle.h"
#include "db/migrations.h"
#include "platform/console.h"
#include "support/temp_dir.h"
#include "sync/catalogue_store.h"
#include "sync/large_catalogue.h"
#include "sync/sync_handlers.h"

namespace tav {
namespace {

// Console lines are built as usual but not written to a terminal, whose speed is not ours.
class DiscardSink : public console::Sink {
 public:
  // Adds up the text it drops, which lets the export bench report how many console bytes each call
  // produced.
  void write(int, std::string_view text) override { bytes += text.size(); }
  size_t bytes = 0;
};

// Opens a fresh database file and brings its schema up to date, aborting if either step fails,
// since no timing would mean anything then. The sink is a local object, so it has to be unset
// before the function returns.
db::DbHandle migrated_db(const test::TempDir& dir) {
  DiscardSink quiet;
  console::set_sink(&quiet);
  auto conn = db::open_database_file(dir.path() / "tavolerina.db");
  if (!conn.ok() || !db::run_migrations(*conn).ok()) std::abort();
  console::set_sink(nullptr);
  return db::DbHandle(conn.take());
}

// Generated and parsed on the first call, then shared by the benches and the final ratio, so they
// work from identical rows.
const sync::AndroidFullSyncData& large_catalogue() {
  // 50 zones, 500 tables, 20 menus x 20 sections x 50 items, 20 printers.
  static const auto data =
      sync::read_full_sync(test::large_catalogue_body("e1", 50, 500, 20, 20, 50, 20)).take();
  return data;
}

// Deletes from the referring tables towards the ones they refer to: items before sections,
// sections before menus, tables before zones, establishments last. The lock ends with the
// function, before the timed run takes its own.
void empty_catalogue(db::DbHandle& db) {
  auto g = db.lock();
  (void)g->conn().exec(
      "DELETE FROM items; DELETE FROM sections; DELETE FROM menus; DELETE FROM tables; "
      "DELETE FROM zones; DELETE FROM printers; DELETE FROM establishments;");
}

// The same rows with plain prepared INSERTs in one transaction: what the import is held to.
void bare_inserts(db::DbHandle& db, const sync::AndroidFullSyncData& d) {
  // Held until the function returns, because `c` is reached through this guard and the whole
  // transaction runs on it.
  auto g = db.lock();
  db::Connection& c = g->conn();
  // One reading serves every row. The establishment row stores it in milliseconds (1700000000 is
  // bound as 1700000000000), the other tables in seconds.
  auto now = static_cast<int64_t>(std::time(nullptr));
  (void)c.exec("BEGIN TRANSACTION");
  auto est = db::Statement::prepare(
                 c,
                 "INSERT INTO establishments (external_id, name, slug_name, cif, address, "
                 "invoice_address, business, currency, created_at, updated_at, synced) VALUES "
                 "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1)")
                 .take();
  (void)est.bind(1, d.establishment.id);
  (void)est.bind(2, d.establishment.name);
  (void)est.bind(3, d.establishment.name);
  (void)est.bind(4, d.establishment.cif);
  (void)est.bind(5, "");
  (void)est.bind(6, "");
  (void)est.bind(7, "restaurant");
  (void)est.bind(8, "EUR");
  (void)est.bind(9, now * 1000);
  (void)est.bind(10, now * 1000);
  (void)est.run();
  // Has to be read before the next insert replaces it; the zones, menus and printers below all
  // carry it as their establishment_id.
  const int64_t eid = c.last_insert_rowid();
  // Prepared once and reused for every zone, so the SQL is parsed a single time; the other
  // statements follow the same pattern.
  auto zone = db::Statement::prepare(
                  c,
                  "INSERT INTO zones (external_id, name, disabled, sort_order, extra_price, "
                  "establishment_id, created_at, updated_at, synced) VALUES (?1, ?2, ?3, ?4, "
                  "0, ?5, ?6, ?7, 1)")
                  .take();
  // Pairs each zone's external id with its new row id, because the incoming tables name their zone
  // by external id while the column needs the row id.
  std::vector<std::pair<std::string, int64_t>> zone_ids;
  for (const auto& z : d.zones) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the reset
    // comes before the binds. Old bindings survive a reset, which is why each round binds every
    // parameter again.
    zone.reset();
    (void)zone.bind(1, z.id);
    (void)zone.bind(2, z.name);
    (void)zone.bind(3, int64_t{z.disabled});
    (void)zone.bind(4, int64_t{z.sort_order});
    (void)zone.bind(5, eid);
    (void)zone.bind(6, now);
    (void)zone.bind(7, now);
    (void)zone.run();
    zone_ids.emplace_back(z.id, c.last_insert_rowid());
  }
  auto table = db::Statement::prepare(
                   c,
                   "INSERT INTO tables (external_id, name, pay_type, open_at, pax, "
                   "pax_on_table, bill_demanded, disabled, delivery_fee, takeaway_fee, "
                   "zone_id, created_at, updated_at, synced) VALUES (?1, ?2, 'mixed', ?3, ?4, "
                   "?5, ?6, ?7, 0, 0, ?8, ?9, ?10, 1)")
                   .take();
  for (const auto& t : d.tables) {
    // Stays 0 when no zone matches. The scan does not stop at a match, so with 50 zones and 500
    // tables it makes 25,000 comparisons, which count towards the baseline's time.
    int64_t zid = 0;
    for (const auto& [ext, id] : zone_ids) {
      if (ext == t.zone_id) zid = id;
    }
    // A table with no pax value is stored with 0, and open_at is bound to null, so every table is
    // imported as not open.
    table.reset();
    (void)table.bind(1, t.id);
    (void)table.bind(2, t.name);
    (void)table.bind_null(3);
    (void)table.bind(4, int64_t{t.pax.value_or(0)});
    (void)table.bind(5, int64_t{t.pax_on_table});
    (void)table.bind(6, int64_t{t.bill_demanded});
    (void)table.bind(7, int64_t{t.disabled});
    (void)table.bind(8, zid);
    (void)table.bind(9, now);
    (void)table.bind(10, now);
    (void)table.run();
  }
  // The menu, section and item statements are all prepared before the nested loops. Each keeps its
  // own bindings, so the inner loops can run theirs many times between two uses of the outer one,
  // and no preparation is repeated per menu or section.
  auto menu = db::Statement::prepare(
                  c,
                  "INSERT INTO menus (external_id, name, disabled, price, is_combined, "
                  "establishment_id, created_at, updated_at, synced) VALUES (?1, ?2, ?3, ?4, "
                  "?5, ?6, ?7, ?8, 1)")
                  .take();
  auto section = db::Statement::prepare(
                     c,
                     "INSERT INTO sections (external_id, name, disabled, sort_order, "
                     "is_for_admins, menu_id, created_at, updated_at, synced) VALUES (?1, ?2, "
                     "?3, ?4, ?5, ?6, ?7, ?8, 1)")
                     .take();
  auto item = db::Statement::prepare(
                  c,
                  "INSERT INTO items (external_id, name, description, price, photo, status, "
                  "vat_rate, sort_order, extra_options, work_spaces, section_id, created_at, "
                  "updated_at, synced) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                  "?12, ?13, 1)")
                  .take();
  for (const auto& m : d.menus) {
    menu.reset();
    (void)menu.bind(1, m.id);
    (void)menu.bind(2, m.name);
    (void)menu.bind(3, int64_t{m.disabled});
    (void)menu.bind(4, m.price);
    (void)menu.bind(5, int64_t{m.is_combined});
    (void)menu.bind(6, eid);
    (void)menu.bind(7, now);
    (void)menu.bind(8, now);
    (void)menu.run();
    // Saved before the section loop, whose first insert would replace the connection's last row
    // id.
    const int64_t mid = c.last_insert_rowid();
    for (const auto& s : m.sections) {
      section.reset();
      (void)section.bind(1, s.id);
      (void)section.bind(2, s.name);
      (void)section.bind(3, int64_t{s.disabled});
      (void)section.bind(4, int64_t{s.sort_order});
      (void)section.bind(5, int64_t{s.is_for_admins});
      (void)section.bind(6, mid);
      (void)section.bind(7, now);
      (void)section.bind(8, now);
      (void)section.run();
      // Saved for the same reason: every item insert below changes the last row id, yet all items
      // of this section must point to the section's row.
      const int64_t sid = c.last_insert_rowid();
      for (const auto& i : s.items) {
        item.reset();
        (void)item.bind(1, i.id);
        (void)item.bind(2, i.name);
        (void)item.bind(3, i.description);
        (void)item.bind(4, i.price);
        (void)item.bind(5, i.photo);
        (void)item.bind(6, i.status);
        (void)item.bind(7, i.vat_rate);
        (void)item.bind(8, int64_t{i.sort_order});
        (void)item.bind(9, i.extra_options);
        (void)item.bind(10, "[\"cocina\"]");
        (void)item.bind(11, sid);
        (void)item.bind(12, now);
        (void)item.bind(13, now);
        (void)item.run();
      }
    }
  }
  // Printers depend only on the establishment row, so they could be inserted anywhere after it.
  auto printer =
      db::Statement::prepare(c,
                             "INSERT INTO printers (external_id, name, ip, vendor_id, product_id, "
                             "printer_type, work_spaces, establishment_id, disabled, created_at, "
                             "updated_at, synced) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                             "?11, 1)")
          .take();
  for (const auto& p : d.printers) {
    printer.reset();
    (void)printer.bind(1, p.id);
    (void)printer.bind(2, p.name);
    (void)printer.bind(3, p.ip);
    (void)printer.bind(4, p.vendor_id);
    (void)printer.bind(5, p.product_id);
    (void)printer.bind(6, p.printer_type);
    (void)printer.bind(7, "[\"cocina\",\"barra\"]");
    (void)printer.bind(8, eid);
    (void)printer.bind(9, int64_t{p.disabled});
    (void)printer.bind(10, now);
    (void)printer.bind(11, now);
    (void)printer.run();
  }
  (void)c.exec("COMMIT");
}

// Gives the import the same signature as bare_inserts, so that either can be the template argument
// below or be passed to the ratio's timer. A failed import aborts, since it would otherwise be
// timed as a fast one.
void full_import(db::DbHandle& db, const sync::AndroidFullSyncData& d) {
  if (!sync::handle_full_sync(d, db)) std::abort();
}

// The function to time is a template parameter, so both benches share the same setup, clearing and
// loop and differ only in the call to Run.
template <void (*Run)(db::DbHandle&, const sync::AndroidFullSyncData&)>
void BM_CatalogueImport(benchmark::State& state) {
  // Declared before the handle, so that destruction in reverse order lets go of the database
  // before its directory.
  test::TempDir dir;
  db::DbHandle db = migrated_db(dir);
  // Fetched before the loop, so that generating and parsing the catalogue never falls into a timed
  // iteration.
  const auto& d = large_catalogue();
  DiscardSink sink;
  console::set_sink(&sink);
  for (auto _ : state) {
    // Clearing the previous iteration's rows is left out of the time; each run starts from empty
    // tables.
    state.PauseTiming();
    empty_catalogue(db);
    state.ResumeTiming();
    Run(db, d);
  }
  // The console must let go of the sink before it goes out of scope.
  console::set_sink(nullptr);
  state.counters["rows"] = 1 + 50 + 500 + 20 + 400 + 8000 + 20;
}
BENCHMARK(BM_CatalogueImport<full_import>)->Name("full_import")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueImport<bare_inserts>)->Name("bare_inserts")->Unit(benchmark::kMillisecond);

// A stored bill as the bill-saving command writes it: three lines, two payments.
std::string stored_record(int64_t at, int n) {
  // The amounts agree: (5.0 + 0.5) * 2 is the line's totalPrice of 11.0.
  const std::string line =
      R"({"itemId":"i1","name":"Bravas","basePrice":5.0,"vatRate":10.0,"quantity":2,)"
      R"("chosenOptions":[{"name":"Alioli","extraPrice":0.5}],"totalPrice":11.0})";
  const std::string menu_line =
      R"({"itemId":"i9","name":"Menú","basePrice":0.0,"vatRate":10.0,"quantity":1,)"
      R"("chosenOptions":[],"totalPrice":0.0,"menuId":"m1","menuName":"Menú del día",)"
      R"("menuPrice":12.0,"sectionId":"s1","sectionName":"Primeros","menuGroupId":"g1",)"
      R"("isFromCombinedMenu":true})";
  // Table ids repeat every 50 bills, so bill 73 is for t23. The payments, 20.0 + 14.5, make the
  // total of 34.5, as do the subtotal and the iva, 31.36 + 3.14.
  return R"({"type":"order","tableId":"t)" + std::to_string(n % 50) +
         R"(","tableName":"Mesa","items":[)" + line + "," + line + "," + menu_line +
         R"(],"paymentHistory":[{"type":"cash","amount":20.0,"moneiId":null},)"
         R"({"type":"card","amount":14.5,"moneiId":"pay_123"}],"subtotal":31.36,"iva":3.14,)"
         R"("total":34.5,"openAt":)" +
         std::to_string(at) + R"(,"closedAt":)" + std::to_string(at) +
         R"(,"ordersHash":"Y29kZT1BQjEyJm9wZW5BdD0xNzAwMDAwMDAwMDAw","tip":1.0,"paxOnTable":2})";
}

// Fills the queue once, then times reading it and turning the reply into text. The export has to
// leave the queue as it was: if a call removed rows, the size check would abort on the next
// iteration.
void BM_ExportQueue(benchmark::State& state) {
  test::TempDir dir;
  db::DbHandle db = migrated_db(dir);
  const int bills = static_cast<int>(state.range(0));
  {
    // The block ends the statement first and the lock after it, before the export is handed the
    // same handle.
    auto g = db.lock();
    (void)g->conn().exec("BEGIN");
    auto s = db::Statement::prepare(g->conn(),
                                    "INSERT INTO pending_registers (local_id, register_data, "
                                    "orders_data, created_at) VALUES (?1, ?2, ?3, ?4)")
                 .take();
    for (int n = 0; n < bills; ++n) {
      // Bills are one millisecond apart, and the local id holds both the time and the number: bill
      // 2 is register_1700000000002_t_2.
      const int64_t at = 1700000000000 + n;
      // Stored twice, as the register's own record and as the single element of the orders array.
      const std::string rec = stored_record(at, n);
      s.reset();
      (void)s.bind(1, "register_" + std::to_string(at) + "_t_" + std::to_string(n));
      (void)s.bind(2, rec);
      (void)s.bind(3, "[" + rec + "]");
      (void)s.bind(4, at);
      (void)s.run();
    }
    (void)g->conn().exec("COMMIT");
  }
  // Installed after the fill, so its byte count covers the export calls alone.
  DiscardSink sink;
  console::set_sink(&sink);
  size_t reply_bytes = 0;
  for (auto _ : state) {
    auto reply = sync::handle_pending_sync(db);
    // Checks that every stored bill came back, so a short reply cannot pass for a fast one.
    if (!reply || reply->registers.size() != static_cast<size_t>(bills)) std::abort();
    // Writing the reply as text is inside the timed loop, so the result covers reading and
    // serialising together.
    reply_bytes = json::to_text(*reply).size();
  }
  console::set_sink(nullptr);
  state.counters["reply_bytes"] = static_cast<double>(reply_bytes);
  // The sink adds up over all iterations, so dividing by their number gives the average for one
  // call.
  state.counters["dump_bytes_per_call"] =
      static_cast<double>(sink.bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ExportQueue)->Arg(5000)->Unit(benchmark::kMillisecond);

// Alternating runs of both, so the ratio compares the same machine state.
void print_import_ratio() {
  test::TempDir dir;
  db::DbHandle db = migrated_db(dir);
  const auto& d = large_catalogue();
  DiscardSink sink;
  console::set_sink(&sink);
  std::vector<double> imports;
  std::vector<double> bares;
  // Empties the tables before starting the clock, so both candidates are charged for their inserts
  // and not for the deletes. Returns milliseconds.
  auto timed = [&](auto run) {
    empty_catalogue(db);
    auto t0 = std::chrono::steady_clock::now();
    run(db, d);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  // Seven rounds give each list a true middle value, at index 3 once sorted; a change to this
  // count has to change that index as well.
  for (int k = 0; k < 7; ++k) {
    imports.push_back(timed(full_import));
    bares.push_back(timed(bare_inserts));
  }
  console::set_sink(nullptr);
  std::sort(imports.begin(), imports.end());
  std::sort(bares.begin(), bares.end());
  // Each median is taken on its own, so the two may come from different rounds. Medians of 60 ms
  // and 45 ms would print 1.33, within the goal.
  const double ratio = imports[3] / bares[3];
  std::printf(
      "catalogue import median %.1f ms, bare inserts median %.1f ms, ratio %.2f (goal <= 1.5)\n",
      imports[3], bares[3], ratio);
}

}  // namespace
}  // namespace tav

// Initialize takes the library's own flags out of argv. The ratio is printed after the registered
// benches whatever filter was given, and missing its goal does not change the exit status.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tav::print_import_ratio();
  return 0;
}
