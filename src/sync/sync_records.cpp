// The 64-bit integer field of the sync records.
#include "sync/sync_records.h"

#include <limits>

namespace tav::sync {

bool read_value(json::Reader& r, I64& out) {
  int c = r.skip_ws();
  if (c < 0) return r.peek_fail("EOF while parsing a value");
  if (c != '-' && (c < '0' || c > '9')) return r.fail_invalid_type("i64");
  json::Number n;
  if (!r.parse_number(n)) return false;
  switch (n.kind) {
    case json::Number::U64:
      if (n.u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        out.value = static_cast<int64_t>(n.u);
        return true;
      }
      return r.fail("invalid value: " + json::unexpected_number(n) + ", expected i64");
    case json::Number::I64:
      out.value = n.i;
      return true;
    case json::Number::F64:
      break;
  }
  // Fractions, exponents, -0 and integers beyond 64 bits all read as reals.
  return r.fail("invalid type: " + json::unexpected_number(n) + ", expected i64");
}

}  // namespace tav::sync
