// The write-ahead log once a transaction bigger than its limit has ended: emptied after the
// commit, without holding the commit back for a reader in another process, by the watch once
// that reader has gone, and on opening when an earlier run left it big; cut back to its limit
// when it starts over while readers keep it from emptying; small commits still keep it
// checkpointed.
#include "db/write_log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "db/write_log_watch.h"
#include "db_fixture.h"
#include "platform/runtime.h"
#include "support/db_lock.h"
#include "support/eventually.h"

namespace tav::test {
namespace {

constexpr int64_t kLimit = db::kWriteLogLimit;

// Rows of 4000 bytes, about `bytes` of them, in one transaction.
std::string big_insert(int64_t bytes) {
  return "CREATE TABLE IF NOT EXISTS big (b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
         "SELECT i + 1 FROM n WHERE i < " +
         std::to_string(bytes / 4000) + ") INSERT INTO big SELECT randomblob(4000) FROM n";
}

TEST(WriteLog, KeepsNoMoreThanItsLimitAfterCommits) {
  struct Case {
    const char* name;
    std::function<void(db::Connection&)> write;
  };
  const std::vector<Case> cases = {
      {"one commit of three times the limit",
       [](db::Connection& conn) { ASSERT_TRUE(conn.exec(big_insert(3 * kLimit).c_str()).ok()); }},
      // The checkpoints that SQLite makes every 1000 pages by default still happen.
      {"commits of one row, twice the limit in all",
       [](db::Connection& conn) {
         for (int64_t written = 0; written < 2 * kLimit; written += 4000) {
           ASSERT_TRUE(conn.exec(big_insert(4000).c_str()).ok());
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    db::Connection conn = open_test_db(dir);
    c.write(conn);
    EXPECT_LE(log_size(dir.path() / "tavolerina.db"), kLimit);
    EXPECT_GE(std::stoll(scalar(conn, "SELECT COUNT(*) FROM big")), 2 * kLimit / 4000);
  }
}

// Small commits write into space the log has: once it has grown to its working size, a
// checkpoint starts it over from its beginning instead of emptying it, so the commits after do
// not grow the file again (each sync of a growing file costs more).
TEST(WriteLog, SmallCommitsStartTheLogOverRatherThanEmptyIt) {
  TempDir dir;
  db::Connection conn = open_test_db(dir);
  const auto path = dir.path() / "tavolerina.db";
  int64_t largest = 0;
  for (int64_t written = 0; written < 3 * kLimit; written += 4000) {
    ASSERT_TRUE(conn.exec(big_insert(4000).c_str()).ok());
    const int64_t size = log_size(path);
    largest = std::max(largest, size);
    ASSERT_GE(size, largest / 2) << "the log was emptied after " << written << " bytes";
  }
  EXPECT_GT(largest, kLimit / 2);
  EXPECT_LE(largest, kLimit);
}

// Another process that reads the file keeps the log from being emptied; the commit answers
// without waiting for it, and the first commit after it has gone empties the log.
TEST(WriteLog, AReaderElsewhereDelaysTheEmptyingButNotTheCommit) {
  TempDir dir;
  const auto file = dir.path() / "tavolerina.db";
  db::Connection conn = open_test_db(dir);
  ASSERT_TRUE(conn.exec(big_insert(4000).c_str()).ok());
  {
    OtherConnection reader(file);
    reader.exec("BEGIN");
    ASSERT_EQ(reader.scalar("SELECT COUNT(*) FROM big"), "1");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(conn.exec(big_insert(2 * kLimit).c_str()).ok());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(db::kBusyTimeoutMs))
        << "the commit waited for the reader";
    EXPECT_GT(log_size(file), kLimit);
  }
  ASSERT_TRUE(conn.exec(big_insert(4000).c_str()).ok());
  EXPECT_LE(log_size(file), kLimit);
}

// Nothing tells the program when a reader elsewhere ends, and a quiet till may not commit for
// hours: the watch empties the log once the reader has let go.
TEST(WriteLog, TheWatchEmptiesALogOnceTheReaderThatKeptItHasGone) {
  TempDir dir;
  const auto file = dir.path() / "tavolerina.db";
  db::DbHandle db(open_test_db(dir));
  auto runtime = platform::Runtime::create(1);
  ASSERT_TRUE(runtime.ok());
  db::watch_write_log(**runtime, db);
  auto write = [&db](int64_t bytes) {
    auto g = db.lock();
    ASSERT_TRUE(g.ok());
    ASSERT_TRUE(g->conn().exec(big_insert(bytes).c_str()).ok());
  };
  write(4000);
  {
    OtherConnection reader(file);
    reader.exec("BEGIN");
    ASSERT_EQ(reader.scalar("SELECT COUNT(*) FROM big"), "1");
    write(2 * kLimit);
    std::this_thread::sleep_for(3 * db::kWriteLogWatchPeriod);
    EXPECT_GT(log_size(file), kLimit) << "emptied under the reader";
  }
  EXPECT_TRUE(within(3 * db::kWriteLogWatchPeriod, [&] { return log_size(file) <= kLimit; }))
      << "the log still takes " << log_size(file) << " bytes";
}

// A checkpoint that copies the whole log into the file but cannot start it over (a reader is
// still on it) leaves the log's file as big as it was. The next commit starts the log over and
// cuts its file to the limit, also when a reader of the file alone then keeps that commit's
// checkpoint from emptying it.
TEST(WriteLog, ALogStartedOverIsCutToItsLimitWhileReadersKeepItFromEmptying) {
  TempDir dir;
  const auto file = dir.path() / "tavolerina.db";
  db::Connection conn = open_test_db(dir);
  ASSERT_TRUE(conn.exec(big_insert(4000).c_str()).ok());
  {
    OtherConnection early(file);
    early.exec("BEGIN");
    ASSERT_EQ(early.scalar("SELECT COUNT(*) FROM big"), "1");
    ASSERT_TRUE(conn.exec(big_insert(3 * kLimit).c_str()).ok());
  }
  {
    OtherConnection late(file);
    late.exec("BEGIN");
    ASSERT_NE(late.scalar("SELECT COUNT(*) FROM big"), "1");
    EXPECT_FALSE(db::empty_write_log(conn)) << "emptied with a reader on the log";
  }
  ASSERT_GT(log_size(file), 2 * kLimit);
  OtherConnection on_file(file);
  on_file.exec("BEGIN");
  ASSERT_NE(on_file.scalar("SELECT COUNT(*) FROM big"), "1");
  ASSERT_TRUE(conn.exec(big_insert(4000).c_str()).ok());
  EXPECT_LE(log_size(file), kLimit);
}

// A stop leaves the log as it was (the program ends without closing the file), and another
// program may keep its log; the next opening gives the space back.
TEST(WriteLog, ALogLeftPastTheLimitIsEmptiedOnOpening) {
  TempDir dir;
  const auto file = dir.path() / "tavolerina.db";
  { db::Connection created = open_test_db(dir); }
  {
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    int keep = 1;
    sqlite3_file_control(other, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    EXPECT_EQ(sqlite3_exec(other, big_insert(3 * kLimit).c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
  }
  ASSERT_GT(log_size(file), kLimit);
  db::Connection conn = open_test_db(dir);
  EXPECT_LE(log_size(file), kLimit);
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM big"), std::to_string(3 * kLimit / 4000));
}

}  // namespace
}  // namespace tav::test
