// The built program on 127.0.0.1:5173 where sizes and counts are large or hostile: bodies
// above the HTTP library's default limit, thousands of idle connections under a low limit of
// open files, picture servers that never end, and pictures that decode to huge rasters.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "printing/job_limits.h"
#include "support/fake_printer.h"
#include "support/http_client.h"
#include "support/picture_server.h"
#include "support/program_launcher.h"
#include "support/sanitizer.h"
#include "support/test_pictures.h"
#include "sync/large_catalogue.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kPort = 5173;
const std::string kJson = "Content-Type: application/json\r\n";

// The program needs a display; without one there is nothing to test.
#define START_SERVING(program)                            \
  if (!display_available()) GTEST_SKIP() << "no display"; \
  ASSERT_TRUE((program).wait_for_port(kPort)) << (program).out() << (program).err()

// A figure of the program's /proc/<pid>/status, in KiB ("VmRSS", "VmHWM").
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Sets the program's peak resident size (VmHWM) back to its resident size now, so that a later
// peak shows what came after; false where the kernel offers no such reset.
bool reset_peak_resident(pid_t pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5" << std::flush;
  return static_cast<bool>(out);
}

// User plus system time the program has used so far, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // fields 3 to 13
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return user + system;
}

long count_rows(const std::filesystem::path& db, const char* table) {
  sqlite3* conn = nullptr;
  long n = -1;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("SELECT COUNT(*) FROM ") + table;
    if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      n = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(conn);
  return n;
}

// This test process holds thousands of connections of its own.
void raise_own_open_file_limit(rlim_t needed) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  ASSERT_GE(limit.rlim_max, needed) << "the hard limit of open files is too low for this test";
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
}

// A PNG signature, 3.3 MiB of noise, then 600 MiB of zeros, in the gzip format: a few megabytes,
// the length it announces, which doubled seven times falls just short of the decoder's limit
// of 512 MiB; a body grown from it by doubling reaches the limit by a step of a sliver.
std::string picture_bomb() {
  std::string head = "\x89PNG\r\n\x1a\n";
  uint32_t state = 1;
  while (head.size() < (size_t{33} << 20) / 10) {
    head += static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  }
  return gzip(head, size_t{600} << 20);
}

// The test's own picture server on loopback, one thread per connection, each path a way of
// answering: "/endless" never ends its body, "/bomb" sends picture_bomb(), "/trickle" sends one
// byte every two seconds,
// "/gzip-logo" a valid picture gzipped.
class HostilePictureServer {
 public:
  explicit HostilePictureServer(std::string logo) : logo_(std::move(logo)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("picture server bind failed");
    }
    port_ = ntohs(addr.sin_port);
    bomb_ = picture_bomb();
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~HostilePictureServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void accept_loop() {
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      connections_.emplace_back([this, c] {
        answer(c);
        ::close(c);
      });
    }
  }
  bool send_all(int c, std::string_view bytes) {
    while (!bytes.empty() && !stop_) {
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 200) == 0) continue;
      const ssize_t n = ::send(c, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return !stop_;
  }
  void answer(int c) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<size_t>(n));
    }
    const std::string path = request.substr(4, request.find(' ', 4) - 4);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n";
    if (path == "/endless") {
      const std::string block(1 << 20, 'x');
      if (!send_all(c, head + "\r\n")) return;
      while (send_all(c, block)) {
      }
    } else if (path == "/bomb" || path == "/gzip-logo") {
      const std::string& body = path == "/bomb" ? bomb_ : gzip_logo();
      send_all(c, head + "Content-Encoding: gzip\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body);
    } else if (path == "/trickle") {
      if (!send_all(c, head + "Content-Length: 1000000\r\n\r\n")) return;
      for (int i = 0; i < 1000000 && send_all(c, "x"); ++i) {
        for (int k = 0; k < 20 && !stop_; ++k) std::this_thread::sleep_for(100ms);
      }
    }
  }
  const std::string& gzip_logo() {
    std::call_once(gzip_once_, [this] { gzip_logo_ = gzip(logo_); });
    return gzip_logo_;
  }

  int fd_ = -1;
  uint16_t port_ = 0;
  std::string logo_;
  std::string bomb_;
  std::once_flag gzip_once_;
  std::string gzip_logo_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

// An opaque black RGBA PNG of `width` x `height`, written row by row: 11000 x 11000 is about
// 470 KB of file for 484 MB of pixels.
std::string huge_png(uint32_t width, uint32_t height) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(size_t{width} * 4, 0);
  for (uint32_t x = 0; x < width; ++x) row[size_t{x} * 4 + 3] = 255;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(ProgramLimits, BodiesAboveOneMebibyteWithAContentLengthAreReadWhole) {
  ProgramLauncher program;
  START_SERVING(program);

  // 20,000 products, about 4 MB: a real catalogue push.
  const std::string catalogue = large_catalogue_body("e1", 2, 10, 4, 10, 500, 2);
  ASSERT_GT(catalogue.size(), 3u << 20);
  RawConnection push(kPort);
  push.send(make_request("POST", "/api/sync/full", kPort, kJson, catalogue));
  const HttpReply pushed = push.read_reply(false, 60s);
  EXPECT_EQ(pushed.status, 200) << pushed.body;
  EXPECT_EQ(count_rows(program.data_dir() / "tavolerina-tpv" / "tavolerina.db", "items"), 20000);

  // A 2 MB ticket of text elements.
  FakePrinter printer(0, 9100);
  std::string elements;
  const std::string line(100, 'x');
  while (elements.size() < (2u << 20)) {
    if (!elements.empty()) elements += ',';
    elements += R"({"type":"text","text":")" + line + R"("})";
  }
  const HttpReply printed =
      http_exchange(kPort, make_request("POST", "/print", kPort, kJson,
                                        R"({"ticket_data":[)" + elements +
                                            R"(],"connection_type":"network","ip_address":")" +
                                            printer.host() + R"("})"));
  EXPECT_EQ(printed.body, R"({"status":"Printed successfully"})");
  const auto ticket = printer.next_ticket(30s);
  ASSERT_TRUE(ticket.has_value());
  EXPECT_GT(ticket->size(), 20000u * line.size() / 2);

  // A body announced at 10^15 bytes and never sent costs nothing and is simply waited for.
  const long before = status_kib(program.pid(), "VmRSS");
  RawConnection announced(kPort);
  announced.send(make_request("POST", "/print", kPort, "Content-Length: 1000000000000000\r\n") +
                 "{");
  EXPECT_EQ(http_exchange(kPort, make_request("GET", "/version", kPort)).status, 200);
  EXPECT_EQ(announced.read_available(300ms), "");
  EXPECT_LT(status_kib(program.pid(), "VmRSS") - before, 64 * 1024);
}

// Whether /version answers on a fresh connection within `wait`.
bool version_answers(std::chrono::milliseconds wait) {
  RawConnection c(kPort);
  c.send(make_request("GET", "/version", kPort, "Connection: close\r\n"));
  return c.read_available(wait).rfind("HTTP/1.1 200 OK\r\n", 0) == 0;
}

TEST(ProgramLimits, IdleConnectionsBeyondTheDesktopOpenFileLimitLeaveTheApiAnswering) {
  raise_own_open_file_limit(4096);
  ProgramLauncher program("-Sn 1024");  // the soft limit of a desktop session
  START_SERVING(program);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 2000; ++i) idle.push_back(std::make_unique<RawConnection>(kPort));
  int answered = 0;
  for (int i = 0; i < 5; ++i) answered += version_answers(2s) ? 1 : 0;
  EXPECT_EQ(answered, 5);
}

// With soft and hard limit at 1024 the program cannot raise it: connections that hold no
// request (silent, or part of a head) make room for new ones at once, well before their time
// limits pass.
TEST(ProgramLimits, ConnectionsWithoutARequestMakeRoomAtTheHardOpenFileLimit) {
  raise_own_open_file_limit(4096);
  ProgramLauncher program("-n 1024");
  START_SERVING(program);
  for (const std::string& sent : {std::string(), std::string("GET /version HTTP/1.1\r\n")}) {
    SCOPED_TRACE(sent.empty() ? "silent" : "part of a head");
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 900; ++i) {
      idle.push_back(std::make_unique<RawConnection>(kPort));
      idle.back()->send(sent);
    }
    int answered = 0;
    for (int i = 0; i < 3; ++i) answered += version_answers(2s) ? 1 : 0;
    EXPECT_EQ(answered, 3);
  }
}

// Requests that stop inside their body: each is closed once it has made no progress for about
// ten seconds, and at the hard limit they make room for new connections at once. Bodies only,
// since connections without a whole head make room on their own (the test above).
TEST(ProgramLimits, StalledBodiesAreClosedInTheirTimeAndMakeRoomAtTheHardOpenFileLimit) {
  raise_own_open_file_limit(4096);
  ProgramLauncher program("-n 1024");
  START_SERVING(program);
  const std::vector<std::pair<std::string, std::string>> stalls = {
      {"ten bytes of a thousand",
       make_request("POST", "/print", kPort, kJson + "Content-Length: 1000\r\n") + R"({"ticket_)"},
      {"a first chunk that never ends",
       make_request("POST", "/print", kPort, kJson + "Transfer-Encoding: chunked\r\n") + "3e8\r\n" +
           R"({"ticket_)"},
      {"continue asked, then silence",
       make_request("POST", "/print", kPort,
                    kJson + "Expect: 100-continue\r\nContent-Length: 1000\r\n")},
  };
  std::vector<std::unique_ptr<RawConnection>> stalled;
  for (int i = 0; i < 900; ++i) {
    stalled.push_back(std::make_unique<RawConnection>(kPort));
    stalled.back()->send(stalls[i % stalls.size()].second);
  }
  const auto sent = std::chrono::steady_clock::now();
  int answered = 0;
  for (int i = 0; i < 3; ++i) answered += version_answers(2s) ? 1 : 0;
  EXPECT_EQ(answered, 3);
  // The last ones in were still in their time; by some seconds past it every one has gone.
  std::this_thread::sleep_for(sent + 8s - std::chrono::steady_clock::now());
  for (size_t i = stalled.size() - stalls.size(); i < stalled.size(); ++i) {
    SCOPED_TRACE(stalls[i % stalls.size()].first);
    EXPECT_FALSE(stalled[i]->closed_by_peer(1ms)) << "closed before its time";
  }
  int open = 0;
  for (auto& c : stalled) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        sent + 20s - std::chrono::steady_clock::now());
    open += c->closed_by_peer(std::max(left, 50ms)) ? 0 : 1;
  }
  EXPECT_EQ(open, 0) << "connections still open 20 s after they stalled";
}

// The socket inodes of the listeners on 127.0.0.1:`port`, from the kernel's table.
std::set<std::string> listening_inodes(uint16_t port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);  // the column names
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::set<std::string> inodes;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
    f >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
        inode;
    if (address == local && state == "0A") inodes.insert("socket:[" + inode + "]");
  }
  return inodes;
}

// The web view's processes, started by the program, inherit none of its sockets: a listener
// they held would keep the port taken after the program, and a connection the server closed
// would not end for its client while one of them held it.
TEST(ProgramLimits, TheProgramsChildrenHoldNoneOfItsSockets) {
  ProgramLauncher program;
  START_SERVING(program);
  const std::set<std::string> listener = listening_inodes(kPort);
  ASSERT_FALSE(listener.empty());
  std::vector<pid_t> children;
  for (int i = 0; i < 200 && children.empty(); ++i) {
    std::this_thread::sleep_for(100ms);
    children = descendants(program.pid());
  }
  ASSERT_FALSE(children.empty()) << "the program started no process of the web view";
  // The rest of them start one after another: they are all there once the same ones have been
  // there for a second.
  std::sort(children.begin(), children.end());
  auto unchanged_since = std::chrono::steady_clock::now();
  for (const auto until = unchanged_since + 20s;
       std::chrono::steady_clock::now() - unchanged_since < 1s &&
       std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    std::vector<pid_t> now = descendants(program.pid());
    std::sort(now.begin(), now.end());
    if (now != children) {
      children = std::move(now);
      unchanged_since = std::chrono::steady_clock::now();
    }
  }
  for (pid_t child : descendants(program.pid())) {
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", ec)) {
      const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
      EXPECT_EQ(listener.count(target), 0u)
          << "process " << child << " holds the listening socket as " << fd.path();
    }
  }
}

// Listens on 127.0.0.<random>:9100 and never accepts: its one place in the queue is taken, so
// further connection attempts wait until the system gives up on them.
class NeverAcceptingPrinter {
 public:
  NeverAcceptingPrinter() {
    for (int attempt = 0; attempt < 50 && fd_ < 0; ++attempt) {
      host_ = "127.0.0." + std::to_string(20 + std::rand() % 200);
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(9100);
      ::inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 0) == 0) {
        fd_ = fd;
        filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        (void)::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      } else {
        ::close(fd);
      }
    }
    if (fd_ < 0) throw std::runtime_error("no address for the printer that never accepts");
  }
  ~NeverAcceptingPrinter() {
    ::close(filler_);
    ::close(fd_);
  }
  const std::string& host() const { return host_; }

 private:
  std::string host_;
  int fd_ = -1;
  int filler_ = -1;
};

std::string network_print(const std::string& host) {
  return make_request("POST", "/print", kPort, kJson + "Connection: close\r\n",
                      R"({"ticket_data":[{"type":"text","text":"x"}],"connection_type":"network",)"
                      R"("ip_address":")" +
                          host + R"("})");
}

TEST(ProgramLimits, PrintsToAPrinterThatNeverAcceptsAreBoundedAndTheRestRefusedAtOnce) {
  raise_own_open_file_limit(4096);
  ProgramLauncher program("-n 1024");
  START_SERVING(program);
  NeverAcceptingPrinter deaf;
  std::vector<std::unique_ptr<RawConnection>> prints;
  for (int i = 0; i < 600; ++i) {
    prints.push_back(std::make_unique<RawConnection>(kPort));
    prints.back()->send(network_print(deaf.host()));
  }
  EXPECT_TRUE(version_answers(2s));
  std::this_thread::sleep_for(2s);
  int refused = 0;
  int waiting = 0;
  for (auto& c : prints) {
    const std::string reply = c->read_available(5ms);
    if (reply.empty()) {
      ++waiting;
      continue;
    }
    EXPECT_EQ(reply.rfind("HTTP/1.1 500 ", 0), 0u) << reply;
    EXPECT_NE(reply.find(R"({"status":"Failed to print: Too many jobs waiting for this printer"})"),
              std::string::npos)
        << reply;
    ++refused;
  }
  EXPECT_EQ(waiting, static_cast<int>(printing::kJobsPerPrinter));
  EXPECT_EQ(refused, 600 - static_cast<int>(printing::kJobsPerPrinter));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(version_answers(2s));
  // Another printer still prints while the jobs for the deaf one wait.
  FakePrinter printer(0, 9100);
  EXPECT_EQ(http_exchange(kPort, network_print(printer.host())).body,
            R"({"status":"Printed successfully"})");
  EXPECT_TRUE(printer.next_ticket(10s).has_value());
}

// Small prints for `host`, each on a connection of its own, until one is refused with
// `refusal` (true) or `limit` has passed. A probe with no answer at once has found a place and
// waits among `held`: the one it took its place from is refused instead. `seen` tells what the
// probes met, for a failure's message.
bool refused_in_time(const std::string& host, const std::string& refusal,
                     std::vector<std::unique_ptr<RawConnection>>& held,
                     std::chrono::milliseconds limit, std::string& seen) {
  const std::string refused = R"({"status":"Failed to print: )" + refusal + R"("})";
  int probes = 0;
  int unanswered = 0;
  std::string last;
  for (const auto until = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(20ms)) {
    auto probe = std::make_unique<RawConnection>(kPort);
    probe->send(network_print(host));
    const std::string reply = probe->read_available(200ms);
    ++probes;
    if (reply.find(refused) != std::string::npos) return true;
    if (reply.empty()) {
      ++unanswered;
      held.push_back(std::move(probe));
    } else {
      last = reply;
    }
  }
  seen = std::to_string(probes) + " probes, " + std::to_string(unanswered) +
         " without an answer; the last answer:\n" + last;
  return false;
}

// A ticket with a picture the size of a shop's logo sent inline at full resolution: about
// 7.7 MB of body.
std::string picture_ticket(const std::string& host) {
  std::vector<uint8_t> noise(size_t{1200} * 1200 * 4);
  uint32_t x = 2463534242u;
  for (auto& b : noise) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return make_request("POST", "/print", kPort, kJson,
                      R"({"ticket_data":[{"type":"image","base64_data":")" +
                          base64(png_file(1200, 1200, noise)) +
                          R"("}],"connection_type":"network","ip_address":")" + host + R"("})");
}

// Tickets refused by the job bounds: one whose printer has no place is refused before its
// pictures are prepared, and with every place taken one is refused from its head, before its
// body is read.
TEST(ProgramLimits, PrintsRefusedByTheJobBoundsCostNoPicturesAndWhenAllIsTakenNoBody) {
  ProgramLauncher program;
  START_SERVING(program);
  NeverAcceptingPrinter deaf;
  NeverAcceptingPrinter other;
  std::vector<std::unique_ptr<RawConnection>> held;
  auto hold = [&](const std::string& host) {
    for (size_t i = 0; i < printing::kJobsPerPrinter; ++i) {
      held.push_back(std::make_unique<RawConnection>(kPort));
      held.back()->send(network_print(host));
    }
  };
  hold(deaf.host());
  const std::string request = picture_ticket(deaf.host());
  auto refused_at_once = [&](int clients) {
    std::vector<std::thread> threads;
    std::vector<std::string> replies(clients);
    for (auto& reply : replies) {
      threads.emplace_back([&] {
        RawConnection c(kPort);
        c.send(request);
        reply = c.read_reply(false, 20s).body;
      });
    }
    for (auto& t : threads) t.join();
    return replies;
  };
  // Refused for that printer once its places are all taken; a probe that comes before waits
  // with the held jobs, and the printer still has exactly its places taken.
  std::string seen;
  ASSERT_TRUE(refused_in_time(deaf.host(), printing::kPrinterBusy, held, 20s, seen))
      << "the held jobs did not take every place of their printer: " << seen;
  if (!reset_peak_resident(program.pid())) {
    std::cout << "the peak resident size cannot be reset: it is measured from an earlier peak\n";
  }
  const long before = status_kib(program.pid(), "VmHWM");
  constexpr int kRefused = 16;
  for (const std::string& reply : refused_at_once(kRefused)) {
    EXPECT_EQ(reply, R"({"status":"Failed to print: Too many jobs waiting for this printer"})");
  }
  const long per_request = (status_kib(program.pid(), "VmHWM") - before) / kRefused;
  std::cout << "peak resident size per refused " << request.size() / 1000
            << " kB ticket: " << per_request << " KiB\n";
  if (!test::kAddressSanitizer) {
    // The body itself and a little: no decoded ticket, no picture.
    EXPECT_LT(per_request * 1024, static_cast<long>(request.size()) * 8 / 5);
  }

  hold(other.host());
  // The deaf printer has no place left, so this probe is refused whatever it finds and takes
  // none: for that printer while places are left elsewhere, from its head once none are.
  ASSERT_TRUE(refused_in_time(deaf.host(), printing::kPrintersBusy, held, 20s, seen))
      << "the held jobs did not take every place: " << seen;
  // The head alone, its body announced: the refusal does not wait for it.
  RawConnection c(kPort);
  c.send(request.substr(0, request.find("\r\n\r\n") + 4));
  EXPECT_EQ(c.read_reply(false, 5s).body,
            R"({"status":"Failed to print: Too many print and drawer jobs at once"})");
  EXPECT_TRUE(version_answers(2s));
}

// A picture address that redirects to a printer's raw port: the printer is never contacted.
TEST(ProgramLimits, APictureRedirectToAPrinterPortIsNotFollowed) {
  ProgramLauncher program;
  START_SERVING(program);
  FakePrinter target(3, 9100);
  FakePrinter printer(0, 9100);
  for (uint16_t port : {uint16_t{0}, uint16_t{9100}}) {
    PictureServer pictures("127.0.0.2", port);
    SCOPED_TRACE(pictures.url("/logo.png"));
    pictures.serve("/logo.png", 302, "", "http://" + target.host() + ":9100/");
    const auto start = std::chrono::steady_clock::now();
    const HttpReply reply =
        http_exchange(kPort, make_request("POST", "/print", kPort, kJson,
                                          R"({"ticket_data":[{"type":"image","url":")" +
                                              pictures.url("/logo.png") +
                                              R"("}],"connection_type":"network","ip_address":")" +
                                              printer.host() + R"("})"));
    EXPECT_EQ(reply.body, R"({"status":"Failed to print: Failed to send request"})");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
  EXPECT_EQ(target.connections(), 0);
  EXPECT_EQ(printer.connections(), 0);
  // The same address on the printer's port: only the port tells this redirect apart.
  PictureServer pictures("127.0.0.2", 0);
  FakePrinter beside(2, 9100);
  pictures.serve("/logo.png", 302, "", "http://127.0.0.2:9100/");
  const HttpReply reply = http_exchange(
      kPort, make_request("POST", "/print", kPort, kJson,
                          R"({"ticket_data":[{"type":"image","url":")" + pictures.url("/logo.png") +
                              R"("}],"connection_type":"network","ip_address":")" + printer.host() +
                              R"("})"));
  EXPECT_EQ(reply.body, R"({"status":"Failed to print: Failed to send request"})");
  EXPECT_EQ(beside.connections(), 0);
  EXPECT_EQ(printer.connections(), 0);
}

TEST(ProgramLimits, OutOfDescriptorsTheListenerNeitherSpinsNorStops) {
  raise_own_open_file_limit(4096);
  ProgramLauncher program("-n 1024");  // soft and hard: the program cannot raise it
  START_SERVING(program);
  // The window's own start (its page, its scripts) uses the processor for a while; a loop
  // that spins shows against a program that has settled.
  const long tick = sysconf(_SC_CLK_TCK);
  for (int i = 0; i < 60; ++i) {
    const long t0 = cpu_ticks(program.pid());
    std::this_thread::sleep_for(500ms);
    if (cpu_ticks(program.pid()) - t0 < tick / 20) break;
  }
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 2000; ++i) idle.push_back(std::make_unique<RawConnection>(kPort));
  std::this_thread::sleep_for(500ms);  // the accepts have run out of descriptors by now
  const long ticks_before = cpu_ticks(program.pid());
  std::this_thread::sleep_for(2s);
  const long ticks = cpu_ticks(program.pid()) - ticks_before;
  // A spinning loop takes a whole processor: 2 s of time in these 2 s.
  EXPECT_LT(ticks, tick) << "the accept loop spins while out of descriptors";
  idle.clear();  // their descriptors come free in the program as it reads their ends
  bool answered = false;
  for (int attempt = 0; attempt < 20 && !answered; ++attempt) answered = version_answers(1s);
  EXPECT_TRUE(answered) << "the listener stopped accepting";
}

TEST(ProgramLimits, PictureDownloadsThatNeverEndOrInflateOrTrickleAreAbandoned) {
  ProgramLauncher program;
  START_SERVING(program);
  FakePrinter printer(0, 9100);
  HostilePictureServer pictures(png_file(2, 1, {0, 0, 0, 255, 255, 255, 255, 255}));
  auto print_picture = [&](const std::string& path) {
    RawConnection c(kPort);
    c.send(make_request("POST", "/print", kPort, kJson,
                        R"({"ticket_data":[{"type":"image","url":")" + pictures.url(path) +
                            R"("}],"connection_type":"network","ip_address":")" + printer.host() +
                            R"("})"));
    // The trickle is abandoned at the download's time limit.
    return c.read_reply(false, 90s);
  };
  // A gzipped picture is still decoded and printed.
  EXPECT_EQ(print_picture("/gzip-logo").body, R"({"status":"Printed successfully"})");
  struct Case {
    std::string path;
    HttpReply reply;
  };
  std::vector<Case> cases = {{"/endless", {}}, {"/bomb", {}}, {"/trickle", {}}};
  std::vector<std::thread> clients;
  std::chrono::steady_clock::duration trickled{};
  for (Case& c : cases) {
    clients.emplace_back([&c, &print_picture, &trickled] {
      const auto start = std::chrono::steady_clock::now();
      c.reply = print_picture(c.path);
      if (c.path == "/trickle") trickled = std::chrono::steady_clock::now() - start;
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_LT(trickled, 50s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.reply.status, 500);
    EXPECT_EQ(c.reply.body, R"({"status":"Failed to print: Failed to get bytes"})");
  }
  std::cout << "program peak resident size " << status_kib(program.pid(), "VmHWM") / 1024
            << " MiB\n";
}

// Four prints of the picture at `url` to `printer`, sent at once; their replies.
std::vector<HttpReply> four_prints_at_once(const std::string& url, const FakePrinter& printer) {
  std::vector<HttpReply> replies(4);
  std::vector<std::thread> clients;
  for (auto& reply : replies) {
    clients.emplace_back([&] {
      RawConnection c(kPort);
      c.send(make_request("POST", "/print", kPort, kJson,
                          R"({"ticket_data":[{"type":"image","url":")" + url +
                              R"("}],"connection_type":"network","ip_address":")" + printer.host() +
                              R"("})"));
      reply = c.read_reply(false, 120s);
    });
  }
  for (auto& t : clients) t.join();
  return replies;
}

// Four compressed pictures at once that each inflate past the decoder's limit of 512 MiB: each
// buffer of their bodies is counted in the decode budget of 1 GiB before it is allocated, the
// one a body moves out of too, so the program's peak stays within the budget (plus a margin),
// and each fails at the limit. A string's own growth from the bomb's last step would allocate
// twice the limit for each body.
TEST(ProgramLimits, FourCompressedPicturesPastTheLimitAtOnceStayWithinTheDecodeBudget) {
  ProgramLauncher program;
  START_SERVING(program);
  FakePrinter printer(0, 9100);
  HostilePictureServer pictures(png_file(2, 1, {0, 0, 0, 255, 255, 255, 255, 255}));
  const long before = status_kib(program.pid(), "VmHWM");
  const std::vector<HttpReply> replies = four_prints_at_once(pictures.url("/bomb"), printer);
  for (const HttpReply& r : replies) {
    EXPECT_EQ(r.body, R"({"status":"Failed to print: Failed to get bytes"})");
  }
  const long growth_mib = (status_kib(program.pid(), "VmHWM") - before) / 1024;
  std::cout << "peak resident size grew by " << growth_mib << " MiB\n";
  if (!test::kAddressSanitizer) {
    EXPECT_LT(growth_mib, 1024 + 256);
  }
}

// Each picture decodes to 484 MB, under the decoder's limit of 512 MiB; four prints at once
// stay within the process's decode budget of 1 GiB (plus a margin) and all print.
TEST(ProgramLimits, FourHugePicturesAtOnceStayWithinTheDecodeBudgetAndAllPrint) {
  ProgramLauncher program;
  START_SERVING(program);
  FakePrinter printer(0, 9100);
  PictureServer pictures;
  pictures.serve("/huge.png", 200, huge_png(11000, 11000));
  const long before = status_kib(program.pid(), "VmHWM");
  const std::vector<HttpReply> replies = four_prints_at_once(pictures.url("/huge.png"), printer);
  for (const HttpReply& r : replies) EXPECT_EQ(r.body, R"({"status":"Printed successfully"})");
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(printer.next_ticket().has_value());
  const long growth_mib = (status_kib(program.pid(), "VmHWM") - before) / 1024;
  std::cout << "peak resident size grew by " << growth_mib << " MiB\n";
  if (!test::kAddressSanitizer) {
    EXPECT_LT(growth_mib, 1024 + 256);
  }
}

}  // namespace
}  // namespace tav::test
