// A process killed in the middle of a large import leaves the complete old catalogue.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "catalogue_fixture.h"
#include "commands/data_commands.h"
#include "db/database.h"
#include "db/migrations.h"
#include "large_catalogue.h"
#include "support/console_capture.h"
#include "sync/sync_handlers.h"
#include "sync_fixture.h"

namespace tav::test {
namespace {

// Tells the parent through a pipe when the import is inside its transaction ('r', once the old
// catalogue is deleted) and when it has committed ('c').
class SignalSink : public console::Sink {
 public:
  explicit SignalSink(int fd) : fd_(fd) {}
  void write(int, std::string_view text) override {
    if (text.find("Datos anteriores eliminados") != std::string_view::npos) send('r');
    if (text.find("Sincronización completa exitosa") != std::string_view::npos) send('c');
  }

 private:
  void send(char c) { (void)!::write(fd_, &c, 1); }
  int fd_;
};

// Reads one byte within the time limit; 0 on time-out or end of the pipe.
char read_signal(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return 0;
  char c = 0;
  return ::read(fd, &c, 1) == 1 ? c : 0;
}

std::string catalogue_and_queue(db::Connection& conn) {
  std::string s;
  for (const char* t : {"establishments", "zones", "tables", "menus", "sections", "items",
                        "printers", "pending_registers"}) {
    s += std::string(t) + ":\n";
    for (const auto& row : query(conn, std::string("SELECT * FROM ") + t + " ORDER BY id")) {
      for (const auto& col : row) s += col + "|";
      s += "\n";
    }
  }
  return s;
}

TEST(CrashDuringImport, KilledChildLeavesTheOldCatalogueWhole) {
  TempDir dir;
  const auto file = dir.path() / "tavolerina.db";
  std::string before;
  {
    db::DbHandle db(open_migrated_db(dir));
    ConsoleCapture quiet;
    ASSERT_TRUE(sync::handle_full_sync(full_sync(catalogue_body()), db).ok());
    queue_bill(db, "register_1_t1_1", 1);
    auto g = db.lock();
    before = catalogue_and_queue(g->conn());
  }
  // Built before the fork, so the child spends its time importing.
  const auto big = full_sync(large_catalogue_body("e1", 50, 500, 40, 20, 200, 20));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    SignalSink sink(fds[1]);
    console::set_sink(&sink);
    auto conn = db::open_database_file(file);
    if (!conn.ok()) _exit(2);
    db::DbHandle db(conn.take());
    // The parent kills this process inside the import; an import that ends says how.
    _exit(sync::handle_full_sync(big, db).ok() ? 0 : 3);
  }
  close(fds[1]);
  const char first = read_signal(fds[0], 60000);
  // A moment more, so that part of the new catalogue is written inside the transaction.
  const char second = read_signal(fds[0], 150);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(fds[0]);
  ASSERT_EQ(first, 'r') << "the child never reached the import";
  ASSERT_NE(second, 'c') << "the import finished before the kill; make the catalogue larger";
  ASSERT_TRUE(WIFSIGNALED(status));

  // The next start: open, migrate, read.
  ConsoleCapture cap;
  auto conn = db::open_database_file(file);
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(db::run_migrations(*conn).ok());
  EXPECT_EQ(catalogue_and_queue(*conn), before);
  db::DbHandle db(conn.take());
  auto zones = commands::get_zones_with_tables(db);
  ASSERT_TRUE(zones.ok()) << zones.error().message();
  EXPECT_NE(zones->find(R"("externalId":"z1","name":"Sala")"), std::string::npos) << *zones;
}

}  // namespace
}  // namespace tav::test
