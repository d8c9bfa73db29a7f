// The built program over its socket: once it has confirmed a queue of 20,000 bills, or stored
// a push of 100,000 items, its write-ahead log is back to a few MiB, and stays so after a stop
// and the next start; a log that a reader in another process kept is emptied once the reader
// has gone, without another request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "db/db_fixture.h"
#include "db/migrations.h"
#include "db/write_log.h"
#include "db/write_log_watch.h"
#include "large_catalogue.h"
#include "support/console_capture.h"
#include "support/db_lock.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/program.h"
#include "support/program_launcher.h"

namespace tav::test {
namespace {

constexpr uint16_t kPort = 5173;
constexpr int kBills = 20000;

// The program on the data folder `data`, once its local API answers; none (with the test
// failed) when it ends first.
std::unique_ptr<Program> start(const std::filesystem::path& data) {
  auto program =
      std::make_unique<Program>(program_path(), std::vector<std::string>{},
                                std::map<std::string, std::string>{{"XDG_DATA_HOME", data}});
  if (!wait_for_port(*program, kPort)) {
    ADD_FAILURE() << "the program did not serve; stdout:\n"
                  << program->out() << "stderr:\n"
                  << program->err();
    return nullptr;
  }
  return program;
}

std::string json_post(const std::string& target, const std::string& body) {
  return make_request("POST", target, kPort, "Content-Type: application/json\r\n", body);
}

// A database made as the program makes it, holding paid bills of about 2 KB each queued in
// one transaction, closed again (which leaves no log); the request that confirms them all.
std::string confirm_queued_bills(const std::filesystem::path& data) {
  ConsoleCapture quiet;  // the opening and migration lines
  auto conn = db::open_database_in(data);
  EXPECT_TRUE(conn.ok());
  if (!conn.ok()) return "";
  EXPECT_TRUE(db::run_migrations(*conn).ok());
  const std::string queue =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(kBills) +
      ") INSERT INTO pending_registers (local_id, register_data, orders_data, created_at) "
      "SELECT 'register_' || i || '_t1_' || i, '{\"tableId\":\"t1\",\"pad\":\"' || "
      "hex(zeroblob(450)) || '\"}', '[{\"tableId\":\"t1\",\"pad\":\"' || hex(zeroblob(450)) || "
      "'\"}]', i FROM n";
  EXPECT_TRUE(conn->exec(queue.c_str()).ok());
  std::string ids;
  for (int i = 1; i <= kBills; ++i) {
    ids += (i > 1 ? ",\"register_" : "\"register_") + std::to_string(i) + "_t1_" +
           std::to_string(i) + "\"";
  }
  return json_post("/api/confirm-sync", R"({"tableIds":["t1"],"registerIds":[)" + ids + "]}");
}

class ProgramLog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!display_available()) {
      GTEST_SKIP() << "no display: the program cannot open its window (run under xvfb-run)";
    }
  }
};

TEST_F(ProgramLog, IsBackToAFewMiBAfterABigTransactionAndAfterTheNextStart) {
  struct Case {
    const char* name;
    // Prepares the data folder before the first start; the request then made.
    std::function<std::string(const std::filesystem::path& data)> request;
  };
  const std::vector<Case> cases = {
      {"a confirmation of 20,000 bills", confirm_queued_bills},
      {"a push of 100,000 items",
       [](const std::filesystem::path&) {
         return json_post("/api/sync/full", large_catalogue_body("e1", 2, 20, 10, 10, 1000, 2));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto db = dir.path() / "tavolerina-tpv" / "tavolerina.db";
    const std::string request = c.request(dir.path());
    {
      auto program = start(dir.path());
      ASSERT_NE(program, nullptr);
      HttpReply reply = http_exchange(kPort, request);
      EXPECT_EQ(reply.status, 200) << reply.body;
      EXPECT_EQ(reply.body.rfind(R"({"success":true,)", 0), 0u) << reply.body;
      EXPECT_LE(log_size(db), db::kWriteLogLimit) << "after the transaction";
      program->stop();
      EXPECT_LE(log_size(db), db::kWriteLogLimit) << "after the stop";
    }
    auto again = start(dir.path());
    ASSERT_NE(again, nullptr);
    EXPECT_LE(log_size(db), db::kWriteLogLimit) << "after the next start";
    again->stop();
  }
}

TEST_F(ProgramLog, ALogAReaderKeptIsEmptiedOnceTheReaderHasGone) {
  TempDir dir;
  const auto db = dir.path() / "tavolerina-tpv" / "tavolerina.db";
  auto program = start(dir.path());
  ASSERT_NE(program, nullptr);
  {
    OtherConnection reader(db);
    reader.exec("BEGIN");
    ASSERT_EQ(reader.scalar("SELECT COUNT(*) FROM items"), "0");
    HttpReply reply = http_exchange(
        kPort, json_post("/api/sync/full", large_catalogue_body("e1", 2, 20, 10, 10, 1000, 2)));
    EXPECT_EQ(reply.status, 200) << reply.body;
    std::this_thread::sleep_for(2 * db::kWriteLogWatchPeriod);
    EXPECT_GT(log_size(db), db::kWriteLogLimit) << "emptied under the reader";
  }
  EXPECT_TRUE(
      within(3 * db::kWriteLogWatchPeriod, [&] { return log_size(db) <= db::kWriteLogLimit; }))
      << "the log still takes " << log_size(db) << " bytes";
  program->stop();
}

}  // namespace
}  // namespace tav::test
