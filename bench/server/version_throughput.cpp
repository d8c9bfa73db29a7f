// Requests per second on GET /version, measured with wrk (4 threads, 64 connections) against
// the server on a loopback port, and the server's processor time per request (wrk's own time
// left out), which depends less on what else the machine runs.
//
//   version_throughput [seconds] [io threads]   (threads: 0, the program's, one per core)
#include <sys/resource.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "platform/console.h"
#include "server/local_api_server_internal.h"

namespace {

struct Discard : tav::console::Sink {
  void write(int, std::string_view) override {}
};

// User and system time of this process's own threads so far.
double own_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tav;
  const std::string seconds = argc > 1 ? argv[1] : "10";
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::stoul(argv[2])) : 0;
  auto runtime = platform::Runtime::create(threads).take();
  Discard discard;
  console::set_sink(&discard);
  auto services = std::make_shared<server::Services>();  // /version touches no service
  auto port = server::start_local_api_server(*runtime, services, 0);
  console::set_sink(nullptr);
  if (!port) {
    std::cerr << "bind failed: " << port.error().message() << "\n";
    return 1;
  }
  const std::string cmd = "wrk -t4 -c64 -d" + seconds +
                          "s --latency http://127.0.0.1:" + std::to_string(*port) + "/version";
  std::cout << "$ " << cmd << "\n" << std::flush;
  const double cpu_before = own_cpu_seconds();
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return 1;
  char line[512];
  std::string out;
  while (std::fgets(line, sizeof line, p) != nullptr) {
    out += line;
    std::cout << line;
  }
  const int rc = ::pclose(p);
  const double cpu = own_cpu_seconds() - cpu_before;
  const size_t done = out.find(" requests in ");
  if (done != std::string::npos) {
    const double requests = std::stod(out.substr(out.rfind('\n', done) + 1));
    std::printf("server_cpu_microseconds_per_request %.2f\n", cpu * 1e6 / requests);
  }
  const size_t at = out.find("Requests/sec:");
  if (at != std::string::npos) {
    const double rps = std::stod(out.substr(at + 13));
    std::cout << "version_requests_per_second " << static_cast<long>(rps)
              << (rps >= 50000 ? "  (goal 50000: met)\n" : "  (goal 50000: NOT met)\n");
  }
  return rc == 0 ? 0 : 1;
}
