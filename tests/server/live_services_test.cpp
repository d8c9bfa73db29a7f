// The server with the program's own services: sync routes on a real database file, and the
// print and drawer routes through the real jobs to a fake printer on port 9100.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

#include "commands/data_commands.h"
#include "commands/order_commands.h"
#include "db/database.h"
#include "db/migrations.h"
#include "json/record.h"
#include "pictures/decode_budget.h"
#include "pictures/ticket_image_preparation.h"
#include "printing/ticket_renderer.h"
#include "server_fixture.h"
#include "support/eventually.h"
#include "support/fake_printer.h"
#include "support/http_server.h"
#include "support/picture_server.h"
#include "support/temp_dir.h"
#include "support/test_pictures.h"

namespace tav::server {
namespace {

class LiveServicesTest : public test::ServerFixture {
 protected:
  void SetUp() override {
    // Pictures come from a loopback server, never through a proxy.
    ::setenv("no_proxy", "127.0.0.1", 1);
    ::setenv("NO_PROXY", "127.0.0.1", 1);
    auto conn = db::open_database_file(dir_.path() / "tavolerina.db");
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(db::run_migrations(*conn).ok());
    db_.emplace(conn.take());
    runtime_ = platform::Runtime::create(4).take();
    services_ = real_services(*runtime_, *db_);
    test::ConsoleCapture capture;
    auto port = start_local_api_server(*runtime_, services_, 0);
    ASSERT_TRUE(port.ok());
    port_ = *port;
  }

  // Network print jobs that wait, once started, until the test lets them go on.
  struct HeldJobs {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
  };

  // A server of the program's services whose print bodies and pictures draw on `budget`; the
  // share that each preparation starts with goes to `held_at_start`; with `held`, its network
  // print jobs wait for it before they print.
  uint16_t serve_within(pictures::DecodeBudget& budget, std::atomic<size_t>* held_at_start,
                        HeldJobs* held_jobs = nullptr) {
    auto services = std::make_shared<Services>(*services_);
    services->picture_budget = &budget;
    services->prepare_ticket_images = [held_at_start](
                                          const std::vector<printing::TicketElement>& ticket,
                                          pictures::DecodeBudget::Share& share) {
      if (held_at_start != nullptr) *held_at_start = share.bytes();
      return pictures::prepare_ticket_images(ticket, share);
    };
    if (held_jobs != nullptr) {
      services->print_network_job = [held_jobs, print = services->print_network_job](
                                        const std::string& host, uint16_t port,
                                        std::optional<std::chrono::milliseconds> timeout,
                                        std::vector<printing::TicketElement> elements,
                                        printing::TicketImages images, size_t width) {
        ++held_jobs->started;
        held_jobs->released.wait();
        return print(host, port, timeout, std::move(elements), std::move(images), width);
      };
    }
    test::ConsoleCapture capture;
    auto port = start_local_api_server(*runtime_, services, 0);
    EXPECT_TRUE(port.ok());
    return port.ok() ? *port : 0;
  }

  test::TempDir dir_;
  std::optional<db::DbHandle> db_;
  std::shared_ptr<const Services> services_;
};

// The body of a print of one inline picture of `side` squared pixels to `printer`, with the
// size of the picture's base64 text.
std::pair<std::string, size_t> inline_picture_body(uint32_t side, const std::string& printer) {
  const std::string data = "data:image/bmp;base64," + test::base64(test::striped_bmp_file(side));
  return {R"({"ticket_data":[{"type":"image","base64_data":")" + data +
              R"("}],"connection_type":"network","ip_address":")" + printer + R"("})",
          data.size()};
}

// The same as a whole request with its Content-Length.
std::pair<std::string, size_t> inline_picture_print(uint16_t port, uint32_t side,
                                                    const std::string& printer) {
  auto [body, text_bytes] = inline_picture_body(side, printer);
  return {test::make_request("POST", "/print", port, "Content-Type: application/json\r\n",
                             std::move(body)),
          text_bytes};
}

// The same with its body in chunks of 64 KiB, its length untold.
std::string chunked_inline_picture_print(uint16_t port, uint32_t side, const std::string& printer) {
  const std::string body = inline_picture_body(side, printer).first;
  std::string request = test::make_request(
      "POST", "/print", port, "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n");
  char size[32];
  for (size_t at = 0; at < body.size(); at += 65536) {
    const size_t n = std::min<size_t>(65536, body.size() - at);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    request += size + body.substr(at, n) + "\r\n";
  }
  return request + "0\r\n\r\n";
}

const std::string kCatalogue = R"({
  "establishment": {"id": "est-1", "name": "Bar Sol", "cif": "B123", "address": null},
  "zones": [{"id": "z1", "name": "Terraza", "disabled": false, "sortOrder": 1}],
  "tables": [{"id": "t1", "name": "Mesa 1", "zoneId": "z1", "openAt": null, "pax": null,
              "paxOnTable": 0, "billDemanded": false, "disabled": false}],
  "menus": [],
  "printers": []
})";

TEST_F(LiveServicesTest, SyncRoundTrip) {
  test::ConsoleCapture capture;  // the handlers print their progress
  test::HttpReply pushed = post("/api/sync/full", kCatalogue);
  ASSERT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(pushed.header("Content-Type"), "application/json");
  EXPECT_EQ(pushed.body.rfind(R"({"success":true,"timestamp":)", 0), 0u) << pushed.body;

  auto zones = commands::get_zones_with_tables(*db_);
  ASSERT_TRUE(zones.ok()) << zones.error().message();
  EXPECT_NE(zones->find("\"Mesa 1\""), std::string::npos) << *zones;
  EXPECT_NE(zones->find("\"Terraza\""), std::string::npos) << *zones;

  commands::SaveOrderArgs bill;
  bill.table_id = "t1";
  bill.table_name = "Mesa 1";
  bill.cart_items = "[]";
  bill.payment_history_json = R"([{"type":"cash","amount":3.5}])";
  bill.subtotal = 3.18;
  bill.iva = 0.32;
  bill.total = 3.5;
  auto saved = commands::save_order_and_payment(*db_, bill);
  ASSERT_TRUE(saved.ok()) << saved.error().message();
  auto saved_value = json::parse(*saved);
  ASSERT_TRUE(saved_value.ok());
  const std::string local_id = (*saved_value)["localId"].get<std::string>();
  test::HttpReply pending = send("GET", "/api/pending-sync");
  ASSERT_EQ(pending.status, 200);
  EXPECT_EQ(pending.body.rfind(R"({"hasPendingData":true)", 0), 0u) << pending.body;
  EXPECT_NE(pending.body.find(local_id), std::string::npos);

  test::HttpReply confirmed =
      post("/api/confirm-sync", R"({"tableIds":[],"registerIds":[")" + local_id + R"("]})");
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  test::HttpReply after = send("GET", "/api/pending-sync");
  EXPECT_EQ(after.body.rfind(R"({"hasPendingData":false)", 0), 0u) << after.body;
}

TEST_F(LiveServicesTest, SyncBodiesThatDoNotReadAndHandlersThatFail) {
  test::ConsoleCapture capture;
  test::HttpReply bad = post("/api/sync/full", R"({"zones":[]})");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body.rfind("Request body deserialize error: missing field `establishment`", 0), 0u)
      << bad.body;
  test::HttpReply confirm = post("/api/confirm-sync", "[]");
  EXPECT_EQ(confirm.status, 400);
  // A printer push with no establishment stored gives up: 404 with an empty body.
  test::HttpReply printers =
      post("/api/sync/printers", R"({"printers":[{"id":"p1","name":"Barra","ip":"127.0.0.1",)"
                                 R"("vendorId":null,"productId":null,"printerType":"network",)"
                                 R"("disabled":false,"workSpaces":[]}]})");
  EXPECT_EQ(printers.status, 404);
  EXPECT_EQ(printers.body, "");
  EXPECT_FALSE(printers.header("Content-Type"));
}

TEST_F(LiveServicesTest, PrintReachesThePrinterAsTheRendererWritesIt) {
  test::FakePrinter printer(0, 9100);
  const std::string picture =
      test::base64(test::png_file(2, 1, {255, 255, 255, 255, 0, 0, 0, 255}));
  const std::string elements =
      R"([{"type":"heading1","text":"Mesa 1"},{"type":"text","text":"Caña"},)"
      R"({"type":"image","base64_data":"data:image/png;base64,)" +
      picture + R"("},{"type":"newLine"}])";
  test::HttpReply r = post("/print", R"({"ticket_data":)" + elements +
                                         R"(,"connection_type":"network","ip_address":")" +
                                         printer.host() + R"(","max_length":42})");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body, R"({"status":"Printed successfully"})");
  auto received = printer.next_ticket();
  ASSERT_TRUE(received.has_value());

  auto list = printing::read_ticket(elements);
  ASSERT_TRUE(list.ok());
  auto images = pictures::prepare_ticket_images(*list);
  ASSERT_TRUE(images.ok());
  auto expected = printing::render_ticket(*list, *images, 42);
  ASSERT_TRUE(expected.ok());
  EXPECT_EQ(*received, expected->bytes()) << test::first_difference(expected->bytes(), *received);
}

TEST_F(LiveServicesTest, DrawerKickAndUnreachablePrinters) {
  test::FakePrinter printer(0, 9100);
  test::HttpReply r = post(
      "/open-drawer", R"({"connection_type":"network","ip_address":")" + printer.host() + R"("})");
  EXPECT_EQ(r.body, R"({"status":"Drawer opened successfully"})");
  auto kick = printer.next_ticket();
  ASSERT_TRUE(kick.has_value());
  EXPECT_EQ(*kick, test::hex_bytes("1B 70 00 19 FA"));

  // 127.0.0.1:9100 has no listener in the test environment: the connection is refused.
  test::HttpReply refused =
      post("/print", R"({"ticket_data":[],"connection_type":"network","ip_address":"127.0.0.1"})");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, R"({"status":"Failed to print: Failed to open network driver"})");
  test::HttpReply drawer =
      post("/open-drawer", R"({"connection_type":"network","ip_address":"127.0.0.1"})");
  EXPECT_EQ(drawer.status, 200);
  EXPECT_EQ(drawer.body, R"({"status":"Failed to open drawer: Failed to open network driver"})");
}

// A kitchen printer that resets every connection it accepts (rebooting): none of 40 kitchen
// tickets of a table's 30 lines is answered as printed, however late the printer gets round to
// the reset (its system takes less than such a ticket unread).
TEST_F(LiveServicesTest, APrinterThatResetsTheConnectionIsNeverAnsweredAsPrinted) {
  test::FakePrinter printer(0, 9100);
  printer.reset_connections();
  std::string orders;
  for (int i = 0; i < 30; ++i) {
    orders += std::string(i == 0 ? "" : ",") +
              R"({"text":"Croquetas","quantity":2,"price":1.5,"total":3.0,)"
              R"("description":["sin sal","al punto"]})";
  }
  const std::string body = R"({"ticket_data":[{"type":"heading1","text":"Mesa 4"},)"
                           R"({"type":"listOrders","orders":[)" +
                           orders + R"(]}],"connection_type":"network","ip_address":")" +
                           printer.host() + R"("})";
  std::map<std::string, int> replies;
  test::RawConnection till(port_);
  for (int i = 0; i < 40; ++i) {
    till.send(test::make_request("POST", "/print", port_, "", body));
    test::HttpReply r = till.read_reply();
    ++replies[std::to_string(r.status) + " " + r.body];
  }
  const std::map<std::string, int> expected = {
      {R"(500 {"status":"Failed to print: IO error: Connection reset by peer"})", 40}};
  EXPECT_EQ(replies, expected);
  EXPECT_EQ(printer.resets(), 40);
}

TEST_F(LiveServicesTest, TwoConcurrentPrintsOpenTwoConnections) {
  test::FakePrinter printer(0, 9100);
  const std::string body =
      R"({"ticket_data":[{"type":"text","text":"x"}],"connection_type":"network","ip_address":")" +
      printer.host() + R"("})";
  test::RawConnection a(port_);
  test::RawConnection b(port_);
  a.send(test::make_request("POST", "/print", port_, "", body));
  b.send(test::make_request("POST", "/print", port_, "", body));
  EXPECT_EQ(a.read_reply().status, 200);
  EXPECT_EQ(b.read_reply().status, 200);
  // The jobs connect before the fake printer gets round to accepting: wait for both tickets.
  EXPECT_TRUE(printer.next_ticket().has_value());
  EXPECT_TRUE(printer.next_ticket().has_value());
  EXPECT_EQ(printer.connections(), 2);
}

// Four pictures of a quarter of the picture budget each (as four of 256 MiB are of the
// program's 1 GiB), printed at once from a loopback server: each download reserves its
// announced size before its body and no picture waits for memory while it holds some, so all
// four print within seconds. Grown share by share, the four downloads held the whole budget
// between them and each waited for more until the download time limit.
TEST_F(LiveServicesTest, FourLargePicturesAtOnceAllPrintWithinSeconds) {
  pictures::DecodeBudget budget(64 << 20);
  const uint16_t port = serve_within(budget, nullptr);
  constexpr uint32_t kSide = 2400;  // a 16.5 MiB file
  test::PictureServer server("127.0.0.1", 0, test::HttpServer::Connections::AtOnce);
  server.serve("/large.bmp", 200, test::striped_bmp_file(kSide));
  server.pace(64 << 10, std::chrono::milliseconds(5));  // side by side, as over a network
  test::FakePrinter printer(0, 9100);
  const std::string request = test::make_request(
      "POST", "/print", port, "Content-Type: application/json\r\n",
      R"({"ticket_data":[{"type":"image","url":")" + server.url("/large.bmp") +
          R"("}],"connection_type":"network","ip_address":")" + printer.host() + R"("})");

  const auto start = std::chrono::steady_clock::now();
  std::vector<test::HttpReply> replies(4);
  std::vector<std::thread> clients;
  for (test::HttpReply& reply : replies) {
    clients.emplace_back([&] {
      test::RawConnection c(port);
      c.send(request);
      reply = c.read_reply(false, std::chrono::seconds(60));
    });
  }
  for (auto& t : clients) t.join();
  const auto took = std::chrono::steady_clock::now() - start;
  for (const test::HttpReply& r : replies) {
    EXPECT_EQ(r.body, R"({"status":"Printed successfully"})");
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(printer.next_ticket().has_value());
  // Well below the download time limit of 30 s at which they gave up.
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_EQ(budget.in_flight(), 0u);
  std::cout << "four prints of large pictures at once answered in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

// The text of an inline picture counts in the picture budget from its first megabyte on the
// wire to the end of its print job: as the body arrives, while its pictures are prepared (the
// base64 text beside the bytes and the raster it decodes to), while its job runs, and not a
// byte after.
TEST_F(LiveServicesTest, AnInlinePictureCountsInThePictureBudgetFromItsBodyToItsJobsEnd) {
  pictures::DecodeBudget budget(256 << 20);
  std::atomic<size_t> held_at_start{0};
  HeldJobs jobs;
  const uint16_t port = serve_within(budget, &held_at_start, &jobs);
  test::FakePrinter printer(0, 9100);
  const auto [request, text_bytes] = inline_picture_print(port, 1600, printer.host());
  const size_t body_bytes = request.size() - request.find("\r\n\r\n") - 4;
  test::RawConnection c(port);
  c.send(request.substr(0, request.size() - body_bytes / 2));
  EXPECT_TRUE(
      test::within(std::chrono::seconds(5), [&] { return budget.in_flight() >= 2 * body_bytes; }))
      << "half of a body of " << body_bytes << " bytes in, the budget counts " << budget.in_flight()
      << ", not the body and its decoded copy";
  c.send(request.substr(request.size() - body_bytes / 2));
  EXPECT_TRUE(test::within(std::chrono::seconds(30), [&] { return jobs.started == 1; }));
  EXPECT_GE(held_at_start.load(), text_bytes) << "the pictures were prepared without their text";
  // The job holds the ticket's elements, the pictures' text among them, until it ends.
  EXPECT_GE(budget.in_flight(), text_bytes) << "the share was given back while its job runs";
  EXPECT_EQ(c.read_available(std::chrono::milliseconds(100)), "");
  jobs.release.set_value();
  const test::HttpReply reply = c.read_reply(false, std::chrono::seconds(30));
  EXPECT_EQ(reply.body, R"({"status":"Printed successfully"})");
  EXPECT_EQ(budget.in_flight(), 0u);
  EXPECT_TRUE(printer.next_ticket().has_value());
}

// With no room in the budget, a large print body stops being read until room comes, then
// prints; a ticket of a few kilobytes never waits for the budget.
TEST_F(LiveServicesTest, ALargePrintBodyWaitsForRoomWhileSmallTicketsPrintAtOnce) {
  pictures::DecodeBudget budget(32 << 20);
  constexpr size_t kNotYet = ~size_t{0};
  std::atomic<size_t> held_at_start{kNotYet};
  const uint16_t port = serve_within(budget, &held_at_start);
  test::FakePrinter printer(0, 9100);
  pictures::DecodeBudget::Share hog = budget.share();
  ASSERT_TRUE(hog.grow_now(31 << 20));
  const auto [request, text_bytes] = inline_picture_print(port, 1200, printer.host());
  test::RawConnection large(port);
  std::thread sender([&large, &request = request] { large.send(request); });
  EXPECT_TRUE(test::within(std::chrono::seconds(5), [&] { return budget.waiting() == 1; }))
      << "the large body did not wait for the budget";
  EXPECT_EQ(large.read_available(std::chrono::milliseconds(300)), "");
  EXPECT_EQ(held_at_start.load(), kNotYet) << "the body was read whole without room for it";
  const test::HttpReply small =
      post("/print", R"({"ticket_data":[{"type":"text","text":"Mesa 1"}],"connection_type":)"
                     R"("network","ip_address":")" +
                         printer.host() + R"("})");
  EXPECT_EQ(small.body, R"({"status":"Printed successfully"})");
  hog.give_back_to(0);
  const test::HttpReply reply = large.read_reply(false, std::chrono::seconds(30));
  sender.join();
  EXPECT_EQ(reply.body, R"({"status":"Printed successfully"})");
  EXPECT_TRUE(printer.next_ticket().has_value());
  EXPECT_TRUE(printer.next_ticket().has_value());
  EXPECT_EQ(budget.in_flight(), 0u);
}

// A body of untold length grows its share as it comes; one that holds part of the budget
// while it waits for more, beside another holder that waits too, can never be served: it is
// refused at once, with the budget's reason, and what it held lets the other go on.
TEST_F(LiveServicesTest, APrintBodyThatCanNeverHaveRoomIsRefusedAtOnce) {
  pictures::DecodeBudget budget(32 << 20);
  const uint16_t port = serve_within(budget, nullptr);
  test::FakePrinter printer(0, 9100);
  pictures::DecodeBudget::Share other = budget.share();
  ASSERT_TRUE(other.grow_now(20 << 20));
  const std::string request = chunked_inline_picture_print(port, 2000, printer.host());
  test::RawConnection c(port);
  std::thread sender([&] { c.send(request); });
  const bool waits = test::within(std::chrono::seconds(5), [&] { return budget.waiting() == 1; });
  EXPECT_TRUE(waits);
  EXPECT_GT(budget.in_flight(), size_t{20} << 20) << "the body waits without holding any";
  if (!waits) other.give_back_to(0);
  std::thread grower([&] {
    EXPECT_TRUE(other
                    .grow(10 << 20, std::chrono::steady_clock::now() + std::chrono::seconds(20),
                          pictures::DecodeBudget::Waiting::Holding)
                    .ok());
  });
  const auto start = std::chrono::steady_clock::now();
  const test::HttpReply reply = c.read_reply(false, std::chrono::seconds(20));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body,
            R"({"status":"Failed to print: no room in the picture memory budget: all of it is )"
            R"(held by pictures that wait for more"})");
  grower.join();
  sender.join();
  EXPECT_FALSE(printer.next_ticket(std::chrono::milliseconds(200)).has_value());
  other.give_back_to(0);
  EXPECT_EQ(budget.in_flight(), 0u);
}

// The body of a print of one inline picture whose file is small and whose raster is `side`
// squared RGBA pixels.
std::string inline_raster_body(uint32_t side, const std::string& printer) {
  const std::string file =
      test::png_file(side, side, std::vector<uint8_t>(size_t{side} * side * 4));
  return R"({"ticket_data":[{"type":"image","base64_data":"data:image/png;base64,)" +
         test::base64(file) + R"("}],"connection_type":"network","ip_address":")" + printer +
         R"("})";
}

// A picture that holds nothing waits first in line for more than there is beside the one
// holder that waits behind it. Alone that holder is served, and what it gives back lets the
// picture on: both print, and nobody is refused. The holder is each kind that waits for more
// while it holds some: a print body of untold length, and a picture download of untold length.
TEST_F(LiveServicesTest, APictureThatHoldsNothingWaitsForTheOneHolderBehindItAndBothPrint) {
  constexpr size_t kBudget = 32 << 20;
  constexpr size_t kMiB = 1 << 20;
  test::FakePrinter printer(0, 9100);
  // A picture of untold length, sent slowly enough that the test sees its share grow: its
  // download holds 4 MiB while its body passes from 2 to 4 MiB.
  const std::string bmp = test::striped_bmp_file(1400);
  test::HttpServer untold(
      [&bmp](const test::ServedRequest&) {
        return "HTTP/1.1 200 OK\r\nContent-Type: image/bmp\r\nConnection: close\r\n\r\n" + bmp;
      },
      0, "127.0.0.1", test::HttpServer::Connections::AtOnce);
  untold.pace(64 << 10, std::chrono::milliseconds(40));
  struct Holder {
    const char* name;
    // The request and the part of it sent before the picture that holds nothing comes.
    std::function<std::string(uint16_t port)> request;
    size_t first_part;
    // What it holds once that part is in, before it asks for more.
    size_t holds;
  };
  const std::vector<Holder> holders = {
      {"a print body of untold length",
       [&](uint16_t port) { return chunked_inline_picture_print(port, 1600, printer.host()); },
       3 * kMiB, 6 * kMiB},
      {"a picture download of untold length",
       [&](uint16_t port) {
         return test::make_request(
             "POST", "/print", port, "Content-Type: application/json\r\n",
             R"({"ticket_data":[{"type":"image","url":")" + untold.url("/untold.bmp") +
                 R"("}],"connection_type":"network","ip_address":")" + printer.host() + R"("})");
       },
       std::string::npos, 4 * kMiB},
  };
  // Its raster alone passes the budget: it goes only once nothing else holds any.
  const std::string waiting_body = inline_raster_body(2900, printer.host());
  for (const Holder& h : holders) {
    SCOPED_TRACE(h.name);
    pictures::DecodeBudget budget(kBudget);
    const uint16_t port = serve_within(budget, nullptr);
    const std::string request = h.request(port);
    test::RawConnection holder(port);
    holder.send(request.substr(0, h.first_part));
    ASSERT_TRUE(
        test::within(std::chrono::seconds(10), [&] { return budget.in_flight() >= h.holds; }))
        << "it holds " << budget.in_flight();
    // Room for the other picture's bytes, not for its raster.
    pictures::DecodeBudget::Share hog = budget.share();
    ASSERT_TRUE(hog.grow_now(kBudget - budget.in_flight() - kMiB));
    test::RawConnection waiting(port);
    waiting.send(test::make_request("POST", "/print", port, "Content-Type: application/json\r\n",
                                    waiting_body));
    ASSERT_TRUE(test::within(std::chrono::seconds(10), [&] { return budget.waiting() == 1; }));
    std::thread rest([&] {
      if (h.first_part < request.size()) holder.send(request.substr(h.first_part));
    });
    EXPECT_TRUE(test::within(std::chrono::seconds(10), [&] { return budget.waiting() == 2; }))
        << "the holder did not come to wait behind the picture that holds nothing";
    hog.give_back_to(0);
    EXPECT_EQ(waiting.read_reply(false, std::chrono::seconds(30)).body,
              R"({"status":"Printed successfully"})");
    EXPECT_EQ(holder.read_reply(false, std::chrono::seconds(30)).body,
              R"({"status":"Printed successfully"})");
    rest.join();
    EXPECT_TRUE(printer.next_ticket().has_value());
    EXPECT_TRUE(printer.next_ticket().has_value());
    EXPECT_TRUE(test::within(std::chrono::seconds(5), [&] { return budget.in_flight() == 0; }));
  }
}

// Two inline pictures whose texts and decodes do not fit the budget together: the second
// waits for the first, its text outside the budget meanwhile, and both print. Holding the
// texts while they waited, each waited for the other until one was refused.
TEST_F(LiveServicesTest, TwoInlinePicturesThatDoNotFitTogetherBothPrint) {
  pictures::DecodeBudget budget(40 << 20);
  const uint16_t port = serve_within(budget, nullptr);
  test::FakePrinter printer(0, 9100);
  const auto [request, text_bytes] = inline_picture_print(port, 1600, printer.host());
  std::vector<test::HttpReply> replies(2);
  std::vector<std::thread> clients;
  for (test::HttpReply& reply : replies) {
    clients.emplace_back([&, &request = request, port] {
      test::RawConnection c(port);
      c.send(request);
      reply = c.read_reply(false, std::chrono::seconds(60));
    });
  }
  for (auto& t : clients) t.join();
  for (const test::HttpReply& r : replies) {
    EXPECT_EQ(r.body, R"({"status":"Printed successfully"})");
  }
  EXPECT_EQ(budget.in_flight(), 0u);
}

TEST_F(LiveServicesTest, PrinterListAnswersAList) {
  test::HttpReply r = send("GET", "/usb-printers");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.rfind(R"({"printers":[)", 0), 0u) << r.body;
}

}  // namespace
}  // namespace tav::server
