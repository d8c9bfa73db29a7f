// A confirmation or a catalogue push too big for the free disk fails whole, and gives back the
// space its log took: the disk is left as free as it was, and the next paid bill stores. One
// with room for its log but not for the file's growth that copying the log in needs is refused
// the same way; a log that a reader kept is emptied before a big transaction, and before a paid
// bill tries again on a disk that it filled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "commands/order_commands.h"
#include "db/database.h"
#include "db/migrations.h"
#include "db/write_log.h"
#include "large_catalogue.h"
#include "support/console_capture.h"
#include "support/db_lock.h"
#include "support/small_disk.h"
#include "sync/sync_handlers.h"
#include "sync_fixture.h"

namespace tav::test {
namespace {

constexpr int64_t kDisk = int64_t{24} << 20;
// What the queue of paid bills leaves free: far less than deleting the queue logs, or than a
// catalogue of 100,000 items does.
constexpr int64_t kLeft = int64_t{3} << 20;
// What a failed transaction may keep of the disk (the log's index, which never shrinks).
constexpr int64_t kKept = int64_t{256} << 10;

// A paid bill of the size the till's take, about 2 KB over both of its columns.
std::string bill_record(int n) {
  return R"({"type":"order","tableId":"t1","tableName":"Mesa 1","openAt":)" + std::to_string(n) +
         R"(,"items":[{"name":")" + std::string(900, 'x') + R"("}]})";
}

commands::SaveOrderArgs paid_bill() {
  commands::SaveOrderArgs a;
  a.table_id = "t1";
  a.table_name = "Mesa 1";
  a.cart_items = "[]";
  a.payment_history_json = R"([{"type":"cash","amount":12.1}])";
  a.subtotal = 11;
  a.iva = 1.1;
  a.total = 12.1;
  return a;
}

using BigTransaction = std::function<sync::SyncResult<sync::SyncResponse>(
    db::DbHandle&, const std::vector<std::string>& queued)>;

// 100,000 items: about 12.5 MB of log, and as much again of growth of the file.
sync::AndroidFullSyncData big_push() {
  return full_sync(large_catalogue_body("e1", 2, 20, 10, 10, 1000, 2));
}

// The program's database in `folder`, with a small catalogue of establishment "e1".
db::DbHandle open_store(const std::filesystem::path& folder) {
  ConsoleCapture quiet;
  std::filesystem::create_directories(folder);
  auto conn = db::open_database_file(folder / "tavolerina.db");
  EXPECT_TRUE(conn.ok());
  EXPECT_TRUE(db::run_migrations(*conn).ok());
  db::DbHandle db(conn.take());
  EXPECT_TRUE(sync::handle_full_sync(full_sync(catalogue_body("e1")), db).ok());
  return db;
}

// Another file on the disk takes all but `leave` bytes of it (all, for 0).
void fill_disk(const SmallDisk& disk, int64_t leave) {
  const int fd = ::open((disk.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'f');
  while (disk.free_bytes() > leave) {
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
  }
  ::close(fd);
}

int64_t log_bytes(db::DbHandle& db) {
  auto g = db.lock();
  return g.ok() ? db::write_log_size(g->conn()) : -1;
}

std::string integrity(db::DbHandle& db) {
  auto found = rows(db, "PRAGMA integrity_check");
  return found.empty() || found[0].empty() ? "" : found[0][0];
}

TEST(FullDisk, ATransactionTooBigForTheDiskGivesItsLogBackAndAPaidBillStores) {
  SmallDisk disk(kDisk);
  if (!disk.ok()) GTEST_SKIP() << "no small file system to fill: " << disk.failure();
  struct Case {
    const char* name;
    BigTransaction run;
  };
  const std::vector<Case> cases = {
      {"a confirmation of the whole queue",
       [](db::DbHandle& db, const std::vector<std::string>& queued) {
         return sync::handle_confirm_sync(sync::ConfirmSyncRequest{{"t1"}, queued}, db);
       }},
      // For the establishment stored: the queue stays.
      {"a push of 100,000 items",
       [](db::DbHandle& db, const std::vector<std::string>&) {
         return sync::handle_full_sync(big_push(), db);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = disk.path() / "data";
    std::filesystem::create_directories(folder);
    {
      ConsoleCapture console;
      auto conn = db::open_database_file(folder / "tavolerina.db");
      ASSERT_TRUE(conn.ok());
      ASSERT_TRUE(db::run_migrations(*conn).ok());
      db::DbHandle db(conn.take());
      ASSERT_TRUE(sync::handle_full_sync(full_sync(catalogue_body("e1")), db).ok());
      // Bills stored one by one, as the till stores them, until the disk is nearly full.
      std::vector<std::string> queued;
      while (disk.free_bytes() > kLeft) {
        const int n = static_cast<int>(queued.size());
        queued.push_back("register_" + std::to_string(n) + "_t1_" + std::to_string(n));
        queue_bill(db, queued.back(), n, bill_record(n), "[" + bill_record(n) + "]");
      }
      const int64_t free_before = disk.free_bytes();

      auto failed = c.run(db, queued);
      ASSERT_FALSE(failed.ok());
      EXPECT_NE(failed.error().full().find("database or disk is full"), std::string::npos)
          << failed.error().full();
      EXPECT_GE(disk.free_bytes(), free_before - kKept)
          << "free before: " << free_before
          << " bytes, the log now: " << log_size(folder / "tavolerina.db") << " bytes";

      auto paid = commands::save_order_and_payment(db, paid_bill());
      EXPECT_TRUE(paid.ok()) << paid.error().message();
      EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM pending_registers"),
                (std::vector<std::vector<std::string>>{{std::to_string(queued.size() + 1)}}));
    }
    std::filesystem::remove_all(folder);
  }
}

// The log of a push fits on the disk, but copying it into the file needs the file to grow by
// about as much again: the push is refused for want of disk before it commits, and the disk is
// left as it was for the paid bills that follow.
TEST(FullDisk, APushWithRoomForItsLogButNotForTheFileToGrowIsRefused) {
  SmallDisk disk(int64_t{48} << 20);
  if (!disk.ok()) GTEST_SKIP() << "no small file system to fill: " << disk.failure();
  const auto folder = disk.path() / "data";
  ConsoleCapture console;
  db::DbHandle db = open_store(folder);
  // Room for the log (about 12.5 MB) and half the growth after it.
  fill_disk(disk, int64_t{19} << 20);
  const int64_t free_before = disk.free_bytes();

  auto pushed = sync::handle_full_sync(big_push(), db);
  ASSERT_FALSE(pushed.ok()) << "the push answered success with " << disk.free_bytes()
                            << " bytes left free and a log of " << log_bytes(db) << " bytes";
  EXPECT_EQ(pushed.error().message(), "Error al hacer commit: database or disk is full");
  EXPECT_GE(disk.free_bytes(), free_before - kKept);
  EXPECT_LE(log_bytes(db), db::kWriteLogLimit);
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM items"), (std::vector<std::vector<std::string>>{{"3"}}));
  for (int bill = 0; bill < 3; ++bill) {
    auto paid = commands::save_order_and_payment(db, paid_bill());
    EXPECT_TRUE(paid.ok()) << paid.error().message();
  }
  EXPECT_EQ(integrity(db), "ok");
}

// Two pushes while another process reads the file: their logs stay (about 25 MB), and the file
// has grown for their pages. Once the reader has gone, a disk filled to its last byte refuses
// the paid bill's log, and emptying the log gives the bill its room.
TEST(FullDisk, APaidBillOnADiskFullOfALogAReaderKeptEmptiesItAndStores) {
  SmallDisk disk(int64_t{64} << 20);
  if (!disk.ok()) GTEST_SKIP() << "no small file system to fill: " << disk.failure();
  const auto folder = disk.path() / "data";
  ConsoleCapture console;
  db::DbHandle db = open_store(folder);
  {
    OtherConnection reader(folder / "tavolerina.db");
    reader.exec("BEGIN");
    ASSERT_EQ(reader.scalar("SELECT COUNT(*) FROM items"), "3");
    for (int push = 0; push < 2; ++push) ASSERT_TRUE(sync::handle_full_sync(big_push(), db).ok());
  }
  ASSERT_GT(log_bytes(db), 2 * db::kWriteLogLimit);
  fill_disk(disk, 0);

  auto paid = commands::save_order_and_payment(db, paid_bill());
  EXPECT_TRUE(paid.ok()) << paid.error().message();
  EXPECT_LE(log_bytes(db), db::kWriteLogLimit);
  EXPECT_EQ(rows(db, "SELECT COUNT(*) FROM items"),
            (std::vector<std::vector<std::string>>{{"100000"}}));
  EXPECT_EQ(integrity(db), "ok");
}

// A reader elsewhere kept the log of a big transaction. Once it has gone, the disk has room for
// the log of the next one, but not for both logs: the transaction empties the log first.
TEST(FullDisk, ABigTransactionFirstEmptiesTheLogAReaderKept) {
  SmallDisk disk(int64_t{64} << 20);
  if (!disk.ok()) GTEST_SKIP() << "no small file system to fill: " << disk.failure();
  constexpr int kBills = 8000;
  // Half of the queue of paid bills, as a confirmation names it.
  auto half = [](int round) {
    std::vector<std::string> ids;
    for (int i = round * kBills / 2; i < (round + 1) * kBills / 2; ++i) {
      ids.push_back("register_" + std::to_string(i) + "_t1_" + std::to_string(i));
    }
    return ids;
  };
  struct Case {
    const char* name;
    std::function<sync::SyncResult<sync::SyncResponse>(db::DbHandle&, int round)> run;
  };
  const std::vector<Case> cases = {
      {"a confirmation of half the queue, then of the other half",
       [&half](db::DbHandle& db, int round) {
         return sync::handle_confirm_sync(sync::ConfirmSyncRequest{{"t1"}, half(round)}, db);
       }},
      {"a push of 100,000 items, then the same again",
       [](db::DbHandle& db, int) { return sync::handle_full_sync(big_push(), db); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto folder = disk.path() / "data";
    {
      ConsoleCapture console;
      db::DbHandle db = open_store(folder);
      for (int i = 0; i < kBills; ++i) {
        const std::string id = "register_" + std::to_string(i) + "_t1_" + std::to_string(i);
        queue_bill(db, id, i, bill_record(i), "[" + bill_record(i) + "]");
      }
      {
        OtherConnection reader(folder / "tavolerina.db");
        reader.exec("BEGIN");
        ASSERT_EQ(reader.scalar("SELECT COUNT(*) FROM items"), "3");
        ASSERT_TRUE(c.run(db, 0).ok());
      }
      const int64_t kept = log_bytes(db);
      ASSERT_GT(kept, db::kWriteLogLimit);
      fill_disk(disk, kept / 2);

      auto second = c.run(db, 1);
      EXPECT_TRUE(second.ok()) << second.error().full() << "; the reader kept a log of " << kept
                               << " bytes, " << disk.free_bytes() << " bytes are free";
      auto paid = commands::save_order_and_payment(db, paid_bill());
      EXPECT_TRUE(paid.ok()) << paid.error().message();
      EXPECT_EQ(integrity(db), "ok");
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove(disk.path() / "filler");
  }
}

}  // namespace
}  // namespace tav::test
