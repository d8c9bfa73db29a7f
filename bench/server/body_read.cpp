// How long a large request body takes to come in through the local API: a catalogue push of
// 64 MB sent as fast as loopback takes it, answered once it has been read whole and decoded (it
// names no establishment, so nothing is stored). Bodies are read in reads of up to 64 KiB;
// reads of the connection's buffer size, 512 bytes, took over ten times as long. Goal: the
// median of five pushes within 1.5 s; the bench ends with status 1 when it is missed.
//
//   body_read [megabytes]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "program_server.h"
#include "resident_memory.h"
#include "support/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kGoalSeconds = 1.5;
constexpr int kRounds = 5;

}  // namespace

int main(int argc, char** argv) {
  using namespace tav;
  const size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 64;
  bench::DiscardConsole discard;
  console::set_sink(&discard);
  const bench::ProgramServer server;
  const Result<uint16_t>& port = server.port;
  if (!port) return 1;
  const std::string body =
      R"({"zones":[],"padding":")" + std::string(megabytes << 20, 'x') + R"("})";
  const std::string request = test::make_request("POST", "/api/sync/full", *port,
                                                 "Content-Type: application/json\r\n", body);
  std::vector<double> seconds;
  for (int round = 0; round < kRounds; ++round) {
    test::RawConnection c(*port);
    const auto start = Clock::now();
    std::thread sender([&] { c.send(request); });
    const test::HttpReply reply = c.read_reply(false, std::chrono::seconds(120));
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    sender.join();
    if (reply.status != 400) {
      std::fprintf(stderr, "the push answered %d: %s\n", reply.status, reply.body.c_str());
      return 1;
    }
  }
  console::set_sink(nullptr);
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[kRounds / 2];
  const bool met = median <= kGoalSeconds;
  std::printf(
      "a %zu MB push read and answered: median %.2f s, best %.2f s, worst %.2f s "
      "(goal <= %.1f s: %s)\n",
      megabytes, median, seconds.front(), seconds.back(), kGoalSeconds, met ? "met" : "NOT met");
  std::fflush(stdout);
  std::_Exit(met ? 0 : 1);  // the runtime's threads may still be serving
}
