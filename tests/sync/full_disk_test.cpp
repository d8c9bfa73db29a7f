// A confirmation or a catalogue push too big for the free disk fails whole, and gives back the
// space its log took: the disk is left as free as it was, and the next paid bill stores.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "commands/order_commands.h"
#include "db/database.h"
#include "db/migrations.h"
#include "large_catalogue.h"
#include "support/console_capture.h"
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
         return sync::handle_full_sync(
             full_sync(large_catalogue_body("e1", 2, 20, 10, 10, 1000, 2)), db);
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

}  // namespace
}  // namespace tav::test
