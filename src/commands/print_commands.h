// Printer lookups: the enabled printers with their work spaces, the first one's settings.
#pragma once

#include <string>

#include "db/db_handle.h"
#include "platform/result.h"

namespace tav::commands {

// Each answers the JSON text of its success value, or fails with the rejection text.
Result<std::string> get_printer_config(const db::DbHandle& db);
Result<std::string> get_available_printers(const db::DbHandle& db);

}  // namespace tav::commands
