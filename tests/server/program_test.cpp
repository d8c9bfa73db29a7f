// The built program on 127.0.0.1:5173: raw requests from outside, the port taken by another
// listener, and the sync routes end to end.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "commands/data_commands.h"
#include "db/database.h"
#include "db/db_handle.h"
#include "support/db_lock.h"
#include "support/fake_printer.h"
#include "support/http_client.h"
#include "support/picture_server.h"
#include "support/program_launcher.h"
#include "support/test_pictures.h"

namespace tav::test {
namespace {

// Port of every address this test talks to. Tests that launch the program share it, and the last
// one occupies it first to make the start fail, so two copies of this suite cannot run side by
// side on one machine.
constexpr uint16_t kPort = 5173;

// The program opens its window at start-up and ends with 101 when there is no display to open
// it on; only then is there nothing to test. A program that ends or stops answering anywhere
// else fails the test.
class Program : public ::testing::Test {
 protected:
  // GoogleTest does not run the test body once SetUp has skipped, so no program is launched
  // without a display.
  void SetUp() override {
    if (!display_available()) {
      GTEST_SKIP() << "no display: the program cannot open its window (run under xvfb-run)";
    }
  }
};

// A macro rather than a helper function, because ASSERT_TRUE returns from the function it stands
// in: here that is the test itself, whereas a helper would return and let the test go on against a
// program that is not serving. The program's output is read only when the assertion fails.
#define REQUIRE_SERVING(program)                                                               \
  ASSERT_TRUE((program).wait_for_port(kPort)) << "the program ended before serving; stdout:\n" \
                                              << (program).out() << "stderr:\n"                \
                                              << (program).err()

TEST_F(Program, AnswersFromOutside) {
  ProgramLauncher program;
  REQUIRE_SERVING(program);
  struct Case {
    std::string request;
    int status;
    std::string body;
  };
  const std::string json = "Content-Type: application/json\r\n";
  // The rows pin the order of the checks as well as the replies. "%69" is an encoded "i", so the
  // 404 shows that paths are matched undecoded, and "/printer" shows that a route matches whole
  // path segments, not a prefix of the text. The body "{}" is two characters long and its missing
  // field is noticed at the closing brace, hence column 2. The request with a foreign Host has no
  // Origin, so its 403 rests on the Host alone.
  const std::vector<Case> cases = {
      {make_request("GET", "/", kPort), 200, "server is running!"},
      {make_request("DELETE", "/", kPort), 200, "server is running!"},
      {make_request("GET", "/version?x=1", kPort), 200,
       R"({"version":"1.0.1","product_name":"Tavolerina Admin T"})"},
      {make_request("GET", "/print", kPort), 405, "HTTP method not allowed"},
      {make_request("GET", "/vers%69on", kPort), 404, ""},
      {make_request("POST", "/printer", kPort, json, "{}"), 404, ""},
      {make_request("POST", "/print", kPort, "Content-Type: text/plain\r\n", "{}"), 415,
       "The request's content-type is not supported"},
      {make_request("POST", "/print", kPort, json, "{}"), 400,
       "Request body deserialize error: missing field `ticket_data` at line 1 column 2"},
      {make_request("POST", "/print", kPort, json + "Origin: https://evil.example\r\n", "{}"), 403,
       "CORS request forbidden: origin not allowed"},
      {"GET /version HTTP/1.1\r\nHost: rebind.example:5173\r\n\r\n", 403,
       "Forbidden: host not allowed"},
      {make_request("POST", "/api/sync/full/x", kPort, json, "{}"), 404, ""},
  };
  for (const Case& c : cases) {
    // Adds the raw request to any failure below; the EXPECT checks do not stop the loop, so one
    // run reports every row that differs.
    SCOPED_TRACE(c.request);
    HttpReply r = http_exchange(kPort, c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST_F(Program, PrintsAndOpensTheDrawerOnANetworkPrinter) {
  ProgramLauncher program;
  REQUIRE_SERVING(program);
  FakePrinter printer(0, 9100);
  // The body names the fake printer's address but no port, so the connection goes to the port the
  // program picks by itself. No Content-Type is passed either, and the body is still read as JSON.
  HttpReply print = http_exchange(
      kPort,
      make_request(
          "POST", "/print", kPort, "Origin: tavolerina://localhost\r\n",
          R"({"ticket_data":[{"type":"text","text":"Hola"}],"connection_type":"network","ip_address":")" +
              printer.host() + R"("})"));
  EXPECT_EQ(print.status, 200);
  EXPECT_EQ(print.header("Access-Control-Allow-Origin"), "tavolerina://localhost");
  auto ticket = printer.next_ticket();
  // Fatal on purpose: the next line dereferences the optional, which is undefined when no ticket
  // arrived.
  ASSERT_TRUE(ticket.has_value());
  // Looks for the text anywhere in the ticket, leaving the bytes around it open.
  EXPECT_NE(ticket->find("Hola"), std::string::npos);
  HttpReply drawer = http_exchange(
      kPort,
      make_request("POST", "/open-drawer", kPort, "",
                   R"({"connection_type":"network","ip_address":")" + printer.host() + R"("})"));
  EXPECT_EQ(drawer.body, R"({"status":"Drawer opened successfully"})");
}

TEST_F(Program, PrintsPicturesFetchedFromALoopbackServer) {
  ProgramLauncher program;
  REQUIRE_SERVING(program);
  FakePrinter printer(0, 9100);
  PictureServer pictures;
  // Four bytes make one pixel, red, green, blue and alpha: the eight here are one opaque black
  // pixel followed by one opaque white one.
  pictures.serve("/logo.png", 200, png_file(2, 1, {0, 0, 0, 255, 255, 255, 255, 255}));
  pictures.serve("/page", 404, "<html>missing</html>");
  // Starts with the bracket that closes ticket_data, so each request below supplies only its
  // elements and then appends this.
  const std::string tail =
      R"(],"connection_type":"network","ip_address":")" + printer.host() + R"("})";
  // One ticket carries both sources of a picture, one fetched from the local server by its URL and
  // one held inline as base64, so a failure of either would fail the whole print.
  HttpReply ok = http_exchange(
      kPort, make_request("POST", "/print", kPort, "",
                          R"({"ticket_data":[{"type":"image","url":")" + pictures.url("/logo.png") +
                              R"("},{"type":"image","base64_data":")" +
                              base64(png_file(1, 1, {9, 9, 9, 255})) + R"("})" + tail));
  EXPECT_EQ(ok.body, R"({"status":"Printed successfully"})");
  EXPECT_TRUE(printer.next_ticket().has_value());
  // The address answers, but with a 404 and an HTML page. The print must report a failure instead
  // of leaving the picture out and claiming success.
  HttpReply bad = http_exchange(kPort, make_request("POST", "/print", kPort, "",
                                                    R"({"ticket_data":[{"type":"image","url":")" +
                                                        pictures.url("/page") + R"("})" + tail));
  EXPECT_EQ(bad.status, 500);
  EXPECT_EQ(bad.body, R"({"status":"Failed to print: Failed to load image"})");
  // The value has a comma like a data URL but lacks the leading "data:". The message takes what
  // stands before the comma as the MIME type, which is why it shows "image/png;base64" and not
  // "image/png".
  HttpReply inline_bad = http_exchange(
      kPort,
      make_request(
          "POST", "/print", kPort, "",
          R"({"ticket_data":[{"type":"image","base64_data":"image/png;base64,AAAA"})" + tail));
  EXPECT_EQ(
      inline_bad.body,
      R"({"status":"Failed to print: Data URL does not contain an image. MIME type: image/png;base64"})");
}

TEST_F(Program, SyncRoutesEndToEnd) {
  ProgramLauncher program;
  REQUIRE_SERVING(program);
  const std::string json = "Content-Type: application/json\r\n";
  HttpReply pushed = http_exchange(
      kPort, make_request("POST", "/api/sync/full", kPort, json,
                          R"({"establishment":{"id":"e","name":"Bar","cif":"B1","address":null},)"
                          R"("zones":[],"tables":[],"menus":[],"printers":[]})"));
  EXPECT_EQ(pushed.status, 200) << pushed.body;
  HttpReply pending = http_exchange(kPort, make_request("GET", "/api/pending-sync", kPort));
  EXPECT_EQ(pending.status, 200);
  // rfind with position 0 can match only at the very start, so it works as a starts-with test. The
  // rest of the reply is left open and is printed on failure.
  EXPECT_EQ(pending.body.rfind(R"({"hasPendingData":false)", 0), 0u) << pending.body;
  // No register was ever queued under "nope": confirming an id that the queue does not hold still
  // answers 200.
  HttpReply confirmed =
      http_exchange(kPort, make_request("POST", "/api/confirm-sync", kPort, json,
                                        R"({"tableIds":[],"registerIds":["nope"]})"));
  EXPECT_EQ(confirmed.status, 200) << confirmed.body;
}

// The till keys its open orders by the table's local id, so pushing the catalogue again must
// leave every zone and table where it was, a renamed table included.
TEST_F(Program, PushedAgainTheZonesAndTablesKeepTheirLocalIds) {
  ProgramLauncher program;
  REQUIRE_SERVING(program);
  // Builds the same catalogue each time except for the name of table t1: zones z1 and z2, tables
  // t1 and t2 in z1, t3 in z2. The name is pasted into the JSON unescaped, so it must hold no
  // quotes or backslashes.
  auto body = [](const std::string& first_table) {
    return R"({"establishment":{"id":"e","name":"Bar","cif":"B1"},)"
           R"("zones":[["z1","Sala",false,1],["z2","Terraza",false,2]],)"
           R"("tables":[["t1",")" +
           first_table +
           R"(","z1",null,4,0,false,false],["t2","Mesa 2","z1",null,4,0,false,false],)"
           R"(["t3","Mesa 3","z2",null,2,0,false,false]],"menus":[],"printers":[]})";
  };
  // The zones and tables as the till's command answers them: name and local id.
  auto layout = [&] {
    // Opens the database file of the running program through a connection of its own on each call,
    // so it sees what the push has committed and not what the program holds in memory.
    auto conn = db::open_database_file(program.data_dir() / "tavolerina-tpv" / "tavolerina.db");
    EXPECT_TRUE(conn.ok());
    // The ASSERT macros return nothing and cannot be used in a lambda that returns a value, so a
    // failure is recorded by EXPECT and an empty list is returned. The size check on the first
    // layout keeps such a list from passing as a match.
    if (!conn.ok()) return std::vector<std::string>{};
    auto zones = commands::get_zones_with_tables(db::DbHandle(conn.take()));
    EXPECT_TRUE(zones.ok());
    std::vector<std::string> seen;
    // A failed query has no value to dereference; the empty array in its place lets the function
    // finish after the failure is recorded.
    for (const auto& z : nlohmann::json::parse(zones.ok() ? *zones : "[]")) {
      seen.push_back(z["externalId"].get<std::string>() + "=" + std::to_string(z["id"].get<int>()));
      for (const auto& t : z["tables"]) {
        // The zone's local id is part of the entry, so a table that kept its id but moved to
        // another zone also shows. A table t1 with id 7 in the zone with id 3 gives "t1=7@3".
        // Names are left out, because a rename must not count as a change.
        seen.push_back(t["externalId"].get<std::string>() + "=" +
                       std::to_string(t["id"].get<int>()) + "@" +
                       std::to_string(t["zoneId"].get<int>()));
      }
    }
    return seen;
  };
  const std::string json = "Content-Type: application/json\r\n";
  auto push = [&](const std::string& b) {
    return http_exchange(kPort, make_request("POST", "/api/sync/full", kPort, json, b));
  };
  ASSERT_EQ(push(body("Mesa 1")).status, 200);
  const std::vector<std::string> first = layout();
  // Two zones and three tables. Without this check two empty lists would compare equal below and
  // the test would pass with nothing stored.
  ASSERT_EQ(first.size(), 5u);
  HttpReply again = push(body("Mesa 1"));
  ASSERT_EQ(again.status, 200) << again.body;
  // With an identical catalogue the order of the list must stay the same too, so the lists are
  // compared unsorted.
  EXPECT_EQ(layout(), first);
  ASSERT_EQ(push(body("Ventana")).status, 200);
  std::vector<std::string> renamed = layout();
  // After a rename the order of the tables is left open. Sorting both sides compares only which
  // local id and which zone belong to each external id.
  std::sort(renamed.begin(), renamed.end());
  std::vector<std::string> expected = first;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(renamed, expected);
}

// Failures of the sync routes reach the client as failures with their reason: a sync client
// must never take a locked queue for an empty one, a failed confirmation for a done one, or a
// push it merged wrongly for a stored one.
TEST_F(Program, SyncRoutesAnswerTheirFailures) {
  ProgramLauncher program;
  REQUIRE_SERVING(program);
  const std::string json = "Content-Type: application/json\r\n";
  // Takes the table rows as JSON text, so that a push can name the same table twice. The two zones
  // stay fixed, giving a repeated table somewhere else to land.
  auto push = [&](const std::string& tables) {
    return http_exchange(kPort,
                         make_request("POST", "/api/sync/full", kPort, json,
                                      R"({"establishment":{"id":"e","name":"Bar","cif":"B1"},)"
                                      R"("zones":[["z1","Sala",false,1],["z2","Terraza",false,2]],)"
                                      R"("tables":[)" +
                                          tables + R"(],"menus":[],"printers":[]})"));
  };
  const std::string t1 = R"(["t1","Mesa 1","z1",null,null,0,false,false])";
  ASSERT_EQ(push(t1).status, 200);
  // Opened after the first push has answered 200, when the program has already created the file
  // and its tables. It serves both to inspect the data and to hold locks against the program.
  OtherConnection other(program.data_dir() / "tavolerina-tpv" / "tavolerina.db");
  // Puts one unsynced register straight into the queue, since no request in this test creates one.
  // The confirmation below names it by this local_id.
  other.exec(
      "INSERT INTO pending_registers (local_id, register_data, orders_data, created_at, synced) "
      "VALUES ('register_1_t1_1', '{\"ordersHash\":\"h\"}', '[]', 1, 0)");
  const std::string zone_of_t1 =
      "SELECT z.external_id FROM tables t JOIN zones z ON z.id = t.zone_id "
      "WHERE t.external_id = 't1'";

  // The second t1 differs in name and zone. Had the rows been merged with the last one winning, t1
  // would end up in z2; the two queries below check that it is still in z1 and still the only
  // table.
  HttpReply twice = push(t1 + "," + R"(["t1","Mesa 1 bis","z2",null,null,0,false,false])");
  EXPECT_EQ(twice.status, 400);
  EXPECT_EQ(twice.body, "Error: id duplicado en tables: 't1'");
  EXPECT_EQ(other.scalar(zone_of_t1), "z1");
  EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM tables"), "1");

  // Another process writing: the write-ahead log lets the export read the queue meanwhile.
  other.exec("BEGIN EXCLUSIVE");
  other.exec("UPDATE pending_registers SET created_at = 2");
  // Sent while the other connection has an uncommitted change. The export must answer from the
  // last committed state, in which the register is still pending.
  HttpReply read = http_exchange(kPort, make_request("GET", "/api/pending-sync", kPort));
  other.exec("ROLLBACK");
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.body.rfind(R"({"hasPendingData":true)", 0), 0u) << read.body;

  const std::string confirm = R"({"tableIds":[],"registerIds":["register_1_t1_1"]})";
  // Takes SQLite's write lock without changing anything. The confirmation has to delete a row, so
  // it cannot go ahead until the rollback, and its reply comes back while the lock is still held.
  other.exec("BEGIN IMMEDIATE");
  HttpReply unconfirmed =
      http_exchange(kPort, make_request("POST", "/api/confirm-sync", kPort, json, confirm));
  other.exec("ROLLBACK");
  EXPECT_EQ(unconfirmed.status, 500);
  EXPECT_EQ(unconfirmed.body,
            "Error al eliminar register register_1_t1_1 sincronizado: database is locked");
  // The register must survive the failed confirmation, or its data would be lost before the client
  // had been told it was accepted.
  EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM pending_registers"), "1");

  HttpReply pending = http_exchange(kPort, make_request("GET", "/api/pending-sync", kPort));
  EXPECT_EQ(pending.body.rfind(R"({"hasPendingData":true)", 0), 0u) << pending.body;
  // The same confirmation, repeated unchanged once the lock is gone, succeeds and empties the
  // queue: a failed attempt leaves nothing behind that would block a retry.
  EXPECT_EQ(
      http_exchange(kPort, make_request("POST", "/api/confirm-sync", kPort, json, confirm)).status,
      200);
  EXPECT_EQ(other.scalar("SELECT COUNT(*) FROM pending_registers"), "0");
}

TEST_F(Program, PortTakenPrintsTheRoutesThenTheBindError) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;  // earlier tests leave connections of this port in TIME_WAIT
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kPort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Binding alone is not enough: Linux lets two sockets that both set SO_REUSEADDR bind the same
  // address as long as neither listens. Listening is what makes the port firmly taken.
  ASSERT_EQ(::listen(fd, 4), 0);
  {
    // Lives in an inner block so that it is destroyed before the listener is closed; the port
    // therefore stays taken for as long as the program runs.
    ProgramLauncher program;
    // Standard output and error reach this test through two pipes read by two threads: the
    // error line can be here before the route lines printed ahead of it, so both are waited for.
    // Each wait also ends once the program has ended and its pipes are drained.
    program.wait_for_out("  - POST /api/confirm-sync\n", std::chrono::seconds(20));
    program.wait_for_err("error binding to", std::chrono::seconds(20));
    // Collected once, after both waits, so that each check can print both streams when it fails.
    const std::string shown =
        "\nstandard output:\n" + program.out() + "\nstandard error:\n" + program.err();
    // Matches the banner and the first route as one piece, which proves that nothing is printed
    // between them. The routes appear although the bind fails afterwards.
    EXPECT_NE(program.out().find("🌐 Servidor API local iniciado en http://127.0.0.1:5173\n"
                                 "  - POST /print\n"),
              std::string::npos)
        << shown;
    EXPECT_NE(program.out().find("  - POST /api/confirm-sync\n"), std::string::npos) << shown;
    // Stops after the colon and the space, leaving the system's own wording of the reason open.
    EXPECT_NE(program.err().find("error binding to 127.0.0.1:5173: "), std::string::npos) << shown;
  }
  ::close(fd);
}

}  // namespace
}  // namespace tav::test
