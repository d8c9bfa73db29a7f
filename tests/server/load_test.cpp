// Load on loopback: 64 keep-alive clients mixing the version, print and bill-export routes for
// 30 seconds against the program's own services; no request fails and memory stays flat.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "db/database.h"
#include "db/migrations.h"
#include "platform/console.h"
#include "server_fixture.h"
#include "support/fake_printer.h"
#include "support/sanitizer.h"
#include "support/temp_dir.h"

namespace tav::server {
namespace {

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

TEST(Load, SixtyFourKeepAliveClientsForThirtySeconds) {
  test::TempDir dir;
  auto conn = db::open_database_file(dir.path() / "tavolerina.db");
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(db::run_migrations(*conn).ok());
  db::DbHandle db(conn.take());
  auto runtime = platform::Runtime::create(4).take();
  test::FakePrinter printer(0, 9100);
  uint16_t port = 0;
  {
    test::ConsoleCapture quiet;
    auto p = start_local_api_server(*runtime, real_services(*runtime, db), 0);
    ASSERT_TRUE(p.ok());
    port = *p;
  }
  // The bill export prints lines per request; kept, they would read as growth.
  struct Discard : console::Sink {
    void write(int, std::string_view) override {}
  } discard;
  console::set_sink(&discard);
  const std::string print_body =
      R"({"ticket_data":[{"type":"heading1","text":"Mesa 4"},{"type":"text","text":"2 x Caña"}],)"
      R"("connection_type":"network","ip_address":")" +
      printer.host() + R"("})";
  const std::vector<std::string> requests = {
      test::make_request("GET", "/version", port),
      test::make_request("POST", "/print", port, "Content-Type: application/json\r\n", print_body),
      test::make_request("GET", "/api/pending-sync", port),
  };
  std::atomic<long> done{0};
  std::atomic<long> failed{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < 64; ++c) {
    clients.emplace_back([&, c] {
      test::RawConnection conn(port);
      for (long i = c; !stop; ++i) {
        const size_t kind = static_cast<size_t>(i % 3);
        conn.send(requests[kind]);
        const test::HttpReply r = conn.read_reply(false, std::chrono::seconds(20));
        if (r.status != 200) {
          ++failed;
          return;
        }
        ++done;
      }
    });
  }
  // Tickets the fake printer keeps would read as growth too.
  std::thread drain([&] {
    while (!stop) printer.next_ticket(std::chrono::milliseconds(100));
  });
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const long rss_warm = resident_kib();
  std::this_thread::sleep_for(std::chrono::seconds(20));
  stop = true;
  for (auto& t : clients) t.join();
  drain.join();
  const long rss_end = resident_kib();
  console::set_sink(nullptr);
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(done.load(), 3000);
  // Flat: no growth with the number of requests beyond allocator noise. AddressSanitizer
  // keeps freed memory in quarantine, so there the figure says nothing about leaks (its own
  // leak check at exit does).
  if (!test::kAddressSanitizer) {
    EXPECT_LT(rss_end - rss_warm, 8 * 1024) << "warm " << rss_warm << " KiB, end " << rss_end;
  }
  std::cout << done.load() << " requests, RSS " << rss_warm << " -> " << rss_end << " KiB\n";
}

}  // namespace
}  // namespace tav::server
