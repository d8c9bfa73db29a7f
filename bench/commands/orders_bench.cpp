// Figures for storing a paid bill and for listing the newest stored bills as the queue grows
// (the listing reads 50 rows, but finding them means ordering the whole queue by time).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "commands/order_commands.h"
#include "db/database.h"
#include "db/migrations.h"
#include "platform/console.h"
#include "support/temp_dir.h"

namespace {

using tav::commands::SaveOrderArgs;

// Keeps the migrations' progress lines out of the figures.
class Quiet : public tav::console::Sink {
 public:
  Quiet() { tav::console::set_sink(this); }
  ~Quiet() override { tav::console::set_sink(nullptr); }
  void write(int, std::string_view) override {}
};

class BenchDb {
 public:
  BenchDb() {
    Quiet quiet;
    auto conn = tav::db::open_database_file(dir_.path() / "tavolerina.db");
    if (!conn || !tav::db::run_migrations(conn.value())) std::abort();
    db_.emplace(conn.take());
  }
  const tav::db::DbHandle& db() const { return *db_; }

 private:
  tav::test::TempDir dir_;  // first, so the database closes before its folder goes
  std::optional<tav::db::DbHandle> db_;
};

SaveOrderArgs typical_bill() {
  SaveOrderArgs a;
  a.table_id = "table-12";
  a.table_name = "Mesa 12";
  std::string cart = "[";
  for (int i = 0; i < 12; ++i) {
    if (i > 0) cart += ",";
    cart += R"({"itemId":"item-)" + std::to_string(i) +
            R"(","name":"Plato del día","basePrice":9.5,"vatRate":10,"quantity":2,)"
            R"("chosenOptions":[{"name":"Sin sal","extraPrice":0.5}],"totalPrice":20,)"
            R"("menuId":"menu-1","menuName":"Menú","menuPrice":14.5,"sectionId":"s1",)"
            R"("sectionName":"Primeros","menuGroupId":"g)" +
            std::to_string(i % 4) + R"(","isFromCombinedMenu":true})";
  }
  a.cart_items = cart + "]";
  a.payment_history_json =
      R"([{"type":"card","amount":200,"moneiId":"pay_123"},{"type":"cash","amount":40}])";
  a.subtotal = 218.18;
  a.iva = 21.82;
  a.total = 240;
  a.pax_on_table = 4;
  return a;
}

void BM_SaveOrder(benchmark::State& state) {
  BenchDb bench;
  SaveOrderArgs args = typical_bill();
  for (auto _ : state) {
    auto saved = tav::commands::save_order_and_payment(bench.db(), args);
    if (!saved) state.SkipWithError(saved.error().message().c_str());
    benchmark::DoNotOptimize(saved);
  }
}
BENCHMARK(BM_SaveOrder)->Unit(benchmark::kMicrosecond);

void BM_ListRegisters(benchmark::State& state) {
  BenchDb bench;
  SaveOrderArgs args = typical_bill();
  {
    auto guard = bench.db().lock();
    if (!guard || !guard->conn().exec("BEGIN")) std::abort();
  }
  for (int64_t i = 0; i < state.range(0); ++i) {
    // A table of its own per bill, so no two local ids can meet within one microsecond.
    args.table_id = "table-" + std::to_string(i);
    if (!tav::commands::save_order_and_payment(bench.db(), args)) std::abort();
  }
  {
    auto guard = bench.db().lock();
    if (!guard || !guard->conn().exec("COMMIT")) std::abort();
  }
  for (auto _ : state) {
    auto listing = tav::commands::get_all_registers(bench.db());
    if (!listing) state.SkipWithError(listing.error().message().c_str());
    benchmark::DoNotOptimize(listing);
  }
  state.counters["queue"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ListRegisters)->Arg(50)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
