// The latency /print adds over writing the same ESC/POS bytes straight to the printer: the
// median and 99th percentile of each over many text tickets, on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "db/database.h"
#include "http_client.h"
#include "platform/console.h"
#include "printing/ticket_renderer.h"
#include "server/local_api_server_internal.h"
#include "support/fake_printer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Discard : tav::console::Sink {
  void write(int, std::string_view) override {}
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void write_direct(const std::string& host, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(9100);
  ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    size_t off = 0;
    while (off < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  ::close(fd);
}

void report(const char* name, std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  std::cout << name << " median_us " << samples[samples.size() / 2] << " p99_us "
            << samples[samples.size() * 99 / 100] << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tav;
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 2000;
  auto runtime = platform::Runtime::create().take();
  test::FakePrinter printer(0, 9100);
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    while (!stop) printer.next_ticket(std::chrono::milliseconds(50));
  });
  Discard discard;
  console::set_sink(&discard);
  auto conn = db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  db::DbHandle db(conn.take());
  auto port = server::start_local_api_server(*runtime, server::real_services(*runtime, db), 0);
  console::set_sink(nullptr);
  if (!port) return 1;

  const std::string elements =
      R"([{"type":"heading1","text":"Mesa 4","format":["center"]},{"type":"text","text":"2 x Caña 3.00€"},)"
      R"({"type":"text","text":"1 x Bravas 5.50€"},{"type":"newLine"},{"type":"text","text":"Total 8.50€","format":["bold"]}])";
  const std::string body = R"({"ticket_data":)" + elements +
                           R"(,"connection_type":"network","ip_address":")" + printer.host() +
                           R"("})";
  auto list = printing::read_ticket(elements);
  auto rendered = printing::render_ticket(*list, {}, 50);
  const std::string bytes = rendered->bytes();

  std::vector<double> direct;
  std::vector<double> route;
  test::RawConnection client(*port);
  const std::string request =
      test::make_request("POST", "/print", *port, "Content-Type: application/json\r\n", body);
  for (int i = 0; i < rounds + 100; ++i) {
    auto t0 = Clock::now();
    write_direct(printer.host(), bytes);
    auto t1 = Clock::now();
    client.send(request);
    const test::HttpReply r = client.read_reply();
    auto t2 = Clock::now();
    if (r.status != 200) {
      std::cerr << "print failed: " << r.body << "\n";
      return 1;
    }
    if (i >= 100) {  // warm-up rounds left out
      direct.push_back(micros(t1 - t0));
      route.push_back(micros(t2 - t1));
    }
  }
  report("direct_write", direct);
  report("print_route", route);
  std::vector<double> d = direct;
  std::vector<double> p = route;
  std::sort(d.begin(), d.end());
  std::sort(p.begin(), p.end());
  const double added = p[p.size() / 2] - d[d.size() / 2];
  std::cout << "print_added_latency_median_us " << added
            << (added < 1000 ? "  (goal < 1000: met)\n" : "  (goal < 1000: NOT met)\n");
  stop = true;
  drain.join();
  return 0;
}
