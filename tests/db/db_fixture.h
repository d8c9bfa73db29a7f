// A database file in a temporary folder, opened with the program's connection settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "db/database.h"
#include "db/db_handle.h"
#include "db/migrations.h"
#include "support/temp_dir.h"

namespace tav::test {

inline db::Connection open_test_db(const TempDir& dir) {
  auto conn = db::open_database_file(dir.path() / "tavolerina.db");
  EXPECT_TRUE(conn.ok());
  return conn.take();
}

// Rows of a query, each column rendered as text ("NULL" for NULL).
inline std::vector<std::vector<std::string>> query(db::Connection& conn, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  auto stmt = db::Statement::prepare(conn, sql);
  EXPECT_TRUE(stmt.ok()) << sql << ": " << (stmt.ok() ? "" : stmt.error().message());
  if (!stmt.ok()) return rows;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok() || !*row) break;
    std::vector<std::string> r;
    for (int i = 0; i < stmt->column_count(); ++i) {
      const unsigned char* t = sqlite3_column_text(stmt->raw(), i);
      r.emplace_back(t != nullptr ? reinterpret_cast<const char*>(t) : "NULL");
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// The size of the write-ahead log beside a database file; 0 when there is none.
inline int64_t log_size(const std::filesystem::path& db_file) {
  std::error_code ec;
  auto size = std::filesystem::file_size(db_file.string() + "-wal", ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

inline std::string scalar(db::Connection& conn, const std::string& sql) {
  auto rows = query(conn, sql);
  return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// Poisons the handle as a fault inside a locked operation does: on a thread of its own, an
// exception leaves the operation while the lock is held.
inline void poison(const db::DbHandle& handle) {
  std::thread([h = handle] {
    try {
      auto g = h.lock();
      throw std::runtime_error("fault inside the operation");
    } catch (const std::runtime_error&) {
    }
  }).join();
}

}  // namespace tav::test
