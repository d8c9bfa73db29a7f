// A catalogue push over the local API's socket onto a database that another program damaged:
// a second SQLite connection writes values of unexpected types into the stored rows the push
// reads to keep the local ids, and the push must still store its catalogue.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_fixture.h"
#include "commands/data_commands.h"
#include "commands/open_order_commands.h"
#include "db/db_fixture.h"
#include "server/local_api_server_internal.h"
#include "support/console_capture.h"
#include "support/db_lock.h"
#include "support/http_client.h"
#include "sync_fixture.h"

namespace tav::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

class PushRepair : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.emplace(open_migrated_db(dir_));
    runtime_ = platform::Runtime::create(2).take();
    ConsoleCapture quiet;  // the banner and route lines
    auto port =
        server::start_local_api_server(*runtime_, server::real_services(*runtime_, *db_), 0);
    ASSERT_TRUE(port.ok());
    port_ = *port;
  }
  void TearDown() override { runtime_.reset(); }

  HttpReply push(const std::string& body) {
    return http_exchange(port_, make_request("POST", "/api/sync/full", port_,
                                             "Content-Type: application/json\r\n", body));
  }

  std::string local_id(const std::string& table, const std::string& external_id) {
    auto found =
        rows(*db_, "SELECT id FROM " + table + " WHERE external_id = '" + external_id + "'");
    return found.size() == 1 ? found[0][0] : "";
  }

  TempDir dir_;
  std::optional<db::DbHandle> db_;
  std::unique_ptr<platform::Runtime> runtime_;
  uint16_t port_ = 0;
};

// The zones, tables and printers of catalogue_body() as the push stores them, with the
// type of every name: a damaged row left behind would show as a blob.
const Rows kPushed = {
    {"printer", "p1", "Cocina", "text"}, {"printer", "p2", "Barra", "text"},
    {"table", "t1", "Mesa 1", "text"},   {"table", "t2", "Mesa 2", "text"},
    {"table", "t3", "T3", "text"},       {"zone", "z1", "Sala", "text"},
    {"zone", "z2", "Terraza", "text"},
};

Rows stored_catalogue(db::DbHandle& db) {
  return rows(db,
              "SELECT 'zone', external_id, name, typeof(name) FROM zones UNION ALL "
              "SELECT 'table', external_id, name, typeof(name) FROM tables UNION ALL "
              "SELECT 'printer', external_id, name, typeof(name) FROM printers ORDER BY 1, 2");
}

TEST_F(PushRepair, AStoredRowThatCannotBeReadIsReplacedAndThePushStored) {
  struct Case {
    const char* name;
    std::string table;  // the damaged row's table and external id
    std::string external_id;
    std::string damage;
  };
  const std::vector<Case> cases = {
      {"zone name a blob", "zones", "z1",
       "UPDATE zones SET name = X'00FF' WHERE external_id = 'z1'"},
      {"table name a blob", "tables", "t1",
       "UPDATE tables SET name = X'4D657361' WHERE external_id = 't1'"},
      {"printer name a blob", "printers", "p1",
       "UPDATE printers SET name = X'00' WHERE external_id = 'p1'"},
      {"table name text that is not UTF-8", "tables", "t2",
       "UPDATE tables SET name = CAST(X'FF' AS TEXT) WHERE external_id = 't2'"},
      {"zone external id a blob", "zones", "z2",
       "UPDATE zones SET external_id = X'7A32' WHERE external_id = 'z2'"},
      {"table zone id a text", "tables", "t3",
       "UPDATE tables SET zone_id = 'Sala' WHERE external_id = 't3'"},
  };
  for (const Case& c : cases) {
    // Each case from a sound catalogue, whatever the one before left.
    exec(*db_,
         "DELETE FROM open_orders; DELETE FROM tables; DELETE FROM zones; "
         "DELETE FROM printers");
    ConsoleCapture console;
    ASSERT_EQ(push(catalogue_body()).status, 200) << c.name << ": " << console.err();
    const std::string damaged_id = local_id(c.table, c.external_id);
    ASSERT_FALSE(damaged_id.empty()) << c.name;
    // The till's open order on a table that is about to be damaged.
    const std::string order_table = local_id("tables", "t1");
    ASSERT_TRUE(
        commands::save_open_order(*db_, order_table, R"({"tableId":")" + order_table + R"("})")
            .ok());
    // Written as another tool would: its own connection to the file, without the program's.
    OtherConnection(dir_.path() / "tavolerina.db").exec(c.damage);

    const HttpReply pushed = push(catalogue_body());
    EXPECT_EQ(pushed.status, 200) << c.name << ": " << console.err();
    EXPECT_EQ(pushed.body.rfind(R"({"success":true,"timestamp":)", 0), 0u) << c.name;
    EXPECT_EQ(console.err(), "") << c.name;
    EXPECT_EQ(stored_catalogue(*db_), kPushed) << c.name;
    auto zones = commands::get_zones_with_tables(*db_);
    EXPECT_TRUE(zones.ok()) << c.name << ": " << (zones.ok() ? "" : zones.error().message());
    // Matched by nothing, the damaged row's pushed counterpart is a new row; the open order of
    // a damaged table stays where it was, an order of a table that is no longer there.
    EXPECT_NE(local_id(c.table, c.external_id), damaged_id) << c.name;
    EXPECT_EQ(rows(*db_, "SELECT table_id FROM open_orders"), (Rows{{order_table}})) << c.name;
    const bool order_orphaned = c.table == "tables" && c.external_id == "t1";
    EXPECT_EQ(local_id("tables", "t1") != order_table, order_orphaned) << c.name;
  }
}

}  // namespace
}  // namespace tav::test
