// Commands whose work lands later answer that they are not available yet.
#include "commands/data_commands.h"
#include "commands/order_commands.h"
#include "commands/print_commands.h"

namespace tav::commands {
namespace {
Error not_yet() { return Error("Comando no disponible todavía"); }
}  // namespace

Result<std::string> get_establishment(const db::DbHandle&) { return not_yet(); }

Result<std::string> get_zones_with_tables(const db::DbHandle&) { return not_yet(); }

Result<std::string> get_menus_with_sections(const db::DbHandle&) { return not_yet(); }

Result<std::string> get_printers(const db::DbHandle&) { return not_yet(); }

Result<std::string> get_printer_config(const db::DbHandle&) { return not_yet(); }

Result<std::string> get_available_printers(const db::DbHandle&) { return not_yet(); }

}  // namespace tav::commands
