// The shared handle: exclusive use, and the poisoned mark after an aborted operation.
#include "db/db_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "db_fixture.h"

namespace tav::test {
namespace {

// Every commit is synced to the write-ahead log before it answers, on each opening of the file;
// what one opening committed is read by the next.
TEST(DbHandle, ConnectionsCommitThroughTheWriteAheadLogSyncedInFull) {
  // Declared before the connections, so the folder is destroyed after they close.
  TempDir dir;
  {
    db::Connection conn = open_test_db(dir);
    EXPECT_EQ(scalar(conn, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar(conn, "PRAGMA synchronous"), "2");  // FULL
    ASSERT_TRUE(conn.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (7)").ok());
  }
  // SQLite keeps WAL mode in the file, but "synchronous" belongs to each connection, so reading it
  // again shows that every opening sets it.
  db::Connection again = open_test_db(dir);
  EXPECT_EQ(scalar(again, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(again, "PRAGMA synchronous"), "2");
  EXPECT_EQ(scalar(again, "SELECT n FROM t"), "7");
}

TEST(DbHandle, CopiesShareOneConnectionAndLockIsExclusive) {
  TempDir dir;
  db::DbHandle handle(open_test_db(dir));
  db::DbHandle copy = handle;
  // The temporary guard is released at the end of this statement, before the threads need the
  // lock.
  ASSERT_TRUE(copy.lock()->conn().exec("CREATE TABLE t (n INTEGER)").ok());
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Even threads use the original and odd ones the copy; a lock held per copy would let them
    // overlap.
    threads.emplace_back([&, h = (i % 2 == 0 ? handle : copy)] {
      for (int k = 0; k < 50; ++k) {
        auto g = h.lock();
        ASSERT_TRUE(g.ok());
        // fetch_add returns the earlier value, so anything but zero means another thread was
        // inside.
        if (inside.fetch_add(1) != 0) overlap = true;
        ASSERT_TRUE(g->conn().exec("INSERT INTO t VALUES (1)").ok());
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap);
  auto g = handle.lock();
  // Four threads with 50 inserts each make 200 rows.
  EXPECT_EQ(scalar(g->conn(), "SELECT COUNT(*) FROM t"), "200");
}

TEST(DbHandle, AbortedOperationPoisonsEveryLaterLock) {
  TempDir dir;
  db::DbHandle handle(open_test_db(dir));
  EXPECT_FALSE(handle.poisoned());
  poison(handle);
  EXPECT_TRUE(handle.poisoned());
  // Repeated because a refused lock must not clear the mark.
  for (int i = 0; i < 3; ++i) {
    auto g = handle.lock();
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(g.error().message(), "poisoned lock: another task failed inside");
  }
}

TEST(DbHandle, AnExceptionOutsideTheHoldDoesNotPoison) {
  TempDir dir;
  db::DbHandle handle(open_test_db(dir));
  // The inner block releases the guard before the throw, so no lock is held while the exception
  // unwinds.
  try {
    { auto g = handle.lock(); }
    throw std::runtime_error("after the release");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(handle.lock().ok());
}

}  // namespace
}  // namespace tav::test
