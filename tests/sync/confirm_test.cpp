// The bill queue confirmation: deletes exactly the confirmed bills, or none of them when one
// cannot be deleted, and answers its counts.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/db_lock.h"
#include "sync/sync_handlers.h"
#include "sync_fixture.h"

namespace tav::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Each test gets its own database with the same three bills queued, so a test may delete rows
// without regard to the others.
class ConfirmTest : public ::testing::Test {
 protected:
  // Must stay declared before db: members are built in this order and destroyed in reverse, so the
  // directory object exists before the database is opened in it and outlives the handle.
  TempDir dir;
  db::DbHandle db{open_migrated_db(dir)};
  void SetUp() override {
    queue_bill(db, "register_1_t1_1", 1);
    // This id has one more underscore than its neighbours, so code that split ids at underscores
    // would find a different number of parts here.
    queue_bill(db, "register_2_t_2_2", 2);
    queue_bill(db, "register_3_t3_3", 3);
  }
};

// The expected deletions are kept apart from the number of ids, because unknown and repeated ids
// are sent too.
struct ConfirmCase {
  const char* name;
  std::vector<std::string> ids;
  int64_t deleted;
  Rows left;
};

TEST_F(ConfirmTest, DeletesExactlyTheConfirmedBills) {
  // The cases share one database and run in this order. The first two delete nothing, which is why
  // the third still finds all three bills; a case added after it would start with register_3_t3_3
  // alone.
  const std::vector<ConfirmCase> cases = {
      {"nothing", {}, 0, {{"register_1_t1_1"}, {"register_2_t_2_2"}, {"register_3_t3_3"}}},
      {"order ids match nothing",
       {"order_1_t1_0", "register_9"},
       0,
       {{"register_1_t1_1"}, {"register_2_t_2_2"}, {"register_3_t3_3"}}},
      {"two, one of them twice",
       {"register_2_t_2_2", "register_1_t1_1", "register_2_t_2_2"},
       2,
       {{"register_3_t3_3"}}},
  };
  for (const auto& c : cases) {
    ConsoleCapture cap;
    sync::ConfirmSyncRequest request{{"t1"}, c.ids};
    auto reply = sync::handle_confirm_sync(request, db);
    ASSERT_TRUE(reply.ok()) << c.name;
    // The timestamp changes from run to run, so only its ten digits are checked: seconds, where
    // the export answers thirteen digits.
    EXPECT_TRUE(std::regex_match(
        json::to_text(*reply),
        std::regex(
            R"(\{"success":true,"timestamp":\d{10},"message":"Sync confirmed successfully"\})")))
        << json::to_text(*reply);
    // The first count is of ids as sent, the second of rows really removed: the third case sends 3
    // ids, one of them repeated, and removes 2.
    EXPECT_EQ(cap.out(), "✅ Confirmando sincronización completada...\n  - Registers: " +
                             std::to_string(c.ids.size()) + "\n✅ Sincronización confirmada. " +
                             std::to_string(c.deleted) + " registros eliminados.\n")
        << c.name;
    EXPECT_EQ(rows(db, "SELECT local_id FROM pending_registers ORDER BY id"), c.left) << c.name;
  }
  // Whatever the loop confirmed must also be gone from the export, which now finds the one bill
  // left.
  ConsoleCapture cap;
  auto exported = sync::handle_pending_sync(db);
  ASSERT_TRUE(exported.ok());
  ASSERT_EQ(exported->registers.size(), 1u);
  EXPECT_EQ(json::parse(exported->registers[0].text)->at("localId"), "register_3_t3_3");
}

// A confirmation that cannot delete everything it names deletes nothing and says why, so the
// client keeps the bills and its retry, once the cause is gone, is exact.
TEST_F(ConfirmTest, AFailingConfirmationDeletesNothingAndIsAnsweredAsAFailure) {
  // The last id is not in the queue. That is no failure in itself: the retry at the end sends the
  // same list and succeeds with 2 deletions.
  const std::vector<std::string> ids = {"register_1_t1_1", "register_2_t_2_2", "register_9"};
  struct Case {
    const char* name;
    std::function<void(OtherConnection&)> cause;
    std::string undo;  // on the handle's own connection, once the failure is seen
    std::string reason;
  };
  // The first case fails at the second id, after the first has been deleted inside the
  // transaction, so it is the one that shows the rollback. The other two fail at the first id
  // already.
  const std::vector<Case> cases = {
      {"a deletion refused",
       [this](OtherConnection&) {
         // A trigger that refuses one deletion stands in for a database fault on that row.
         exec(db,
              "CREATE TRIGGER keep_two BEFORE DELETE ON pending_registers WHEN old.local_id = "
              "'register_2_t_2_2' BEGIN SELECT RAISE(ABORT, 'disco lleno'); END");
       },
       "DROP TRIGGER keep_two",
       "Error al eliminar register register_2_t_2_2 sincronizado: disco lleno"},
      {"another process writing past the busy wait",
       [](OtherConnection& other) { other.exec("BEGIN IMMEDIATE"); }, "",
       "Error al eliminar register register_1_t1_1 sincronizado: database is locked"},
      {"a read-only database", [this](OtherConnection&) { exec(db, "PRAGMA query_only = ON"); },
       "PRAGMA query_only = OFF",
       "Error al eliminar register register_1_t1_1 sincronizado: attempt to write a readonly "
       "database"},
  };
  // Keeps the locked case short: the handle's connection gives up after about 100 ms.
  exec(db, "PRAGMA busy_timeout = 100");
  const Rows all = {{"register_1_t1_1"}, {"register_2_t_2_2"}, {"register_3_t3_3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Lives only in this block. The lock that the second case takes has no undo statement; it
      // goes when this connection does, before the queue is read below.
      OtherConnection other(dir.path() / "tavolerina.db");
      c.cause(other);
      ConsoleCapture cap;
      auto reply = sync::handle_confirm_sync({{}, ids}, db);
      ASSERT_FALSE(reply.ok());
      EXPECT_EQ(reply.failure_reply(), sync::FailureReply::ServerError);
      EXPECT_EQ(reply.error().message(), c.reason);
      EXPECT_EQ(cap.err(), "❌ " + c.reason + "\n");
      EXPECT_EQ(cap.out().find("Sincronización confirmada"), std::string::npos) << cap.out();
    }
    if (!c.undo.empty()) exec(db, c.undo);
    EXPECT_EQ(rows(db, "SELECT local_id FROM pending_registers ORDER BY id"), all);
    auto g = db.lock();
    ASSERT_TRUE(g.ok());
    // SQLite leaves autocommit mode while a transaction is open, so true here means that the
    // failure path ended its own.
    EXPECT_TRUE(g->conn().autocommit()) << "the failed confirmation left its transaction open";
  }
  ConsoleCapture cap;
  ASSERT_TRUE(sync::handle_confirm_sync({{}, ids}, db).ok());
  EXPECT_NE(cap.out().find("✅ Sincronización confirmada. 2 registros eliminados.\n"),
            std::string::npos);
  EXPECT_EQ(rows(db, "SELECT local_id FROM pending_registers"), (Rows{{"register_3_t3_3"}}));
}

}  // namespace
}  // namespace tav::test
