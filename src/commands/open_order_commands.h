// The till's open orders: one record per table, the page's JSON text kept as it was given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/db_handle.h"
#include "db/sqlite.h"
#include "platform/result.h"

namespace tav::commands {

// Each answers the JSON text of its success value once its change is committed, or fails with
// the rejection text. `table_id` is the table's local id written in decimal; `order` the JSON
// text of its OpenTableOrder, whose own tableId must be that id.
//
// save_open_order: replaces the table's record; answers null.
// load_open_order: the record, or null when the table has none.
// remove_open_order: deletes the table's record, if any; answers null.
// list_open_orders: an array of every record, in the order of their table ids.
// import_open_order: stores the record only where the table has none yet (a record moved in
//   from an older program's storage never replaces a newer one); answers whether it did.
Result<std::string> save_open_order(const db::DbHandle& db, const std::string& table_id,
                                    const std::string& order);
Result<std::string> load_open_order(const db::DbHandle& db, const std::string& table_id);
Result<std::string> remove_open_order(const db::DbHandle& db, const std::string& table_id);
Result<std::string> list_open_orders(const db::DbHandle& db);
Result<std::string> import_open_order(const db::DbHandle& db, const std::string& table_id,
                                      const std::string& order);

// --- The parts a paid bill settles its table with, inside its own transaction ---

// What a paid bill leaves of its table's open order: nothing when `remaining` is absent, or
// the record of the lines still to pay.
struct OpenOrderSettlement {
  std::string table_id;
  std::optional<std::string> remaining;
};

// Fails with "Pedido abierto no válido: " and the reason when `order` is not a JSON object
// whose tableId is the text `table_id`.
Result<void> check_open_order(std::string_view table_id, std::string_view order);

// The record kept for the table, or nothing when it has none, on a connection the caller has
// locked; fails with the database's message.
Result<std::optional<std::string>> kept_open_order(db::Connection& conn, std::string_view table_id);

// The table name that a record gives (its tableName), or nothing when it names none.
std::optional<std::string> open_order_table_name(std::string_view order);

// Applies the settlement on a connection the caller has locked; fails with the database's
// message. The record is checked beforehand by the caller.
Result<void> settle_open_order(db::Connection& conn, const OpenOrderSettlement& settlement,
                               int64_t now_ms);

}  // namespace tav::commands
