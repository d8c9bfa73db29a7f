// Commands whose work lands later answer that they are not available yet.
#include "commands/data_commands.h"
#include "commands/order_commands.h"
#include "commands/print_commands.h"

namespace tav::commands {
namespace {
Error not_yet() { return Error("Comando no disponible todavía"); }
}  // namespace

Result<std::string> save_order_and_payment(const db::DbHandle&, const SaveOrderArgs&) {
  return not_yet();
}

Result<std::string> get_all_registers(const db::DbHandle&) { return not_yet(); }

}  // namespace tav::commands
