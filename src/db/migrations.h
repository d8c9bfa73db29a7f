// Brings a database file to the schema of migration 6.
#pragma once

#include <cstdint>

#include "db/sqlite.h"
#include "platform/result.h"

namespace tav::db {

inline constexpr int kSchemaVersion = 6;

// Runs the missing migrations in order, printing progress. Each migration and the row that
// records it commit together, so an interrupted migration leaves nothing half-done.
// The error's outermost message is the migration's context text.
Result<void> run_migrations(Connection& conn);

// Inserts the row (version, applied_at) into schema_version.
Result<void> record_migration(Connection& conn, int64_t version, int64_t applied_at);

}  // namespace tav::db
