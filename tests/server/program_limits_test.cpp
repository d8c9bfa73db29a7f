// The built program on 127.0.0.1:5173 where sizes and counts are large or hostile: bodies
// above the HTTP library's default limit, thousands of idle connections under a low limit of
// open files, picture servers that never end, and pictures that decode to huge rasters.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "http_client.h"
#include "program_launcher.h"
#include "support/fake_printer.h"
#include "sync/large_catalogue.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

constexpr uint16_t kPort = 5173;
const std::string kJson = "Content-Type: application/json\r\n";

// The program needs a display; without one there is nothing to test.
#define START_SERVING(program)                                         \
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display"; \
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

TEST(ProgramLimits, OutOfDescriptorsTheListenerNeitherSpinsNorStops) {
  raise_own_open_file_limit(4096);
  ProgramLauncher program("-n 1024");  // soft and hard: the program cannot raise it
  START_SERVING(program);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 2000; ++i) idle.push_back(std::make_unique<RawConnection>(kPort));
  std::this_thread::sleep_for(500ms);  // the accepts have run out of descriptors by now
  const long ticks_before = cpu_ticks(program.pid());
  std::this_thread::sleep_for(2s);
  const long ticks = cpu_ticks(program.pid()) - ticks_before;
  EXPECT_LT(ticks, sysconf(_SC_CLK_TCK) / 2) << "the accept loop spins while out of descriptors";
  idle.clear();  // their descriptors come free in the program as it reads their ends
  bool answered = false;
  for (int attempt = 0; attempt < 20 && !answered; ++attempt) answered = version_answers(1s);
  EXPECT_TRUE(answered) << "the listener stopped accepting";
}

}  // namespace
}  // namespace tav::test
