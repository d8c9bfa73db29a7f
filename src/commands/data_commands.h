// Catalogue reads: the establishment, zones with tables, menus with sections, printers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/db_handle.h"
#include "platform/result.h"

namespace tav::commands {

// Each holds the database lock for its whole work and answers the JSON text of its success
// value, or fails with the text the page's call is rejected with.
Result<std::string> get_establishment(const db::DbHandle& db);
Result<std::string> get_zones_with_tables(const db::DbHandle& db);
Result<std::string> get_menus_with_sections(const db::DbHandle& db);
Result<std::string> get_printers(const db::DbHandle& db);

// A stored work-space column as a list: the strings of a JSON array of strings, and an empty
// list for NULL or any other text (never an error).
std::vector<std::string> work_spaces_list(const std::optional<std::string>& column);

}  // namespace tav::commands
