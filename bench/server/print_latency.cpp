// /print side by side with a Node print server doing the same work, and with a direct single
// write of the same ESC/POS bytes: a 10-line ticket with a QR code to one fake printer on
// loopback, the median and 99th percentile of one client's round trips, then the throughput
// of 16 keep-alive clients. Goals: our median at most half of Node's, our throughput at least
// twice Node's.
//
//   print_latency [rounds] [node server folder]
//
// The Node server's packages come from bench/server/print_latency.sh, which installs them and
// runs this program; without them the Node figures are left out.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "printing/jobs.h"
#include "printing/ticket_renderer.h"
#include "program_server.h"
#include "support/fake_printer.h"
#include "support/http_client.h"
#include "support/program.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Discard : tav::console::Sink {
  void write(int, std::string_view) override {}
};

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

const std::string kTicket =
    R"([{"type":"heading1","text":"Bar La Plaza","format":["center","bold"]},)"
    R"({"type":"text","text":"C/ Mayor 12, Madrid","format":["center"]},)"
    R"({"type":"text","text":"Mesa 4 - Terraza  16/12/2026 13:45"},)"
    R"({"type":"text","text":"2 x Caña de cerveza        5.00€"},)"
    R"({"type":"text","text":"1 x Patatas bravas         5.50€"},)"
    R"({"type":"text","text":"1 x Croquetas de jamón     7.20€"},)"
    R"({"type":"text","text":"2 x Café con leche         3.60€"},)"
    R"({"type":"text","text":"Base 19.36€  IVA 10% 1.94€"},)"
    R"({"type":"text","text":"TOTAL 21.30€","format":["bold"]},)"
    R"({"type":"text","text":"Gracias por su visita","format":["center"]},)"
    R"({"type":"qrCode","content":"https://factura.example.invalid/?h=Y29kZT1BQjEyJm9wZW5BdD0xNzAwMDAwMDAwMDAw","size":6}])";

// Connect, one send of all the bytes, close: the floor of any print over TCP.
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

struct Figures {
  double median = 0;
  double p99 = 0;
};

Figures summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100]};
}

void print_figures(const char* name, const Figures& f) {
  std::printf("%-28s median_us %8.1f  p99_us %8.1f\n", name, f.median, f.p99);
}

// One POST /print on a keep-alive connection; false when the answer is not a success.
bool print_once(tav::test::RawConnection& c, const std::string& request) {
  c.send(request);
  const tav::test::HttpReply r = c.read_reply(false, 10s);
  if (r.status != 200) std::cerr << "print failed: " << r.status << " " << r.body << "\n";
  return r.status == 200;
}

// Requests per second of 16 clients, each on its own keep-alive connection, for `span`.
double throughput(uint16_t port, const std::string& request, std::chrono::seconds span) {
  std::atomic<long> done{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int c = 0; c < 16; ++c) {
    clients.emplace_back([&] {
      tav::test::RawConnection conn(port);
      while (!stop && print_once(conn, request)) ++done;
    });
  }
  const auto start = Clock::now();
  std::this_thread::sleep_for(span);
  stop = true;
  for (auto& t : clients) t.join();
  return static_cast<double>(done.load()) /
         std::chrono::duration<double>(Clock::now() - start).count();
}

// The Node server, started from its folder; its first output line is its port.
struct NodeServer {
  std::unique_ptr<tav::test::Program> program;
  uint16_t port = 0;
};

std::optional<NodeServer> start_node(const std::filesystem::path& dir) {
  if (!std::filesystem::exists(dir / "node_modules" / "node-thermal-printer")) {
    std::cout << "node comparison left out: its packages are missing (run "
                 "bench/server/print_latency.sh)\n";
    return std::nullopt;
  }
  NodeServer s;
  s.program = std::make_unique<tav::test::Program>(
      "/usr/bin/env", std::vector<std::string>{"node", (dir / "server.js").string()},
      std::map<std::string, std::string>{});
  if (!s.program->wait_for_out("\n", 20s)) {
    std::cout << "node comparison left out: the server did not start: " << s.program->err() << "\n";
    return std::nullopt;
  }
  s.port = static_cast<uint16_t>(std::stoi(s.program->out()));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tav;
  const int rounds = argc > 1 ? std::stoi(argv[1]) : 2000;
  const std::filesystem::path node_dir = argc > 2 ? argv[2] : TAV_NODE_PRINT_SERVER;
  test::FakePrinter printer(0, 9100);
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    while (!stop) printer.next_ticket(50ms);
  });
  Discard discard;
  console::set_sink(&discard);
  const bench::ProgramServer server;
  const Result<uint16_t>& port = server.port;
  console::set_sink(nullptr);
  if (!port) return 1;
  auto node = start_node(node_dir);

  const std::string body = R"({"ticket_data":)" + kTicket +
                           R"(,"connection_type":"network","ip_address":")" + printer.host() +
                           R"("})";
  const std::string bytes =
      printing::render_ticket(*printing::read_ticket(kTicket), {}, 50)->bytes();
  const std::string ours_request =
      test::make_request("POST", "/print", *port, "Content-Type: application/json\r\n", body);
  const std::string node_request =
      node ? test::make_request("POST", "/print", node->port, "Content-Type: application/json\r\n",
                                body)
           : "";

  // The three kinds take turns, so each sees the same state of the machine.
  // Where our time goes: the print job alone (connect, render, write, close) on this thread,
  // and a /version round trip (the HTTP path without a job).
  const auto elements = *printing::read_ticket(kTicket);
  std::vector<double> job_alone, version_trip;
  const std::string version_request = test::make_request("GET", "/version", *port);
  {
    test::RawConnection version_client(*port);
    for (int i = 0; i < rounds / 2 + 100; ++i) {
      auto t0 = Clock::now();
      (void)printing::print_network_job(printer.host(), 9100, std::nullopt, elements, {}, 50);
      auto t1 = Clock::now();
      version_client.send(version_request);
      (void)version_client.read_reply();
      auto t2 = Clock::now();
      if (i < 100) continue;
      job_alone.push_back(micros(t1 - t0));
      version_trip.push_back(micros(t2 - t1));
    }
  }

  std::vector<double> direct, ours, theirs;
  test::RawConnection ours_client(*port);
  std::unique_ptr<test::RawConnection> node_client;
  if (node) node_client = std::make_unique<test::RawConnection>(node->port);
  for (int i = 0; i < rounds + 200; ++i) {
    auto t0 = Clock::now();
    write_direct(printer.host(), bytes);
    auto t1 = Clock::now();
    if (!print_once(ours_client, ours_request)) return 1;
    auto t2 = Clock::now();
    if (node && !print_once(*node_client, node_request)) return 1;
    auto t3 = Clock::now();
    if (i < 200) continue;  // warm-up rounds left out
    direct.push_back(micros(t1 - t0));
    ours.push_back(micros(t2 - t1));
    if (node) theirs.push_back(micros(t3 - t2));
  }
  std::printf("ticket: 10 lines and a QR code, %zu bytes of ESC/POS; %d rounds, one client\n",
              bytes.size(), rounds);
  const Figures d = summarise(direct);
  const Figures o = summarise(ours);
  print_figures("direct single write", d);
  print_figures("print job alone", summarise(job_alone));
  print_figures("our /version", summarise(version_trip));
  print_figures("our /print", o);
  std::printf("%-28s %8.1f us over the direct write\n", "our /print adds", o.median - d.median);
  const double ours_rate = throughput(*port, ours_request, 3s);
  if (node) {
    const Figures n = summarise(theirs);
    print_figures("node /print", n);
    const double node_rate = throughput(node->port, node_request, 3s);
    const double latency_ratio = o.median / n.median;
    const double rate_ratio = ours_rate / node_rate;
    std::printf("16 clients: our /print %.0f prints/s, node /print %.0f prints/s\n", ours_rate,
                node_rate);
    std::printf("median ratio ours/node %.2f (goal <= 0.50: %s)\n", latency_ratio,
                latency_ratio <= 0.5 ? "met" : "NOT met");
    std::printf("throughput ratio ours/node %.2f (goal >= 2.00: %s)\n", rate_ratio,
                rate_ratio >= 2.0 ? "met" : "NOT met");
  } else {
    std::printf("16 clients: our /print %.0f prints/s\n", ours_rate);
  }
  stop = true;
  drain.join();
  return 0;
}
