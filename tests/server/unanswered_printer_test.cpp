// The print and drawer routes of the program's own services to a network printer that never
// answers its connection, as one switched off behind a switch: both give up after the
// system's connect time-out, about 21 s, with their usual replies.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "db/db_handle.h"
#include "db/sqlite.h"
#include "server/local_api_server_internal.h"
#include "support/console_capture.h"
#include "support/fake_printer.h"
#include "support/http_client.h"

namespace tav::server {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class UnansweredPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Neither route touches the database.
    auto conn = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(conn.ok());
    db_.emplace(conn.take());
    runtime_ = platform::Runtime::create(4).take();
    test::ConsoleCapture capture;
    auto port = start_local_api_server(*runtime_, real_services(*runtime_, *db_), 0);
    ASSERT_TRUE(port.ok());
    port_ = *port;
  }

  std::optional<db::DbHandle> db_;
  std::unique_ptr<platform::Runtime> runtime_;
  uint16_t port_ = 0;
};

TEST_F(UnansweredPrinterTest, PrintAndDrawerGiveUpAfterAbout21Seconds) {
  test::FakePrinter printer(0, 9100);
  printer.never_answer();
  const std::string network =
      R"("connection_type":"network","ip_address":")" + printer.host() + R"(")";
  struct Case {
    std::string route, body;
    int status;
    std::string reply;
    test::HttpReply got;
    Clock::duration took{};
  };
  std::vector<Case> cases = {
      {"/print", R"({"ticket_data":[],)" + network + "}", 500,
       R"({"status":"Failed to print: Failed to open network driver"})"},
      {"/open-drawer", "{" + network + "}", 200,
       R"({"status":"Failed to open drawer: Failed to open network driver"})"},
  };
  // Both at once, each timed from its own request to its own reply.
  std::vector<std::thread> clients;
  for (Case& c : cases) {
    clients.emplace_back([this, &c] {
      test::RawConnection connection(port_);
      const auto sent = Clock::now();
      connection.send(
          test::make_request("POST", c.route, port_, "Content-Type: application/json\r\n", c.body));
      c.got = connection.read_reply(false, 40s);
      c.took = Clock::now() - sent;
    });
  }
  for (std::thread& t : clients) t.join();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    EXPECT_EQ(c.got.status, c.status);
    EXPECT_EQ(c.got.body, c.reply);
    EXPECT_GE(c.took, 21s);
    EXPECT_LT(c.took, 24s);
    std::printf("[ unanswered printer ] %s answered after %.1f s\n", c.route.c_str(),
                std::chrono::duration<double>(c.took).count());
  }
}

}  // namespace
}  // namespace tav::server
