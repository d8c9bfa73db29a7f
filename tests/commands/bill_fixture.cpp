// Shared set-up of the paid-bill tests.
#include "bill_fixture.h"

#include <algorithm>
#include <cstdio>

#include "db/database.h"
#include "db/migrations.h"

namespace tav::test {

::testing::AssertionResult same_text(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  // Stops at the first differing byte, or at the shorter length when one text begins the other:
  // "abc" against "abcd" gives 3.
  size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  auto around = [&](std::string_view s) {
    // Up to 30 bytes of lead-in, 60 in all: a difference at byte 100 shows bytes 70 to 129. The
    // start never passes the end of either text, so substr cannot throw.
    size_t from = i < 30 ? 0 : i - 30;
    std::string out(s.substr(from, 60));
    out += "  [hex at diff:";
    for (size_t k = i; k < std::min(s.size(), i + 8); ++k) {
      char buf[4];
      // The cast stops a byte above 0x7f from being sign-extended: 0xc3 prints as c3, and fits buf
      // with its space and terminator.
      std::snprintf(buf, sizeof buf, " %02x", static_cast<unsigned char>(s[k]));
      out += buf;
    }
    return out + "]";
  };
  return ::testing::AssertionFailure()
         << "texts differ at byte " << i << " (lengths " << actual.size() << " and "
         << expected.size() << ")\n  actual:   " << around(actual)
         << "\n  expected: " << around(expected) << "\n  whole actual: " << actual;
}

std::chrono::system_clock::time_point at_ns(int64_t ns_since_epoch) {
  // On a clock coarser than nanoseconds this cast cuts toward zero.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(ns_since_epoch)));
}

commands::BillSources FixedSources::sources() {
  // The first two sources capture this, so the FixedSources must outlive what is returned, and
  // repeated calls consume the same queues.
  return commands::BillSources{
      [this] {
        if (times.empty()) {
          // Records a failure without stopping, so a value still has to be returned to the caller.
          ADD_FAILURE() << "clock read more often than expected";
          return at_ns(0);
        }
        auto t = times.front();
        times.pop_front();
        return t;
      },
      [this](uint32_t bound) {
        // Noted before the queue is checked, so a draw too many also leaves its bound here.
        bounds_seen.push_back(bound);
        if (draws.empty()) {
          ADD_FAILURE() << "random source drawn more often than expected";
          return 0u;
        }
        uint32_t d = draws.front();
        draws.pop_front();
        return d;
      },
      sequence,
  };
}

void BillDb::SetUp() {
  file_ = dir_.path() / "tavolerina.db";
  auto conn = db::open_database_file(file_);
  ASSERT_TRUE(conn.ok()) << conn.error().message();
  auto migrated = db::run_migrations(conn.value());
  ASSERT_TRUE(migrated.ok()) << migrated.error().message();
  // The handle takes the connection only after migration; if an assertion above fails, db_ stays
  // empty.
  db_.emplace(conn.take());
}

int64_t BillDb::row_count() {
  // A second connection, so the count works even when the handle is poisoned.
  auto conn = db::open_database_file(file_);
  EXPECT_TRUE(conn.ok());
  // ASSERT needs a void function, so failures here are EXPECTs and return -1, which no real count
  // can equal.
  if (!conn) return -1;
  auto stmt = db::Statement::prepare(conn.value(), "SELECT COUNT(*) FROM pending_registers");
  EXPECT_TRUE(stmt.ok());
  if (!stmt) return -1;
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && row.value());
  return stmt->get_i64(0).value();
}

void BillDb::insert_raw(const std::string& local_id, const std::string& register_data,
                        int64_t created_at, int64_t synced) {
  auto guard = db_->lock();
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_TRUE(guard.ok());
  auto stmt = db::Statement::prepare(
      guard->conn(),
      "INSERT INTO pending_registers (local_id, register_data, orders_data, created_at, synced) "
      "VALUES (?1, ?2, '[]', ?3, ?4)");
  ASSERT_TRUE(stmt.ok()) << stmt.error().message();
  ASSERT_TRUE(stmt->bind(1, local_id).ok());
  ASSERT_TRUE(stmt->bind(2, register_data).ok());
  ASSERT_TRUE(stmt->bind(3, created_at).ok());
  ASSERT_TRUE(stmt->bind(4, synced).ok());
  auto ran = stmt->run();
  ASSERT_TRUE(ran.ok()) << ran.error().message();
}

void BillDb::exec(const char* sql) {
  auto guard = db_->lock();
  ASSERT_TRUE(guard.ok());
  auto ran = guard->conn().exec(sql);
  ASSERT_TRUE(ran.ok()) << ran.error().message();
}

}  // namespace tav::test
