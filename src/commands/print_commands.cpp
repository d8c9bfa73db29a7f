// Printer lookups: the enabled printers with their work spaces, the first one's settings.
#include "commands/print_commands.h"

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "commands/data_commands.h"
#include "json/record.h"

namespace tav::commands {
namespace {

// Answers two read-only queries on the printers table as JSON text: the connection settings of one
// enabled printer, and the list of enabled printers with their work spaces. Both commands lock the
// database, prepare a statement, copy its rows into plain structs and serialise those through the
// Record specialisations. Database errors come back through a helper that puts a prefix for the
// failed stage in front.
struct PrinterConfig {
  std::string printer_type;
  std::optional<std::string> ip_address;
  std::optional<int64_t> vendor_id;
  std::optional<int64_t> product_id;
};

struct AvailablePrinter {
  int64_t id = 0;
  std::string name;
  std::string printer_type;
  std::optional<std::string> ip_address;
  std::optional<int64_t> vendor_id;
  std::optional<int64_t> product_id;
  std::vector<std::string> work_spaces;
};

}  // namespace
}  // namespace tav::commands

namespace tav::json {

// An explicit specialisation must stand in a namespace enclosing the template and come before
// json::to_text first needs it, so the anonymous namespace is closed above and reopened below. The
// quoted keys are the JSON names: the ip column leaves as ipAddress.
template <>
struct Record<commands::PrinterConfig> {
  using T = commands::PrinterConfig;
  static constexpr std::string_view expecting = "struct PrinterConfig";
  static constexpr auto fields =
      std::make_tuple(field("printerType", &T::printer_type), field("ipAddress", &T::ip_address),
                      field("vendorId", &T::vendor_id), field("productId", &T::product_id));
};

template <>
struct Record<commands::AvailablePrinter> {
  using T = commands::AvailablePrinter;
  static constexpr std::string_view expecting = "struct AvailablePrinter";
  static constexpr auto fields = std::make_tuple(
      field("id", &T::id), field("name", &T::name), field("printerType", &T::printer_type),
      field("ipAddress", &T::ip_address), field("vendorId", &T::vendor_id),
      field("productId", &T::product_id), field("workSpaces", &T::work_spaces));
};

}  // namespace tav::json

namespace tav::commands {
namespace {

constexpr const char* kPrepareFailed = "Error preparando query de impresoras: ";

// The rejection text is the prefix followed by the database layer's own text.
template <class T>
Result<T> prefixed(Result<T> r, const std::string& prefix) {
  if (r.ok()) return r;
  const Error& e = r.error();
  return e.context(prefix + e.message());
}

Result<PrinterConfig> read_config(db::Statement& s) {
  // No row is an error here, so with no enabled printer get_printer_config fails with its own
  // prefix followed by this text.
  if (!TRY(s.step())) return Error("Query returned no rows");
  PrinterConfig c;
  c.printer_type = TRY(s.get_text(0));
  c.ip_address = TRY(s.get_opt_text(1));
  c.vendor_id = TRY(s.get_opt_i64(2));
  c.product_id = TRY(s.get_opt_i64(3));
  return c;
}

// Needs s to stand on a row already: read_all_available does the stepping. The indexes are
// positions in the SELECT list of get_available_printers, so the two must change together.
Result<AvailablePrinter> read_available(const db::Statement& s) {
  AvailablePrinter p;
  // The work-space column is read first: when several columns are bad, it names the failure.
  p.work_spaces = work_spaces_list(TRY(s.get_opt_text(6)));
  p.id = TRY(s.get_i64(0));
  p.name = TRY(s.get_text(1));
  p.printer_type = TRY(s.get_text(2));
  p.ip_address = TRY(s.get_opt_text(3));
  p.vendor_id = TRY(s.get_opt_i64(4));
  p.product_id = TRY(s.get_opt_i64(5));
  return p;
}

// One bad row fails the whole listing, and the rows read before it are dropped. No rows at all
// gives an empty vector and success, unlike read_config.
Result<std::vector<AvailablePrinter>> read_all_available(db::Statement& s) {
  std::vector<AvailablePrinter> printers;
  while (TRY(s.step())) printers.push_back(TRY(read_available(s)));
  return printers;
}

}  // namespace

Result<std::string> get_printer_config(const db::DbHandle& db) {
  // Declared before the statement, guard is destroyed after it, so the lock is held until the
  // statement is gone.
  auto guard = TRY(db.lock());
  auto s = TRY(prefixed(
      db::Statement::prepare(
          guard.conn(),
          "SELECT printer_type, ip, vendor_id, product_id FROM printers WHERE disabled = 0 "
          "LIMIT 1"),
      kPrepareFailed));
  auto config = TRY(prefixed(read_config(s), "No hay impresoras configuradas: "));
  return json::to_text(config);
}

Result<std::string> get_available_printers(const db::DbHandle& db) {
  auto guard = TRY(db.lock());
  auto s =
      TRY(prefixed(db::Statement::prepare(
                       guard.conn(),
                       "SELECT id, name, printer_type, ip, vendor_id, product_id, work_spaces FROM "
                       "printers WHERE disabled = 0"),
                   kPrepareFailed));
  // Starting the statement binds nothing and cannot fail; its first step counts as collecting.
  auto printers = TRY(prefixed(read_all_available(s), "Error recolectando impresoras: "));
  return json::to_text(printers);
}

}  // namespace tav::commands
