// Paid bills: storing a paid bill in the queue and listing the stored ones.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "commands/bill_records.h"
#include "commands/open_order_commands.h"
#include "db/db_handle.h"
#include "platform/result.h"

namespace tav::commands {

// The arguments of save_order_and_payment as the dispatcher read them.
struct SaveOrderArgs {
  std::string table_id;
  std::string table_name;
  std::string cart_items;            // JSON text of a CartItem list
  std::string payment_history_json;  // JSON text of a PaymentHistoryItem list
  double subtotal = 0;
  double iva = 0;
  double total = 0;
  std::optional<double> tip;
  std::optional<int32_t> pax_on_table;
  std::optional<std::string> register_by;
  std::optional<std::string> concept_text;
  // Absent: open orders are left as they are. Given: the table's open order is settled in the
  // transaction that stores the bill, so either both are committed or neither is.
  std::optional<OpenOrderSettlement> settle;
};

// Each answers the JSON text of its success value (for get_all_registers, a JSON string that
// holds the listing's JSON text), or fails with the rejection text.
Result<std::string> save_order_and_payment(const db::DbHandle& db, const SaveOrderArgs& args);
Result<std::string> get_all_registers(const db::DbHandle& db);
// Every order record of one stored bill (its orders_data) as a JSON array, for a copy of the
// bill as it was paid: the listing above carries only a bill's first record.
Result<std::string> get_register_orders(const db::DbHandle& db, int64_t register_id);

// --- The parts beneath, with the outside world injected (tests give fixed ones) ---

// A draw uniform in [0, bound).
using UniformBelow = std::function<uint32_t(uint32_t bound)>;

// The last number of a local id, made from the second clock reading (epoch microseconds).
using LocalIdMicros = std::function<int64_t(int64_t reading_us)>;

// Where a stored bill's times and code come from.
struct BillSources {
  std::function<std::chrono::system_clock::time_point()> clock;
  UniformBelow uniform_below;
  LocalIdMicros local_id_micros;  // empty: the reading as it is
};

// The reading itself, or one above the last number this sequence gave when the clock stands
// still or went back: a table's bills then never share a local id, whatever the clock does.
LocalIdMicros local_id_sequence();

// The system clock, the operating system's random source drawn without modulo bias, and the
// program's one local id sequence.
BillSources system_bill_sources();

// `length` characters, each drawn independently and uniformly from kCodeAlphabet.
std::string random_code(size_t length, const UniformBelow& uniform_below);

// A clock reading converted to whole milliseconds / microseconds since the epoch, the fraction
// dropped; a time before the epoch fails.
Result<int64_t> to_epoch_millis(std::chrono::system_clock::time_point t);
Result<int64_t> to_epoch_micros(std::chrono::system_clock::time_point t);

Result<SaveOrderResult> store_paid_bill(const db::DbHandle& db, const SaveOrderArgs& args,
                                        const BillSources& sources);
Result<std::string> save_order_and_payment(const db::DbHandle& db, const SaveOrderArgs& args,
                                           const BillSources& sources);

// The listing's own JSON text, before get_all_registers wraps it in a JSON string.
Result<std::string> registers_listing(const db::DbHandle& db);

}  // namespace tav::commands
