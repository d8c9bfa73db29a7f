// The till's open orders: saving, loading, removing, listing and moving in one table's record.
#include "commands/open_order_commands.h"

#include "json/reader.h"
#include "json/record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/quoted.h"

namespace tav::commands {
namespace {

// Reads and writes the open_orders table, which holds one row per table_id with the order as the
// text it was given. Each public command runs its *_locked function inside db::within_boundary,
// and that function holds the database lock while it works and prefixes database errors met under
// it. Saving and importing check the record before they lock. kept_open_order and
// settle_open_order take a connection instead, so that storing a paid bill can call them under the
// lock it already holds.
constexpr std::string_view kUpsertSql =
    "INSERT INTO open_orders (table_id, order_data, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (table_id) DO UPDATE SET order_data = excluded.order_data, "
    "updated_at = excluded.updated_at";
// Takes the same three parameters as kUpsertSql, so write_row can run either. On a conflict the
// existing row stays as it is and the statement counts no change, which import_locked relies on.
constexpr std::string_view kInsertNewSql =
    "INSERT INTO open_orders (table_id, order_data, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (table_id) DO NOTHING";
constexpr std::string_view kDeleteSql = "DELETE FROM open_orders WHERE table_id = ?1";
constexpr std::string_view kLoadSql = "SELECT order_data FROM open_orders WHERE table_id = ?1";
constexpr std::string_view kListSql =
    "SELECT table_id, order_data FROM open_orders ORDER BY table_id";

// Starts the failures of check_open_order, which saving, importing and storing a bill pass on
// without a prefix of their own.
constexpr const char* kInvalid = "Pedido abierto no válido: ";

// `sql` must take the table id, the order and the time as ?1, ?2 and ?3. No transaction is opened
// here, so a write made for a paid bill belongs to that bill's transaction.
Result<void> write_row(db::Connection& conn, std::string_view sql, std::string_view table_id,
                       std::string_view order, int64_t now_ms) {
  auto stmt = TRY(db::Statement::prepare(conn, sql));
  TRY(stmt.bind(1, table_id));
  TRY(stmt.bind(2, order));
  TRY(stmt.bind(3, now_ms));
  return stmt.run();
}

// Deleting a table that has no row also succeeds, since a DELETE that matches nothing is no error.
Result<void> delete_row(db::Connection& conn, std::string_view table_id) {
  auto stmt = TRY(db::Statement::prepare(conn, kDeleteSql));
  TRY(stmt.bind(1, table_id));
  return stmt.run();
}

// The stored text goes into the answer as it is, so a row that is not a JSON object (written
// by hand, say) must not reach it: it would break the whole answer.
bool readable(std::string_view table_id, std::string_view text) {
  auto value = json::parse(text);
  if (value && value->is_object()) return true;
  console::err("Error leyendo pedido abierto de la mesa " + platform::quoted(table_id) + ": " +
               (value ? std::string("no es un objeto JSON") : value.error().message()) + "\n");
  return false;
}

Result<std::string> save_locked(const db::DbHandle& db, const std::string& table_id,
                                const std::string& order) {
  // Checked before locking, so a bad record is refused without waiting for the database.
  TRY(check_open_order(table_id, order));
  auto guard = TRY(db.lock());
  if (auto r = write_row(guard.conn(), kUpsertSql, table_id, order, platform::now_epoch_millis());
      !r) {
    return Error("Error guardando pedido abierto: " + r.error().message());
  }
  return std::string("null");
}

Result<std::string> import_locked(const db::DbHandle& db, const std::string& table_id,
                                  const std::string& order) {
  TRY(check_open_order(table_id, order));
  auto guard = TRY(db.lock());
  auto r = write_row(guard.conn(), kInsertNewSql, table_id, order, platform::now_epoch_millis());
  if (!r) return Error("Error importando pedido abierto: " + r.error().message());
  // Read under the same lock as the insert, so the count is that of this insert: 1 for a stored
  // record gives true, 0 for a table that already had one gives false.
  return std::string(guard->changes() > 0 ? "true" : "false");
}

Result<std::string> load_locked(const db::DbHandle& db, const std::string& table_id) {
  auto guard = TRY(db.lock());
  // The lambda gathers the early returns of TRY, so that one prefix can be put on all of them
  // below.
  auto read = [&]() -> Result<std::string> {
    std::optional<std::string> text = TRY(kept_open_order(guard.conn(), table_id));
    // A table without a record is a normal answer, unlike a record that cannot be read, which
    // fails the call.
    if (!text) return std::string("null");
    if (!readable(table_id, *text)) return Error("el registro guardado no es un objeto JSON");
    return std::move(*text);
  }();
  if (!read) return Error("Error leyendo pedido abierto: " + read.error().message());
  return read;
}

Result<std::string> remove_locked(const db::DbHandle& db, const std::string& table_id) {
  auto guard = TRY(db.lock());
  if (auto r = delete_row(guard.conn(), table_id); !r) {
    return Error("Error eliminando pedido abierto: " + r.error().message());
  }
  return std::string("null");
}

Result<std::string> list_locked(const db::DbHandle& db) {
  auto guard = TRY(db.lock());
  auto listed = [&]() -> Result<std::string> {
    auto stmt = TRY(db::Statement::prepare(guard.conn(), kListSql));
    json::Writer w;
    w.raw("[");
    json::Separator between(w);
    // A failing step or column read ends the whole listing with an error; only a row whose text is
    // not a JSON object is skipped.
    while (TRY(stmt.step())) {
      std::string table_id = TRY(stmt.get_text(0));
      std::string text = TRY(stmt.get_text(1));
      // One unreadable row is reported and left out; the other tables still show.
      if (!readable(table_id, text)) continue;
      // Called only once the row is sure to be written, so a skipped one leaves no stray comma: a
      // good row A, an unreadable one and a good row C give [A,C].
      between.next();
      w.raw(text);
    }
    w.raw("]");
    return w.take();
  }();
  if (!listed) return Error("Error leyendo pedidos abiertos: " + listed.error().message());
  return listed;
}

}  // namespace

Result<void> check_open_order(std::string_view table_id, std::string_view order) {
  if (table_id.empty()) return Error(std::string(kInvalid) + "la mesa no tiene id");
  auto value = json::parse(order);
  if (!value) return Error(kInvalid + value.error().message());
  if (!value->is_object()) return Error(std::string(kInvalid) + "no es un objeto JSON");
  auto id = value->find("tableId");
  // The id must be a JSON string: for table "7", {"tableId":"7"} passes and {"tableId":7} does
  // not. The tests run left to right, so the text is taken only from a member that exists and is a
  // string.
  if (id == value->end() || !id->is_string() || id->get<std::string>() != table_id) {
    return Error(kInvalid + std::string("su tableId no es ") + platform::quoted(table_id));
  }
  return {};
}

// Returns the text unchecked; load_locked tests it with readable before answering.
Result<std::optional<std::string>> kept_open_order(db::Connection& conn,
                                                   std::string_view table_id) {
  auto stmt = TRY(db::Statement::prepare(conn, kLoadSql));
  TRY(stmt.bind(1, table_id));
  if (!TRY(stmt.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(stmt.get_text(0)));
}

// Unreadable text gives nothing rather than an error. check_settled_table compares the result with
// the bill's table name, so a record without a name never matches and the settle is refused.
std::optional<std::string> open_order_table_name(std::string_view order) {
  auto value = json::parse(order);
  if (!value || !value->is_object()) return std::nullopt;
  auto name = value->find("tableName");
  if (name == value->end() || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

// Adds no prefix to a failure; insert_bill does that. It also passes the bill's own save time, so
// a remaining record's updated_at equals the bill's created_at.
Result<void> settle_open_order(db::Connection& conn, const OpenOrderSettlement& settlement,
                               int64_t now_ms) {
  if (!settlement.remaining) return delete_row(conn, settlement.table_id);
  return write_row(conn, kUpsertSql, settlement.table_id, *settlement.remaining, now_ms);
}

Result<std::string> save_open_order(const db::DbHandle& db, const std::string& table_id,
                                    const std::string& order) {
  return db::within_boundary([&] { return save_locked(db, table_id, order); });
}

Result<std::string> load_open_order(const db::DbHandle& db, const std::string& table_id) {
  return db::within_boundary([&] { return load_locked(db, table_id); });
}

Result<std::string> remove_open_order(const db::DbHandle& db, const std::string& table_id) {
  return db::within_boundary([&] { return remove_locked(db, table_id); });
}

Result<std::string> list_open_orders(const db::DbHandle& db) {
  return db::within_boundary([&] { return list_locked(db); });
}

// An invalid record fails even when the table already has one and nothing would have been stored,
// because the check comes before the insert.
Result<std::string> import_open_order(const db::DbHandle& db, const std::string& table_id,
                                      const std::string& order) {
  return db::within_boundary([&] { return import_locked(db, table_id, order); });
}

}  // namespace tav::commands
