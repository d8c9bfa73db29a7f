// Locating, opening and configuring the program's database file.
#pragma once

#include <filesystem>
#include <string>

#include "db/sqlite.h"
#include "platform/result.h"

namespace tav::db {

// The path written as a quoted literal, each backslash and double quote escaped, as the
// console shows it.
std::string quoted_path(const std::filesystem::path& path);

// Opens "<data folder>/tavolerina-tpv/tavolerina.db", creating folder and file when missing,
// and configures the connection. Prints the path line and the connection line.
Result<Connection> init_database();

// The same for an explicit folder (tests and tools).
Result<Connection> open_database_in(const std::filesystem::path& folder);

// Opens a database file with the program's connection settings and foreign keys on.
Result<Connection> open_database_file(const std::filesystem::path& file);

}  // namespace tav::db
