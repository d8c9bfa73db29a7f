// Requests per second on GET /version, measured with wrk (4 threads, 64 connections) against
// the server on a loopback port.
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

}  // namespace

int main(int argc, char** argv) {
  using namespace tav;
  const std::string seconds = argc > 1 ? argv[1] : "10";
  auto runtime = platform::Runtime::create().take();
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
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return 1;
  char line[512];
  std::string out;
  while (std::fgets(line, sizeof line, p) != nullptr) {
    out += line;
    std::cout << line;
  }
  const int rc = ::pclose(p);
  const size_t at = out.find("Requests/sec:");
  if (at != std::string::npos) {
    const double rps = std::stod(out.substr(at + 13));
    std::cout << "version_requests_per_second " << static_cast<long>(rps)
              << (rps >= 50000 ? "  (goal 50000: met)\n" : "  (goal 50000: NOT met)\n");
  }
  return rc == 0 ? 0 : 1;
}
