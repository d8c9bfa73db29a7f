// Paid bills: storing a paid bill in the queue, listing the newest stored bills and reading
// one bill's records.
#include "commands/order_commands.h"

#include <stdlib.h>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/write_log.h"
#include "json/record.h"
#include "platform/console.h"
#include "platform/quoted.h"

namespace tav::commands {
namespace {

// Lines without a menu group share this key. It only groups; it is never stored.
constexpr std::string_view kIndividualItems = "individual_items";

constexpr std::string_view kInsertSql =
    "INSERT INTO pending_registers (local_id, register_data, orders_data, created_at, synced)\n"
    "             VALUES (?1, ?2, ?3, ?4, 0)";

constexpr std::string_view kListRegistersSql =
    "SELECT id, local_id, register_data, created_at, synced FROM pending_registers "
    "ORDER BY created_at DESC LIMIT 50";

constexpr std::string_view kOrdersSql = "SELECT orders_data FROM pending_registers WHERE id = ?1";

constexpr const char* kBeforeEpoch = "second time provided was later than self";

// Each table of the catalogue by its local id and by the id its bills carry: its external id,
// or "local_" and its local id for a table without one, as the till names a bill's table.
constexpr std::string_view kTablesOfSettleSql =
    "SELECT local, bill FROM (SELECT CAST(id AS TEXT) AS local, CASE WHEN typeof(external_id) "
    "= 'text' AND external_id <> '' THEN external_id ELSE 'local_' || id END AS bill FROM "
    "tables) WHERE local = ?1 OR bill = ?2";

constexpr std::string_view kLocalPrefix = "local_";

// The lines split by menu group, each group in cart order and the groups in the order of
// their first line, so that the stored bytes are reproducible.
std::vector<std::vector<CartItem>> group_lines(std::vector<CartItem> cart) {
  std::vector<std::vector<CartItem>> groups;
  std::unordered_map<std::string, size_t> index;
  for (CartItem& line : cart) {
    std::string key = line.menu_group_id ? *line.menu_group_id : std::string(kIndividualItems);
    auto [it, added] = index.try_emplace(std::move(key), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(std::move(line));
  }
  return groups;
}

std::vector<RegisterRecord> make_records(const SaveOrderArgs& args, std::vector<CartItem> cart,
                                         const std::vector<PaymentHistoryItem>& payments,
                                         int64_t saved_at_ms, const std::string& orders_hash) {
  auto groups = group_lines(std::move(cart));
  // A bill without lines is still one record, so the payment is kept.
  if (groups.empty()) groups.emplace_back();
  std::vector<RegisterRecord> records;
  records.reserve(groups.size());
  for (auto& items : groups) {
    RegisterRecord r;
    r.table_id = args.table_id;
    r.table_name = args.table_name;
    r.items = std::move(items);
    r.payment_history = payments;
    r.subtotal = args.subtotal;
    r.iva = args.iva;
    r.total = args.total;
    r.open_at = saved_at_ms;
    r.closed_at = saved_at_ms;
    r.orders_hash = orders_hash;
    r.tip = args.tip;
    r.pax_on_table = args.pax_on_table;
    r.register_by = args.register_by;
    r.concept_text = args.concept_text;
    records.push_back(std::move(r));
  }
  return records;
}

// A bill settles only its own table's open order: a settle naming another table would free
// that table while its guests have not paid.
Result<void> check_settled_table(db::Connection& conn, const SaveOrderArgs& args) {
  const std::string& bill_table = args.table_id;
  const std::string& settle_table = args.settle->table_id;
  auto refused = [&] {
    return Error("Error liberando mesa: la mesa " + platform::quoted(settle_table) +
                 " no es la mesa del ticket " + platform::quoted(bill_table));
  };
  auto tables = [&]() -> Result<std::vector<std::pair<std::string, std::string>>> {
    auto stmt = TRY(db::Statement::prepare(conn, kTablesOfSettleSql));
    TRY(stmt.bind(1, settle_table));
    TRY(stmt.bind(2, bill_table));
    std::vector<std::pair<std::string, std::string>> found;
    while (TRY(stmt.step())) found.emplace_back(TRY(stmt.get_text(0)), TRY(stmt.get_text(1)));
    return found;
  }();
  if (!tables) return Error("Error liberando mesa: " + tables.error().message());
  for (const auto& [local, bill] : *tables) {
    if (local == settle_table && bill == bill_table) return {};
  }
  // Either table standing in the catalogue, and not as the other, is another table.
  if (!tables->empty()) return refused();
  // Neither does: a push removed the bill's table while it was being paid, and its open order
  // is kept under the local id it had. A bill id made of a local id still tells it.
  if (bill_table.starts_with(kLocalPrefix)) {
    if (std::string_view(bill_table).substr(kLocalPrefix.size()) != settle_table) return refused();
    return {};
  }
  // An external id no longer does; the order the settle changes (the kept one, or else the one
  // it would leave) still names its table, as the bill does.
  auto kept = kept_open_order(conn, settle_table);
  if (!kept) return Error("Error liberando mesa: " + kept.error().message());
  const std::optional<std::string>& changed = *kept ? *kept : args.settle->remaining;
  if (!changed) return {};  // nothing kept and nothing left: the settle changes nothing
  if (open_order_table_name(*changed) != args.table_name) return refused();
  return {};
}

// A paid bill's row as it is inserted.
struct StoredBill {
  const std::string& local_id;
  const std::string& register_data;
  const std::string& orders_data;
  int64_t saved_at_ms;
};

// The bill's row, and the settle of its open order, in one transaction; the new row's id.
Result<int64_t> insert_bill(db::Connection& conn, const SaveOrderArgs& args,
                            const StoredBill& bill) {
  auto transaction = db::Transaction::begin(conn);
  if (!transaction) {
    return Error("Error insertando en pending_registers: " + transaction.error().message());
  }

  auto inserted = [&]() -> Result<void> {
    auto stmt = TRY(db::Statement::prepare(conn, kInsertSql));
    TRY(stmt.bind(1, bill.local_id));
    TRY(stmt.bind(2, bill.register_data));
    TRY(stmt.bind(3, bill.orders_data));
    TRY(stmt.bind(4, bill.saved_at_ms));
    return stmt.run();
  }();
  if (!inserted) {
    return Error("Error insertando en pending_registers: " + inserted.error().message());
  }
  int64_t register_id = conn.last_insert_rowid();
  if (args.settle) {
    if (auto r = settle_open_order(conn, *args.settle, bill.saved_at_ms); !r) {
      return Error("Error guardando pedido abierto: " + r.error().message());
    }
  }
  if (auto r = transaction->commit(); !r) {
    return Error("Error insertando en pending_registers: " + r.error().message());
  }
  return register_id;
}

Result<SaveOrderResult> store_locked(const db::DbHandle& db, const SaveOrderArgs& args,
                                     const BillSources& sources) {
  // Held until the answer is built: the row id read below must be this insertion's.
  auto guard = TRY(db.lock());

  auto cart = json::from_text<std::vector<CartItem>>(args.cart_items);
  if (!cart) return Error("Error parseando items: " + cart.error().message());
  auto payments = json::from_text<std::vector<PaymentHistoryItem>>(args.payment_history_json);
  if (!payments) return Error("Error parseando payment history: " + payments.error().message());

  int64_t saved_at_ms = TRY(to_epoch_millis(sources.clock()));
  std::string code = random_code(4, sources.uniform_below);
  std::string orders_hash = make_orders_hash(code, saved_at_ms);
  int64_t second_us = TRY(to_epoch_micros(sources.clock()));
  if (sources.local_id_micros) second_us = sources.local_id_micros(second_us);
  std::string local_id = make_local_id(saved_at_ms, args.table_id, second_us);

  auto records = make_records(args, cart.take(), payments.value(), saved_at_ms, orders_hash);
  std::string register_data = json::to_text(records.front());
  std::string orders_data = json::to_text(records);

  // Checked before anything is written: a settle of another table, or a record the till could
  // not read back later, is refused with the bill, which the page then offers to store again.
  if (args.settle) {
    TRY(check_settled_table(guard.conn(), args));
    if (args.settle->remaining) {
      TRY(check_open_order(args.settle->table_id, *args.settle->remaining));
    }
  }
  const StoredBill bill{local_id, register_data, orders_data, saved_at_ms};
  auto register_id = insert_bill(guard.conn(), args, bill);
  // A log that a reader in another process kept from being emptied can take what the disk had
  // left; once the reader has gone, emptying the log gives it back, and the bill goes in.
  if (!register_id && db::is_disk_full(register_id.error()) &&
      db::write_log_size(guard.conn()) > 0 && db::empty_write_log(guard.conn())) {
    register_id = insert_bill(guard.conn(), args, bill);
  }
  if (!register_id) return register_id.error();
  return SaveOrderResult{*register_id, std::move(local_id), std::move(orders_hash)};
}

struct StoredRow {
  int64_t id = 0;
  std::string local_id;
  std::string register_data;
  int64_t created_at = 0;
  int32_t synced = 0;
};

Result<StoredRow> read_row(const db::Statement& stmt) {
  StoredRow row;
  row.id = TRY(stmt.get_i64(0));
  row.local_id = TRY(stmt.get_text(1));
  row.register_data = TRY(stmt.get_text(2));
  row.created_at = TRY(stmt.get_i64(3));
  row.synced = TRY(stmt.get_i32(4));
  return row;
}

Result<std::string> listing_locked(const db::DbHandle& db) {
  auto guard = TRY(db.lock());
  auto prepared = db::Statement::prepare(guard.conn(), kListRegistersSql);
  if (!prepared) return Error("Error preparando query: " + prepared.error().message());
  db::Statement stmt = prepared.take();

  json::Value registers = json::Value::array();
  for (bool first = true;; first = false) {
    auto row = stmt.step();
    if (!row) {
      // A statement that cannot run at all fails the listing rather than answer an empty
      // queue; a failure further on keeps the rows already read.
      if (first) return Error("Error ejecutando query: " + row.error().message());
      console::err("Error procesando registro: " + row.error().message() + "\n");
      break;
    }
    if (!*row) break;
    auto read = read_row(stmt);
    if (!read) {
      console::err("Error procesando registro: " + read.error().message() + "\n");
      continue;
    }
    StoredRow stored = read.take();
    auto data = json::parse(stored.register_data);
    if (!data) return Error("Error parseando register_data: " + data.error().message());
    json::Value entry = json::Value::object();
    entry["createdAt"] = stored.created_at;
    entry["data"] = data.take();
    entry["id"] = stored.id;
    entry["localId"] = std::move(stored.local_id);
    entry["synced"] = stored.synced == 1;
    registers.push_back(std::move(entry));
  }

  json::Value answer = json::Value::object();
  answer["count"] = registers.size();
  answer["registers"] = std::move(registers);
  return json::write(answer);
}

Result<std::string> orders_locked(const db::DbHandle& db, int64_t register_id) {
  auto guard = TRY(db.lock());
  auto prepared = db::Statement::prepare(guard.conn(), kOrdersSql);
  if (!prepared) return Error("Error preparando query: " + prepared.error().message());
  db::Statement stmt = prepared.take();
  TRY(stmt.bind(1, register_id));
  auto row = stmt.step();
  if (!row) return Error("Error ejecutando query: " + row.error().message());
  // A bill collected by a sync client in the meantime is gone from the queue.
  if (!*row) return Error("No existe el ticket " + std::to_string(register_id));
  std::string orders_data = TRY(stmt.get_text(0));
  auto orders = json::parse(orders_data);
  if (!orders) return Error("Error parseando orders_data: " + orders.error().message());
  if (!orders.value().is_array()) return Error("Error parseando orders_data: not an array");
  return json::write(orders.value());
}

}  // namespace

LocalIdMicros local_id_sequence() {
  struct Last {
    std::mutex mutex;
    std::optional<int64_t> given;
  };
  return [last = std::make_shared<Last>()](int64_t reading_us) {
    std::lock_guard<std::mutex> hold(last->mutex);
    int64_t next = reading_us;
    if (last->given && next <= *last->given) next = *last->given + 1;
    last->given = next;
    return next;
  };
}

BillSources system_bill_sources() {
  // One sequence for the whole program: every save takes fresh sources.
  static const LocalIdMicros sequence = local_id_sequence();
  return BillSources{
      [] { return std::chrono::system_clock::now(); },
      [](uint32_t bound) { return arc4random_uniform(bound); },
      sequence,
  };
}

std::string random_code(size_t length, const UniformBelow& uniform_below) {
  std::string code;
  code.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    // at(): a source that draws out of range is a fault, not a quietly skewed code.
    code += kCodeAlphabet.at(uniform_below(static_cast<uint32_t>(kCodeAlphabet.size())));
  }
  return code;
}

Result<int64_t> to_epoch_millis(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  if (since.count() < 0) return Error(kBeforeEpoch);
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

Result<int64_t> to_epoch_micros(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  if (since.count() < 0) return Error(kBeforeEpoch);
  return std::chrono::duration_cast<std::chrono::microseconds>(since).count();
}

Result<SaveOrderResult> store_paid_bill(const db::DbHandle& db, const SaveOrderArgs& args,
                                        const BillSources& sources) {
  return db::within_boundary([&] { return store_locked(db, args, sources); });
}

Result<std::string> save_order_and_payment(const db::DbHandle& db, const SaveOrderArgs& args,
                                           const BillSources& sources) {
  SaveOrderResult saved = TRY(store_paid_bill(db, args, sources));
  return json::to_text(saved);
}

Result<std::string> save_order_and_payment(const db::DbHandle& db, const SaveOrderArgs& args) {
  return save_order_and_payment(db, args, system_bill_sources());
}

Result<std::string> registers_listing(const db::DbHandle& db) {
  return db::within_boundary([&] { return listing_locked(db); });
}

Result<std::string> get_all_registers(const db::DbHandle& db) {
  std::string listing = TRY(registers_listing(db));
  // The page receives the listing as a string holding JSON text and parses it itself.
  json::Writer w;
  w.string(listing);
  return w.take();
}

Result<std::string> get_register_orders(const db::DbHandle& db, int64_t register_id) {
  return db::within_boundary([&] { return orders_locked(db, register_id); });
}

}  // namespace tav::commands
