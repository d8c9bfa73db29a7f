// Memory after load, allocator by allocator: a storm of 200 concurrent 6 MiB tickets to a
// printer that never reads (resident size before, at the peak, and after the storm), then a
// 1000-line ticket printed through /print in a loop (the time per ticket, where trimming the
// heap on every job shows). Each allocator runs in a child of this program:
//
//   memory_storm [NAME...]        every variant (or those named), one line each
//   memory_storm --variant NAME   one variant here (the parent sets its environment)
//
// Variants: glibc as it comes; glibc with the trim and mmap thresholds fixed by tunables;
// glibc with malloc_trim(0) after the storm; mimalloc and jemalloc preloaded, jemalloc also
// with its background purging as the program runs it.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "printing/ticket_renderer.h"
#include "program_server.h"
#include "resident_memory.h"
#include "support/fake_printer.h"
#include "support/http_client.h"
#include "support/program.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using tav::bench::resident_mib;

// A printer that accepts connections and never reads a byte.
class DeafPrinter {
 public:
  DeafPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The print route's port 9100 on a loopback address of its own.
    for (unsigned attempt = 0; attempt < 50 && !ok_; ++attempt) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(9100);
      host_ = "127.0." + std::to_string(100 + (::getpid() + attempt) % 150) + "." +
              std::to_string(2 + (::getpid() / 7 + attempt * 13) % 250);
      ::inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ok_ = ok_ && ::listen(fd_, 512) == 0;
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        held_.push_back(c);
      }
    });
  }
  ~DeafPrinter() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    for (int c : held_) ::close(c);
  }
  bool ok() const { return ok_; }
  const std::string& host() const { return host_; }

 private:
  int fd_ = -1;
  std::string host_;
  bool ok_ = false;
  std::thread thread_;
  std::vector<int> held_;
};

std::string text_elements(size_t lines, size_t width) {
  std::string out = "[";
  const std::string text(width, 'x');
  for (size_t i = 0; i < lines; ++i) {
    if (i > 0) out += ',';
    out += R"({"type":"text","text":")" + text + R"("})";
  }
  return out + "]";
}

// One variant in this process: prints "name peak_mib after_1s_mib after_12s_mib before_mib
// thousand_line_us".
int run_variant(const std::string& name) {
  using namespace tav;
  tav::bench::DiscardConsole discard;
  console::set_sink(&discard);
  const bench::ProgramServer server;
  const Result<uint16_t>& port = server.port;
  if (!port) return 1;
  DeafPrinter deaf;
  if (!deaf.ok()) return 1;

  // The 1000-line ticket through /print to a printer that reads, on a fresh heap and again
  // after the storm.
  test::FakePrinter printer(0, 9100);
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    while (draining) printer.next_ticket(50ms);
  });
  const std::string thousand_request = test::make_request(
      "POST", "/print", *port, "Content-Type: application/json\r\n",
      R"({"ticket_data":)" + text_elements(1000, 40) +
          R"(,"connection_type":"network","ip_address":")" + printer.host() + R"("})");
  auto thousand_line_us = [&] {
    test::RawConnection c(*port);
    std::vector<double> samples;
    for (int i = 0; i < 400; ++i) {
      const auto t0 = Clock::now();
      c.send(thousand_request);
      if (c.read_reply(false, 10s).status != 200) return -1.0;
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
  };
  const double ticket_before = thousand_line_us();

  const long before = resident_mib();
  const std::string body = R"({"ticket_data":)" + text_elements(60000, 100) +
                           R"(,"connection_type":"network","ip_address":")" + deaf.host() + R"("})";
  const std::string request =
      test::make_request("POST", "/print", *port, "Content-Type: application/json\r\n", body);
  tav::bench::PeakSampler sampler(20ms);
  std::vector<std::thread> clients;
  std::atomic<int> answered{0};
  for (int i = 0; i < 200; ++i) {
    clients.emplace_back([&] {
      test::RawConnection c(*port);
      c.send(request);
      if (c.read_reply(false, 120s).status != 0) ++answered;
    });
  }
  for (auto& t : clients) t.join();
  const long peak = sampler.stop();
  if (name.find("malloc_trim") != std::string::npos) malloc_trim(0);
  std::this_thread::sleep_for(1s);
  const long after_1s = resident_mib();
  std::this_thread::sleep_for(11s);
  const long after_12s = resident_mib();
  const double ticket_after = thousand_line_us();
  std::printf("%-26s %6ld %8ld %10ld %10ld %12.0f %12.0f %5d\n", name.c_str(), before, peak,
              after_1s, after_12s, ticket_before, ticket_after, answered.load());
  std::fflush(stdout);
  draining = false;
  drain.join();
  console::set_sink(nullptr);
  std::_Exit(0);  // the runtime's threads may still be serving
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--variant") == 0) return run_variant(argv[2]);
  const std::string self = "/proc/self/exe";
  const std::string lib = "/usr/lib/x86_64-linux-gnu/";
  const std::string fixed =
      "glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=33554432";
  struct Variant {
    std::string name;
    std::map<std::string, std::string> env;
  };
  // This program links no allocator of its own: glibc's unless one is preloaded.
  const std::vector<Variant> variants = {
      {"glibc", {}},
      {"glibc tunables", {{"GLIBC_TUNABLES", fixed}}},
      {"glibc malloc_trim", {}},
      {"glibc tunables+malloc_trim", {{"GLIBC_TUNABLES", fixed}}},
      {"mimalloc", {{"LD_PRELOAD", lib + "libmimalloc.so.2"}}},
      {"jemalloc", {{"LD_PRELOAD", lib + "libjemalloc.so.2"}}},
      // As the program runs it (src/main/main.cpp sets the same option).
      {"jemalloc background_thread",
       {{"LD_PRELOAD", lib + "libjemalloc.so.2"}, {"MALLOC_CONF", "background_thread:true"}}},
  };
  std::printf(
      "storm: 200 concurrent 6 MiB tickets to a printer that never reads (5 s send "
      "time-out); resident MiB before, at the peak, 1 s and 12 s after; median us of a "
      "1000-line ticket's /print, on a fresh heap and after the storm\n");
  std::printf("%-26s %6s %8s %10s %10s %12s %12s %5s\n", "allocator", "before", "peak", "after 1 s",
              "after 12 s", "1000 fresh", "1000 after", "ok");
  std::fflush(stdout);
  for (const Variant& v : variants) {
    // Names given on the command line pick variants.
    if (argc > 1 && std::find(argv + 1, argv + argc, v.name) == argv + argc) continue;
    tav::test::Program child(self, {"--variant", v.name}, v.env);
    auto status = child.wait_exit(300s);
    std::printf("%s", child.out().c_str());
    if (!status || *status != 0)
      std::printf("%-26s failed: %s\n", v.name.c_str(), child.err().c_str());
    std::fflush(stdout);
  }
  return 0;
}
