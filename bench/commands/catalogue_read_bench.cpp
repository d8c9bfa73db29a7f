// Reading a 100,000-item catalogue as the till does each time a table is opened, against
// SQLite's own part of it: the command's own ordered per-menu and per-section queries,
// stepping every column, so that the ratio is what the command adds.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "commands/data_commands.h"
#include "db/database.h"
#include "db/db_handle.h"
#include "db/migrations.h"
#include "platform/console.h"
#include "support/temp_dir.h"
#include "sync/large_catalogue.h"
#include "sync/sync_handlers.h"

namespace {

class Quiet : public tav::console::Sink {
 public:
  Quiet() { tav::console::set_sink(this); }
  ~Quiet() override { tav::console::set_sink(nullptr); }
  void write(int, std::string_view) override {}
};

// 20 menus x 100 sections x 50 items, pushed through the real import.
class Catalogue {
 public:
  Catalogue() {
    Quiet quiet;
    auto conn = tav::db::open_database_file(dir_.path() / "tavolerina.db");
    if (!conn || !tav::db::run_migrations(conn.value())) std::abort();
    db_.emplace(conn.take());
    auto data =
        tav::sync::read_full_sync(tav::test::large_catalogue_body("e1", 10, 100, 20, 100, 50, 4));
    if (!data || !tav::sync::handle_full_sync(*data, *db_)) std::abort();
  }
  const tav::db::DbHandle& db() const { return *db_; }

 private:
  tav::test::TempDir dir_;  // first, so the database closes before its folder goes
  std::optional<tav::db::DbHandle> db_;
};

const Catalogue& catalogue() {
  static const Catalogue c;
  return c;
}

void BM_get_menus_with_sections(benchmark::State& state) {
  const auto& db = catalogue().db();
  size_t bytes = 0;
  for (auto _ : state) {
    auto reply = tav::commands::get_menus_with_sections(db);
    if (!reply) std::abort();
    bytes = reply->size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_get_menus_with_sections)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every column of every row, each read in its stored form.
void step_columns(sqlite3_stmt* s) {
  const int columns = sqlite3_column_count(s);
  for (int c = 0; c < columns; ++c) {
    switch (sqlite3_column_type(s, c)) {
      case SQLITE_INTEGER:
        benchmark::DoNotOptimize(sqlite3_column_int64(s, c));
        break;
      case SQLITE_FLOAT:
        benchmark::DoNotOptimize(sqlite3_column_double(s, c));
        break;
      case SQLITE_TEXT:
        benchmark::DoNotOptimize(sqlite3_column_text(s, c));
        benchmark::DoNotOptimize(sqlite3_column_bytes(s, c));
        break;
      default:
        break;
    }
  }
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) std::abort();
  return s;
}

// SQLite's own part of the command: the same ordered queries, menus by name, then each menu's
// sections and each section's items in their order, with every column read, and nothing
// built from them. What the command spends beyond this is its own.
void BM_sqlite_same_queries(benchmark::State& state) {
  const auto& db = catalogue().db();
  int64_t rows = 0;
  for (auto _ : state) {
    auto guard = db.lock();
    sqlite3* conn = guard->conn().raw();
    rows = 0;
    sqlite3_stmt* menus =
        prepare(conn,
                "SELECT id, external_id, name, disabled, price, is_combined FROM menus ORDER BY "
                "name ASC");
    sqlite3_stmt* sections =
        prepare(conn,
                "SELECT id, external_id, name, disabled, sort_order, is_for_admins FROM sections "
                "WHERE menu_id = ?1 ORDER BY sort_order ASC, name ASC");
    sqlite3_stmt* items = prepare(
        conn,
        "SELECT id, external_id, name, description, price, photo, status, vat_rate, sort_order, "
        "extra_options, work_spaces FROM items WHERE section_id = ?1 ORDER BY sort_order ASC, "
        "name ASC");
    while (sqlite3_step(menus) == SQLITE_ROW) {
      step_columns(menus);
      ++rows;
      sqlite3_reset(sections);
      sqlite3_bind_int64(sections, 1, sqlite3_column_int64(menus, 0));
      while (sqlite3_step(sections) == SQLITE_ROW) {
        step_columns(sections);
        ++rows;
        sqlite3_reset(items);
        sqlite3_bind_int64(items, 1, sqlite3_column_int64(sections, 0));
        while (sqlite3_step(items) == SQLITE_ROW) {
          step_columns(items);
          ++rows;
        }
      }
    }
    for (sqlite3_stmt* s : {menus, sections, items}) sqlite3_finalize(s);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_sqlite_same_queries)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
