// Turning one stored paid bill into its sync form and its reconciliation dump.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/writer.h"

namespace tav::sync {

// One row of the queue of paid bills as the export reads it.
struct StoredBill {
  std::string local_id;
  std::string register_data;  // JSON text of the bill's first order record
  std::string orders_data;    // JSON text of all its order records
  int64_t created_at = 0;     // epoch milliseconds
};

// Each line of an order is exported as one object per unit. Above this many units in one bill
// the bill is left out of the export (it stays queued), so that no stored quantity can make
// the export exhaust memory while it holds the database lock.
inline constexpr int64_t kMaxExportedUnitsPerBill = 10000;

// The bill's SyncRegister, with the dump lines appended to `dump`. Problems go to standard
// error: an unreadable stored text or too many units leave the bill out (none), a missing
// orders hash gets its fallback.
std::optional<json::Value> export_bill(const StoredBill& bill, std::string& dump);

// 25 -> "25", 25.5 -> "25.5", 1e20 -> "100000000000000000000": shortest digits, no exponent.
std::string plain_decimal(double v);

}  // namespace tav::sync
