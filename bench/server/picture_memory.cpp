// Large pictures printed at once through /print with the program's picture budget of 1 GiB and
// its allocator: the peak resident size that four inline pictures of 256 MB of base64 each add,
// the same pictures' preparation alone (the pictures' own share of that peak), and how long
// four downloads of about 256 MiB each from a loopback picture server take and how many print, and
// the same for four compressed pictures of 2 MB that decode to 2 GiB each (a PNG signature, then
// zeros), which fail at the decoder's limit. Each scenario runs in a child of this program, so
// that each peak is its own; the picture server runs here in the parent, so that its copies of
// the pictures count in no child's peak:
//
//   picture_memory [inline|prepared|downloads|gzip...]   every scenario (or those named)
//   picture_memory --scenario NAME [PICTURE_URL]    one scenario here (downloads from the URL)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pictures/ticket_image_preparation.h"
#include "platform/console.h"
#include "printing/ticket_model.h"
#include "program_server.h"
#include "resident_memory.h"
#include "support/fake_printer.h"
#include "support/http_client.h"
#include "support/picture_server.h"
#include "support/program.h"
#include "support/test_pictures.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using tav::bench::resident_mib;

std::string print_body(const std::string& image, const std::string& printer) {
  return R"({"ticket_data":[{"type":"image",)" + image +
         R"(}],"connection_type":"network","ip_address":")" + printer + R"("})";
}

// Runs `one` four times at once; prints "name before_mib peak_mib growth_mib seconds printed".
int four_at_once(const std::string& name, const std::function<bool()>& one) {
  const long before = resident_mib();
  tav::bench::PeakSampler sampler(10ms);
  const auto start = Clock::now();
  std::atomic<int> printed{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      if (one()) ++printed;
    });
  }
  for (auto& t : clients) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long peak = sampler.stop();
  std::printf("%-10s %8ld %8ld %8ld %8.1f %8d\n", name.c_str(), before, peak, peak - before,
              seconds, printed.load());
  std::fflush(stdout);
  return 0;
}

// One print of `request` through /print; a failure's reply goes to standard error.
std::function<bool()> printing(uint16_t port, const std::string& request) {
  return [port, &request] {
    const auto start = Clock::now();
    tav::test::RawConnection c(port);
    c.send(request);
    const std::string body = c.read_reply(false, 300s).body;
    if (body == R"({"status":"Printed successfully"})") return true;
    std::fprintf(stderr, "after %.1f s: %s\n",
                 std::chrono::duration<double>(Clock::now() - start).count(), body.c_str());
    return false;
  };
}

int run_scenario(const std::string& name, const std::string& picture_url) {
  using namespace tav;
  tav::bench::DiscardConsole discard;
  console::set_sink(&discard);
  ::setenv("no_proxy", "127.0.0.1", 1);
  ::setenv("NO_PROXY", "127.0.0.1", 1);
  const bench::ProgramServer server;
  const Result<uint16_t>& port = server.port;
  if (!port) return 1;
  test::FakePrinter printer(0, 9100);
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    while (draining) printer.next_ticket(50ms);
  });
  int status = 1;
  if (name == "inline") {
    // 192 MB of picture, 256 MB of base64.
    std::string request;
    {
      const std::string b64 = test::base64(test::striped_bmp_file(8000));
      request = test::make_request(
          "POST", "/print", *port, "Content-Type: application/json\r\n",
          print_body(R"("base64_data":"data:image/bmp;base64,)" + b64 + R"(")", printer.host()));
    }
    status = four_at_once(name, printing(*port, request));
  } else if (name == "prepared") {
    // The same pictures' preparation alone, from one ticket already read: what the pictures
    // add beside the texts that the requests hold anyway.
    const auto ticket =
        printing::read_ticket(R"([{"type":"image","base64_data":"data:image/bmp;base64,)" +
                              test::base64(test::striped_bmp_file(8000)) + R"("}])");
    if (!ticket) return 1;
    status =
        four_at_once(name, [&ticket] { return pictures::prepare_ticket_images(*ticket).ok(); });
  } else if (name == "downloads" || name == "gzip") {
    // From the parent's picture server (main).
    if (picture_url.empty()) return 1;
    const std::string request =
        test::make_request("POST", "/print", *port, "Content-Type: application/json\r\n",
                           print_body(R"("url":")" + picture_url + R"(")", printer.host()));
    status = four_at_once(name, printing(*port, request));
  }
  draining = false;
  drain.join();
  console::set_sink(nullptr);
  std::_Exit(status);  // the runtime's threads may still be serving
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--scenario") == 0)
    return run_scenario(argv[2], argc > 3 ? argv[3] : "");
  const auto chosen = [&](const std::string& name) {
    return argc <= 1 || std::find(argv + 1, argv + argc, name) != argv + argc;
  };
  // The downloads' pictures, served from here: the server's copies of the bodies (the request's
  // and the reply's) are the bench's, not the program's, and outlive every child.
  std::optional<tav::test::PictureServer> pictures;
  if (chosen("downloads") || chosen("gzip")) {
    pictures.emplace("127.0.0.1", 0, tav::test::HttpServer::Connections::AtOnce);
    // 258 MiB each, just past the 256 MiB that four of would fill the budget.
    if (chosen("downloads")) pictures->serve("/large.bmp", 200, tav::test::striped_bmp_file(9500));
    if (chosen("gzip")) {
      pictures->serve_gzip("/bomb.png", tav::test::gzip("\x89PNG\r\n\x1a\n", size_t{2} << 30));
    }
    // Side by side, as over a network, rather than one after another as fast as they go.
    pictures->pace(1 << 20, 5ms);
  }
  std::printf(
      "four large pictures printed at once (picture budget 1 GiB): inline, 256 MB of base64 "
      "each through /print; prepared, the same pictures prepared from a ticket already read; "
      "downloads, 258 MiB each from a loopback server through /print; gzip, 2 MB each from it "
      "that decode to 2 GiB (none prints); resident MiB before and at the peak, the seconds "
      "until all four answered, and how many printed\n");
  std::printf("%-10s %8s %8s %8s %8s %8s\n", "scenario", "before", "peak", "growth", "seconds",
              "printed");
  std::fflush(stdout);
  for (const std::string name : {"inline", "prepared", "downloads", "gzip"}) {
    if (!chosen(name)) continue;
    std::vector<std::string> args = {"--scenario", name};
    if (name == "downloads") args.push_back(pictures->url("/large.bmp"));
    if (name == "gzip") args.push_back(pictures->url("/bomb.png"));
    tav::test::Program child("/proc/self/exe", args, {});
    auto status = child.wait_exit(600s);
    std::printf("%s%s", child.out().c_str(), child.err().c_str());
    if (!status || *status != 0) {
      std::printf("%-10s failed: %s\n", name.c_str(), child.err().c_str());
    }
    std::fflush(stdout);
  }
  return 0;
}
