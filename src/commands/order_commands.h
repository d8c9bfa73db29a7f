// The paid-bill commands: storing a paid bill and listing the stored ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
};

// Each answers the JSON text of its success value (for get_all_registers, a JSON string that
// holds the listing's JSON text), or fails with the rejection text.
Result<std::string> save_order_and_payment(const db::DbHandle& db, const SaveOrderArgs& args);
Result<std::string> get_all_registers(const db::DbHandle& db);

}  // namespace tav::commands
