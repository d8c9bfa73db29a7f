// The CUPS spooler for real: a private cupsd on a loopback port with a raw queue whose device
// is the fake printer.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "printing/discovery.h"
#include "printing/jobs.h"
#include "printing/spooler_driver.h"
#include "printing/ticket_renderer.h"
#include "support/console_capture.h"
#include "support/fake_printer.h"
#include "support/temp_dir.h"

// Declared outside the namespace, where it names the C library's variable; spawn hands it on so
// that children get this process's environment.
extern char** environ;

namespace tav::printing {
namespace {

constexpr char kCupsd[] = "/usr/sbin/cupsd";
constexpr char kLpadmin[] = "/usr/sbin/lpadmin";

// Binds to port 0, so that the system picks a free port, and reads the choice back with
// getsockname. The socket is closed before the return because the caller wants the port for cupsd,
// or wants it with no listener.
uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// A successful connect shows only that something accepts on the port, which is enough to know that
// cupsd has opened its listener.
bool port_answers(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  ::close(fd);
  return ok;
}

// Starts args[0] with stdout and stderr appended to `output`, and gives the process id or -1.
// There is no PATH search, so args[0] must be a full path.
pid_t spawn(const std::vector<std::string>& args, const std::string& output) {
  std::vector<char*> argv;
  // The array points into `args`, which must stay unchanged until posix_spawn has returned; the
  // null entry marks its end.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // The actions run in this order in the child: descriptor 1 is opened on the file first, and then
  // 2 becomes a copy of it.
  posix_spawn_file_actions_addopen(&fa, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno, and the pid is then not to be
  // relied on, so it is set back to -1.
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Waits at most `limit` for the process; kills it when it does not end.
int wait_bounded(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG waitpid gives 0 as long as the process runs, and its id once it has ended and
  // been reaped.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Exit codes run from 0 to 255, so -1 cannot be mistaken for one; it stands for an end by
  // signal, here or after the limit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives each test its own cupsd, queue and fake printer. googletest runs TearDown even when SetUp
// skips or fails, so cupsd_ must hold a live process id or -1 at every exit from SetUp.
class PrivateCups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kCupsd, X_OK) != 0 || ::access(kLpadmin, X_OK) != 0) {
      GTEST_SKIP() << "cupsd is not installed";
    }
    const auto& d = dir_.path();
    ::chmod(d.c_str(), 0755);  // the backends run as the spooler's own user
    for (const char* sub : {"spool", "cache", "state", "tmp", "log", "ppd"}) {
      std::filesystem::create_directories(d / sub);
    }
    port_ = free_loopback_port();
    // The temporary stream is closed at the end of the statement, so the file is complete on disk
    // before cupsd reads it. Access is open without a login, which lets lpadmin add the queue, and
    // the daemon listens on loopback only.
    std::ofstream(d / "cupsd.conf")
        << "Listen 127.0.0.1:" << port_ << "\n"
        << "LogLevel warn\nBrowsing Off\nWebInterface No\n"
           "DefaultAuthType None\n"
           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
           "<Policy default>\n  <Limit All>\n    Order allow,deny\n"
           "    Allow all\n  </Limit>\n</Policy>\n";
    // Everything cupsd writes goes below the test folder, apart from a spooler already running on
    // the machine. Only the backends and data files are the installed ones.
    std::ofstream(d / "cups-files.conf")
        << "ServerRoot " << d.string() << "\nRequestRoot " << (d / "spool").string()
        << "\nCacheDir " << (d / "cache").string() << "\nStateDir " << (d / "state").string()
        << "\nTempDir " << (d / "tmp").string() << "\nErrorLog " << (d / "log/error_log").string()
        << "\nAccessLog " << (d / "log/access_log").string() << "\nPageLog "
        << (d / "log/page_log").string()
        << "\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nSandboxing Relaxed\n";
    // -f keeps cupsd in the foreground. Without it the daemon would move to another process, and
    // cupsd_ would no longer be the one to watch and stop.
    cupsd_ = spawn(
        {kCupsd, "-f", "-c", (d / "cupsd.conf").string(), "-s", (d / "cups-files.conf").string()},
        (d / "log/cupsd_output").string());
    ASSERT_GT(cupsd_, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!port_answers(port_)) {
      int status = 0;
      // Also reaps a cupsd that ended early. Its id may then be reused, so cupsd_ goes back to -1
      // and TearDown signals nobody.
      if (::waitpid(cupsd_, &status, WNOHANG) == cupsd_) {
        cupsd_ = -1;
        GTEST_SKIP() << "cupsd could not start here; see its output in the test folder";
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "cupsd did not answer";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string server = "127.0.0.1:" + std::to_string(port_);
    ::setenv("CUPS_SERVER", server.c_str(), 1);
    cupsSetServer(nullptr);  // this thread read the old setting already, maybe
    // -E must follow -p: there it enables the queue and lets it accept jobs, while before -p it
    // would ask for encryption. The raw model runs no filters, so the socket device passes the
    // bytes on unchanged.
    pid_t admin =
        spawn({kLpadmin, "-h", server, "-p", "Ticket_Barra", "-E", "-v",
               "socket://" + printer_.host() + ":" + std::to_string(printer_.port()), "-m", "raw"},
              (d / "log/lpadmin_output").string());
    ASSERT_GT(admin, 0);
    ASSERT_EQ(wait_bounded(admin, std::chrono::seconds(30)), 0) << "lpadmin failed";
  }

  // Asks cupsd to end and kills it after 10 s. This happens before the members are destroyed, so
  // the daemon is gone before its folder and printer are.
  void TearDown() override {
    if (cupsd_ > 0) {
      ::kill(cupsd_, SIGTERM);
      wait_bounded(cupsd_, std::chrono::seconds(10));
    }
    ::unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
  }

  test::TempDir dir_;
  test::FakePrinter printer_;
  uint16_t port_ = 0;
  pid_t cupsd_ = -1;
};

const auto kWait = std::chrono::seconds(60);

TEST_F(PrivateCups, TicketAndDrawerArriveByteForByte) {
  std::vector<TicketElement> t =
      read_ticket(
          R"([{"type":"heading1","text":"Mesa 4","format":["center"]},{"type":"qrCode","content":"x"}])")
          .take();
  Result<void> r = print_via_spooler("Ticket_Barra", t, {}, 50);
  ASSERT_TRUE(r.ok()) << r.error().full();
  auto got = printer_.next_ticket(kWait);
  ASSERT_TRUE(got) << "no job reached the fake printer";
  // Printing through the spooler adds one newline after the rendered ticket; the drawer command
  // below arrives without one, as exactly five bytes.
  std::string expected = render_ticket(t, {}, 50)->bytes() + "\n";
  EXPECT_EQ(*got, expected) << test::first_difference(expected, *got);

  // Starts after the ticket is printed, so that the output compared below comes from the drawer
  // command alone.
  test::ConsoleCapture console;
  ASSERT_TRUE(kick_drawer_spooler("Ticket_Barra").ok());
  EXPECT_EQ(printer_.next_ticket(kWait), test::hex_bytes("1B 70 00 19 FA"));
  EXPECT_EQ(console.out(),
            "Intentando abrir cajón por impresora Windows: Ticket_Barra\n"
            "Comando de cajón enviado exitosamente por impresora Windows (5 bytes)\n");
}

TEST_F(PrivateCups, QueuesAreListedAndFoundByPseudoIds) {
  auto list = list_windows_printers();
  ASSERT_TRUE(list.ok()) << list.error().message();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "Ticket_Barra");
  EXPECT_FALSE((*list)[0].driver_name.empty());

  // The ids are derived from the queue name. print_usb_job, given these instead of a real
  // device's, has to find its way back to the queue, so the empty ticket arrives with the
  // spooler's extra newline.
  auto ids = pseudo_usb_ids("Ticket_Barra");
  ASSERT_TRUE(print_usb_job({}, {}, 50, ids.vendor, ids.product).ok());
  EXPECT_EQ(printer_.next_ticket(kWait), render_ticket({}, {}, 50)->bytes() + "\n");
}

// The two calls word the same failure differently: printing puts "IO error: " in front, the drawer
// command does not.
TEST_F(PrivateCups, UnknownQueueFailsToOpen) {
  Result<void> r = print_via_spooler("Nadie", {}, {}, 50);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "IO error: Failed to open printer: Nadie");
  Result<void> d = kick_drawer_spooler("Nadie");
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message(), "Failed to open printer: Nadie");
}

}  // namespace
}  // namespace tav::printing

namespace tav::printing {
namespace {

// Needs no installed cupsd, so it stays outside the fixture and also runs where those tests are
// skipped.
TEST(CupsUnreachable, ListFailsAndLookupsFindNothing) {
  uint16_t port = free_loopback_port();  // nothing listens there
  std::string server = "127.0.0.1:" + std::to_string(port);
  ::setenv("CUPS_SERVER", server.c_str(), 1);
  cupsSetServer(nullptr);
  EXPECT_FALSE(list_windows_printers().ok());
  auto ids = pseudo_usb_ids("Ticket_Barra");
  // The lookup has no error to return: an unreachable server looks the same as no match, whereas
  // listing reports a failure.
  EXPECT_EQ(find_spooler_printer_by_pseudo_ids(ids.vendor, ids.product), std::nullopt);
  Result<void> r = print_via_spooler("Ticket_Barra", {}, {}, 50);
  ASSERT_FALSE(r.ok());
  // The same text as for an unknown queue, so callers cannot tell the two cases apart by the
  // message.
  EXPECT_EQ(r.error().message(), "IO error: Failed to open printer: Ticket_Barra");
  ::unsetenv("CUPS_SERVER");
  cupsSetServer(nullptr);
}

}  // namespace
}  // namespace tav::printing
