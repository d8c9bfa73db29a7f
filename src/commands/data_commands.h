// The catalogue read commands: establishment, zones with tables, menus with sections, printers.
#pragma once

#include <string>

#include "db/db_handle.h"
#include "platform/result.h"

namespace tav::commands {

// Each holds the database lock for its whole work and answers the JSON text of its success
// value, or fails with the text the page's call is rejected with.
Result<std::string> get_establishment(const db::DbHandle& db);
Result<std::string> get_zones_with_tables(const db::DbHandle& db);
Result<std::string> get_menus_with_sections(const db::DbHandle& db);
Result<std::string> get_printers(const db::DbHandle& db);

}  // namespace tav::commands
