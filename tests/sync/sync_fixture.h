// A migrated database file behind a handle, and pushes built from JSON text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/db_fixture.h"
#include "db/db_handle.h"
#include "support/console_capture.h"
#include "sync/sync_records.h"

namespace tav::test {

inline db::Connection open_migrated_db(const TempDir& dir) {
  ConsoleCapture quiet;  // the migration lines are not what these tests look at
  db::Connection conn = open_test_db(dir);
  EXPECT_TRUE(db::run_migrations(conn).ok());
  return conn;
}

inline sync::AndroidFullSyncData full_sync(const std::string& body) {
  auto data = sync::read_full_sync(body);
  EXPECT_TRUE(data.ok()) << (data.ok() ? "" : data.error().message());
  return data.ok() ? data.take() : sync::AndroidFullSyncData{};
}

inline void exec(db::DbHandle& db, const std::string& sql) {
  auto g = db.lock();
  ASSERT_TRUE(g.ok());
  auto r = g->conn().exec(sql.c_str());
  ASSERT_TRUE(r.ok()) << sql << ": " << (r.ok() ? "" : r.error().message());
}

inline std::vector<std::vector<std::string>> rows(db::DbHandle& db, const std::string& sql) {
  auto g = db.lock();
  EXPECT_TRUE(g.ok());
  return query(g->conn(), sql);
}

// A stored paid bill row, written as the bill-saving command stores it.
inline void queue_bill(db::DbHandle& db, const std::string& local_id, int64_t created_at,
                       const std::string& register_data = "{}",
                       const std::string& orders_data = "[]") {
  auto g = db.lock();
  ASSERT_TRUE(g.ok());
  auto s = db::Statement::prepare(g->conn(),
                                  "INSERT INTO pending_registers (local_id, register_data, "
                                  "orders_data, created_at, synced) VALUES (?1, ?2, ?3, ?4, 0)");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s->bind(1, local_id).ok());
  ASSERT_TRUE(s->bind(2, register_data).ok());
  ASSERT_TRUE(s->bind(3, orders_data).ok());
  ASSERT_TRUE(s->bind(4, created_at).ok());
  ASSERT_TRUE(s->run().ok());
}

}  // namespace tav::test
