// The print and drawer jobs: network jobs against a fake printer, USB jobs' order of ways
// against the fake platform.
#include "printing/jobs.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <thread>

#include "printing/discovery.h"
#include "printing/fake_platform.h"
#include "printing/network_driver.h"
#include "printing/ticket_renderer.h"
#include "support/console_capture.h"
#include "support/fake_printer.h"

namespace tav::printing {
namespace {

using test::hex_bytes;

const std::string kKick = hex_bytes("1B 70 00 19 FA");

std::vector<TicketElement> sample_ticket() {
  return read_ticket(R"([{"type":"heading1","text":"Bar Pepe","format":["center"]},
    {"type":"listOrders","orders":[{"text":"Ca\u00f1a","quantity":2,"price":1.8,"total":3.6,"description":[]}]},
    {"type":"qrCode","content":"https://example.invalid/f?h=abc"}])")
      .take();
}

// The expected bytes come from the renderer itself, so the job tests prove delivery and not the
// ticket format, which the golden streams in renderer_test.cpp pin down. A test that passes its
// job a length other than 50 must pass the same one here.
std::string rendered(const std::vector<TicketElement>& t, size_t max_length = 50) {
  return render_ticket(t, {}, max_length)->bytes();
}

// A loopback port where nothing listens: bound, never listening, so connects are refused.
struct ClosedPort {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  uint16_t port = 0;
  ClosedPort() {
    // Zeroing the address leaves sin_port at 0, which makes bind pick a free port; getsockname
    // then reads back which one.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  // Keeping the descriptor open until here stops the kernel from handing the port to another
  // socket during a test.
  ~ClosedPort() { ::close(fd); }
};

TEST(NetworkJobs, PrintSendsTheWholeTicketOnOneConnection) {
  test::FakePrinter printer;
  auto t = sample_ticket();
  // A length of 42 instead of the default 50 is used on both sides, so a job that ignored its
  // max_length argument would give different order lines and fail.
  Result<void> r = print_network_job(printer.host(), printer.port(), std::nullopt, t, {}, 42);
  ASSERT_TRUE(r.ok()) << r.error().full();
  auto got = printer.next_ticket();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, rendered(t, 42)) << test::first_difference(rendered(t, 42), *got);
  EXPECT_EQ(printer.connections(), 1);
}

TEST(NetworkJobs, HostNamesResolveAndTimeoutsNeedLiterals) {
  test::FakePrinter printer(1);  // 127.0.0.1, which "localhost" resolves to
  ASSERT_TRUE(print_network_job("localhost", printer.port(), std::nullopt, {}, {}, 50).ok());
  EXPECT_EQ(printer.next_ticket(), rendered({}));
  ASSERT_TRUE(open_drawer_network_job("127.0.0.1", printer.port(), std::chrono::seconds(2)).ok());
  EXPECT_EQ(printer.next_ticket(), kKick);

  // Name and port are the ones that just printed; only the time-out is new. With a time-out the
  // host must be an address literal, so the job ends with the same message as for a refused
  // connection.
  Result<void> r = open_drawer_network_job("localhost", printer.port(), std::chrono::seconds(2));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Failed to open network driver");
}

TEST(NetworkJobs, DrawerKickIsFiveBytesAndNothingPrinted) {
  test::FakePrinter printer;
  test::ConsoleCapture console;
  ASSERT_TRUE(open_drawer_network_job(printer.host(), printer.port(), std::nullopt).ok());
  EXPECT_EQ(printer.next_ticket(), kKick);
  EXPECT_EQ(console.out(), "");
}

TEST(NetworkJobs, NothingListening) {
  ClosedPort closed;
  for (auto timeout : {std::optional<std::chrono::milliseconds>{},
                       std::optional<std::chrono::milliseconds>{std::chrono::seconds(1)}}) {
    Result<void> p = print_network_job("127.0.0.1", closed.port, timeout, sample_ticket(), {}, 50);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().message(), "Failed to open network driver");
    // The outer message is fixed text, and the system's reason sits one level down in the cause.
    // The pointer is checked first because the next line dereferences it.
    ASSERT_NE(p.error().cause(), nullptr);
    EXPECT_EQ(p.error().cause()->message(), "IO error: Connection refused");
    Result<void> d = open_drawer_network_job("127.0.0.1", closed.port, timeout);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().message(), "Failed to open network driver");
  }
}

// A printer that never answers the connection: without a time-out of the caller's, both jobs
// give up after the system's connect time-out (shortened here; the server's tests and the
// till's window show the real one), for an address and for a name alike.
TEST(NetworkJobs, APrinterThatNeverAnswersIsGivenUpAfterTheSystemConnectTimeOut) {
  ASSERT_EQ(NetworkDriver::system_connect_timeout(), std::chrono::seconds(21));
  constexpr auto kLimit = std::chrono::milliseconds(600);
  NetworkDriver::set_system_connect_timeout(kLimit);
  test::FakePrinter printer(1);  // 127.0.0.1, which "localhost" resolves to
  printer.never_answer();
  using Job = std::function<Result<void>(const std::string&)>;
  const std::vector<std::pair<std::string, Job>> jobs = {
      {"print",
       [&](const std::string& host) {
         return print_network_job(host, printer.port(), std::nullopt, sample_ticket(), {}, 50);
       }},
      {"drawer", [&](const std::string& host) {
         return open_drawer_network_job(host, printer.port(), std::nullopt);
       }}};
  for (const auto& [name, job] : jobs) {
    for (const std::string host : {"127.0.0.1", "localhost"}) {
      SCOPED_TRACE(name + " to " + host);
      const auto start = std::chrono::steady_clock::now();
      Result<void> r = job(host);
      const auto took = std::chrono::steady_clock::now() - start;
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message(), "Failed to open network driver");
      // The lower bound shows that the job waited out the limit instead of being refused early.
      // The upper one, 2.6 seconds, leaves room for a slow machine and still lies far below the
      // default 21 seconds.
      EXPECT_GE(took, kLimit);
      EXPECT_LT(took, kLimit + std::chrono::seconds(2));
    }
  }
  // The limit is static, so without this the later tests in the process would go on with 600 ms.
  NetworkDriver::set_system_connect_timeout(NetworkDriver::kSystemConnectTimeout);
}

TEST(NetworkJobs, PrinterDroppingTheConnectionIsAnError) {
  // Accepts, then closes at once: the job must fail with the socket's error, not crash.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.3", &a.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ::listen(fd, 1);
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread dropper([fd] {
    int c = ::accept(fd, nullptr, nullptr);
    linger l{1, 0};  // reset rather than a clean close
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
    ::close(c);
  });
  // About 20 MB, more than the socket buffers of both ends hold, so the write is still
  // going when the reset arrives.
  std::vector<TicketElement> big;
  for (int i = 0; i < 200000; ++i) big.push_back({Text{std::string(60, 'x'), std::nullopt}});
  Result<void> r = print_network_job("127.0.0.3", ntohs(a.sin_port), std::nullopt, big, {}, 50);
  dropper.join();
  ::close(fd);
  // Assertions that can return wait until the thread is joined: destroying a joinable std::thread
  // would terminate the process.
  ASSERT_FALSE(r.ok());
  // rfind from position 0 is a starts-with test. Only the prefix is fixed, because a write that
  // meets the reset may report either a reset or a broken pipe, depending on when it arrives.
  EXPECT_EQ(r.error().message().rfind("IO error: ", 0), 0u) << r.error().message();
}

// A kitchen ticket of 30 lines, each with two notes: longer than what a printer's system takes of
// a connection that the printer has not read.
std::vector<TicketElement> kitchen_ticket() {
  std::string orders;
  for (int i = 0; i < 30; ++i) {
    orders += std::string(i == 0 ? "" : ",") +
              R"({"text":"Croquetas de jam\u00f3n","quantity":2,"price":1.5,"total":3.0,)"
              R"("description":["sin sal","al punto"]})";
  }
  return read_ticket(R"([{"type":"heading1","text":"Mesa 4"},{"type":"listOrders","orders":[)" +
                     orders + "]}]")
      .take();
}

// A printer that resets the connection once it accepted it, at once or after reading the
// first bytes (rebooting, or power-cycled mid-ticket). A ticket longer than what the printer's
// system takes unread is never acknowledged whole before the reset: every such job fails. A
// shorter one, or a drawer kick, may be acknowledged first: its job fails when the reset comes
// within the wait that follows, and one that answered done had its reset come later than that
// wait. A drawer kick shorter than the bytes the printer reads before its reset is read whole
// and the connection closed: it opened.
TEST(NetworkJobs, APrinterThatResetsTheConnectionFailsTheJobWhereTheResetIsSeen) {
  const std::vector<TicketElement> kitchen = kitchen_ticket();
  // The kFails rows rest on the kitchen ticket being too long to be taken whole, so the test stops
  // here if a change to the ticket or the renderer makes it 2048 bytes or shorter.
  ASSERT_GT(rendered(kitchen).size(), 2048u);
  std::vector<TicketElement> large;  // about 200 KiB
  for (int i = 0; i < 3300; ++i) large.push_back({Text{std::string(60, 'x'), std::nullopt}});
  using Job = std::function<Result<void>(const test::FakePrinter&)>;
  // The returned job holds only a reference to its ticket. The tickets must therefore be named
  // variables that outlive the cases table; print(sample_ticket()) would leave the job with a
  // dangling reference.
  auto print = [](const std::vector<TicketElement>& ticket) {
    return [&ticket](const test::FakePrinter& p) {
      return print_network_job(p.host(), p.port(), std::nullopt, ticket, {}, 50);
    };
  };
  const std::vector<TicketElement> short_ticket = sample_ticket();
  const Job drawer = [](const test::FakePrinter& p) {
    return open_drawer_network_job(p.host(), p.port(), std::nullopt);
  };
  // kFails demands an error in every round and kDone success in every round. The middle value
  // accepts either, but a success must then be borne out by the times measured below.
  enum Outcome { kFails, kFailsWhenTheResetCameInTime, kDone };
  struct Case {
    const char* name;
    size_t reset_after;
    Job job;
    // Whether the acknowledgement or the reset comes first is a race, so a case is repeated to
    // give both orders a chance.
    int rounds;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"kitchen ticket, reset at once", 0, print(kitchen), 40, kFails},
      {"kitchen ticket, reset after 16 bytes", 16, print(kitchen), 40, kFails},
      {"ticket of 200 KiB, reset after 16 bytes", 16, print(large), 10, kFails},
      {"short ticket, reset at once", 0, print(short_ticket), 40, kFailsWhenTheResetCameInTime},
      {"short ticket, reset after 16 bytes", 16, print(short_ticket), 40,
       kFailsWhenTheResetCameInTime},
      {"drawer, reset at once", 0, drawer, 40, kFailsWhenTheResetCameInTime},
      {"drawer, reset after 16 bytes", 16, drawer, 10, kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh printer per case starts its connection numbers at 0 again. Each job makes one
    // connection, so round i is connection i, and reset_time(i) below belongs to that job.
    test::FakePrinter printer;
    printer.reset_connections(c.reset_after);
    for (int i = 0; i < c.rounds; ++i) {
      const auto start = std::chrono::steady_clock::now();
      Result<void> r = c.job(printer);
      const auto took = std::chrono::steady_clock::now() - start;
      // The five-byte kick never reaches the 16 bytes after which the printer resets, so this row
      // has no reset time to look up.
      if (c.outcome == kDone) {
        EXPECT_TRUE(r.ok()) << r.error().full();
        continue;
      }
      const auto reset = printer.reset_time(i);
      ASSERT_TRUE(reset.has_value()) << "job " << i;
      if (!r.ok()) {
        EXPECT_EQ(r.error().message(), "IO error: Connection reset by peer");
        continue;
      }
      // Only a job that answered done gets this far. For a kFails row that alone is the failure;
      // for the others the two checks below decide whether the reset really came too late.
      EXPECT_NE(c.outcome, kFails) << "job " << i << " answered done";
      EXPECT_GE(took, NetworkDriver::kResetWindow) << "job " << i;
      // The start lies before connecting and sending, so a reset that came after the wait is more
      // than kResetWindow later than it. A smaller gap would mean that the job overlooked a reset
      // it had time to see.
      EXPECT_GT(*reset - start, NetworkDriver::kResetWindow) << "job " << i;
    }
    if (c.outcome == kDone) EXPECT_EQ(printer.resets(), 0);
  }
}

// A printer that reads the whole ticket and keeps the connection open: the job answers once
// its TCP acknowledged the ticket and a short wait for a reset passed, not when the printer
// closes.
TEST(NetworkJobs, APrinterThatKeepsTheConnectionOpenHasPrinted) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.4", &a.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  ::listen(fd, 1);
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::string received;
  std::promise<void> answered;
  std::thread keeper([fd, &received, job_done = answered.get_future()] {
    int c = ::accept(fd, nullptr, nullptr);
    char buf[4096];
    for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) received.append(buf, n);
    // The job's result is awaited with the printer's end still open. The ten-second cap keeps a
    // job that waits for the printer's close from hanging the test: it returns late and fails the
    // upper bound below.
    job_done.wait_for(std::chrono::seconds(10));
    ::close(c);
  });
  const auto start = std::chrono::steady_clock::now();
  Result<void> r =
      print_network_job("127.0.0.4", ntohs(a.sin_port), std::nullopt, sample_ticket(), {}, 50);
  const auto took = std::chrono::steady_clock::now() - start;
  // This must come before join, or the keeper would sit out its ten seconds.
  answered.set_value();
  keeper.join();
  ::close(fd);
  ASSERT_TRUE(r.ok()) << r.error().full();
  // The lower bound shows that the wait for a late reset took place. One second is far below the
  // keeper's ten, so a job that needed the printer to close first could not pass.
  EXPECT_GE(took, NetworkDriver::kResetWindow);
  EXPECT_LT(took, std::chrono::seconds(1));
  EXPECT_EQ(received, rendered(sample_ticket()));
}

// --- USB jobs: the fixed order of ways ---

const auto kPos80 = pseudo_usb_ids("POS-80");

struct UsbCase {
  const char* name;
  uint16_t vendor, product;
  std::vector<platform::InstalledPrinter> printers;
  bool spooler_list_fails;
  bool usb_device;   // a USB device with the requested ids is attached
  bool serial_port;  // a USB serial port reports the requested ids
  // Expected outcomes:
  std::string print_goes_to;   // "spooler:<name>", "usb", "serial", or "" for an error
  // Kept apart from the print target because the two can differ: with vendor 0x1FC9 the print job
  // takes the first printer, Caja, while the drawer job finds Ticket POS 58 by its words.
  std::string drawer_goes_to;  // the same for the drawer job
  std::string error;           // print job error when it fails
  // A row that leaves this empty does not have its drawer output compared; it does not stand for
  // silence.
  std::string drawer_console;  // console lines of the drawer job
};

// The rows take the ways away one after another. Ids made from a printer name go straight to the
// spooler even with a device attached; then come direct USB, a serial port with the same ids, a
// spooler printer whose name holds a brand word, and last the first printer in the list.
TEST(UsbJobs, OrderOfWays) {
  // The pseudo ids are computed, so their console text is built here. The fixed ids stand in the
  // rows as decimal text: 0x03F0 and 0x1234 appear as 1008 and 4660.
  const std::string vidpid_pos =
      "VID: " + std::to_string(kPos80.vendor) + ", PID: " + std::to_string(kPos80.product);
  const std::vector<UsbCase> cases = {
      {"pseudo ids win over an attached device",
       kPos80.vendor,
       kPos80.product,
       {{"Caja", "Generic"}, {"POS-80", "POS-80 driver"}},
       false,
       true,
       true,
       "spooler:POS-80",
       "spooler:POS-80",
       "",
       "Intentando abrir cajón por USB - " + vidpid_pos +
           "\nEncontrada impresora Windows por hash: POS-80\n"
           "Intentando abrir cajón por impresora Windows: POS-80\n"
           "Comando de cajón enviado exitosamente por impresora Windows (5 bytes)\n"},
      {"native USB device",
       0x04B8,
       0x0202,
       {{"Cocina EPSON", "x"}},
       false,
       true,
       true,
       "usb",
       "usb",
       "",
       "Intentando abrir cajón por USB - VID: 1208, PID: 514\nUSB directo abierto correctamente\n"},
      {"USB serial port",
       0x0416,
       0x5011,
       {{"Cocina EPSON", "x"}},
       false,
       false,
       true,
       "serial",
       "serial",
       "",
       "Intentando abrir cajón por USB - VID: 1046, PID: 20497\n"
       "USB directo falló: IO error: USB device not found\n"
       "Intentando abrir cajón por puerto COM: /dev/ttyUSB7\n"
       "Comando de cajón enviado exitosamente por COM\n"},
      {"brand words of HP",
       0x03F0,
       0x1234,
       {{"Caja", "a"}, {"Oficina HP", "b"}},
       false,
       false,
       false,
       "spooler:Oficina HP",
       "spooler:Oficina HP",
       "",
       "Intentando abrir cajón por USB - VID: 1008, PID: 4660\n"
       "USB directo falló: IO error: USB device not found\n"
       "Puerto COM no encontrado, intentando impresora Windows\n"
       "Encontrada impresora Windows: Oficina HP\n"
       "Intentando abrir cajón por impresora Windows: Oficina HP\n"
       "Comando de cajón enviado exitosamente por impresora Windows (5 bytes)\n"},
      {"first printer holding any word wins",
       0x03F0,
       0x1234,
       {{"Caja", "a"}, {"Barra Hewlett", "b"}, {"HP 2", "c"}},
       false,
       false,
       false,
       "spooler:Barra Hewlett",
       "spooler:Barra Hewlett",
       "",
       ""},
      {"no brand word: first printer",
       0x03F0,
       0x1234,
       {{"Caja", "a"}, {"Barra", "b"}},
       false,
       false,
       false,
       "spooler:Caja",
       "spooler:Caja",
       "",
       "Intentando abrir cajón por USB - VID: 1008, PID: 4660\n"
       "USB directo falló: IO error: USB device not found\n"
       "Puerto COM no encontrado, intentando impresora Windows\n"
       "Usando primera impresora disponible: Caja\n"
       "Intentando abrir cajón por impresora Windows: Caja\n"
       "Comando de cajón enviado exitosamente por impresora Windows (5 bytes)\n"},
      {"0x1FC9 has words only for the drawer",
       0x1FC9,
       0x2016,
       {{"Caja", "a"}, {"Ticket POS 58", "b"}},
       false,
       false,
       false,
       "spooler:Caja",
       "spooler:Ticket POS 58",
       "",
       ""},
      {"vendor without words",
       0x1234,
       0x0001,
       {{"Barra epson", "a"}, {"Caja", "b"}},
       false,
       false,
       false,
       "spooler:Barra epson",
       "spooler:Barra epson",
       "",
       ""},
      {"lower-casing is Unicode",
       0x04B8,
       0x0001,
       {{"Caja", "a"}, {"ÉPSON EPSON", "b"}},
       false,
       false,
       false,
       "spooler:ÉPSON EPSON",
       "spooler:ÉPSON EPSON",
       "",
       ""},
      {"empty printer list",
       0x04B8,
       0x0202,
       {},
       false,
       false,
       false,
       "",
       "",
       "USB failed and no Windows printer available: IO error: USB device not found",
       "Intentando abrir cajón por USB - VID: 1208, PID: 514\n"
       "USB directo falló: IO error: USB device not found\n"
       "Puerto COM no encontrado, intentando impresora Windows\n"
       "No se encontró ningún método para abrir el cajón\n"},
      {"printer list unavailable",
       0x04B8,
       0x0202,
       {{"EPSON", "a"}},
       true,
       false,
       false,
       "",
       "",
       "USB failed and no Windows printer available: IO error: USB device not found",
       ""},
  };
  for (const UsbCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool drawer : {false, true}) {
      SCOPED_TRACE(drawer ? "drawer" : "print");
      test::FakePlatform fake;
      fake.spooler.printers = c.printers;
      fake.spooler.list_fails = c.spooler_list_fails;
      if (c.usb_device) fake.usb.devices.push_back({c.vendor, c.product, {}, {}, {}});
      fake.serial.ports.push_back({"/dev/ttyS0", false, 0, 0});  // a built-in port: no USB ids
      if (c.serial_port) fake.serial.ports.push_back({"/dev/ttyUSB7", true, c.vendor, c.product});

      test::ConsoleCapture console;
      auto t = sample_ticket();
      Result<void> r = drawer ? open_drawer_usb_job(c.vendor, c.product)
                              : print_usb_job(t, {}, 50, c.vendor, c.product);
      const std::string& target = drawer ? c.drawer_goes_to : c.print_goes_to;
      const std::string payload = drawer ? kKick : rendered(t);

      if (target.empty()) {
        ASSERT_FALSE(r.ok());
        // The drawer message also names the COM port, so it is spelled out here. One text serves
        // both failing rows because the USB error at its end is the same.
        EXPECT_EQ(r.error().message(),
                  drawer ? "USB failed, no COM port, and no Windows printer available: IO error: "
                           "USB device not found"
                         : c.error);
      } else {
        ASSERT_TRUE(r.ok()) << r.error().full();
      }
      size_t spooled = fake.spooler.jobs.size();
      if (target.rfind("spooler:", 0) == 0) {
        ASSERT_EQ(spooled, 1u);
        // The prefix "spooler:" has eight characters, so substr(8) turns "spooler:POS-80" into
        // "POS-80".
        EXPECT_EQ(fake.spooler.jobs[0].printer, target.substr(8));
        EXPECT_EQ(fake.spooler.jobs[0].title, drawer ? "Drawer Command" : "Tavolerina Print Job");
        // Printing through the spooler appends one newline to the ticket, while the drawer command
        // goes out as exactly its five bytes.
        EXPECT_EQ(fake.spooler.jobs[0].bytes, drawer ? kKick : payload + "\n");
      } else {
        EXPECT_EQ(spooled, 0u);
      }
      std::vector<std::string> usb_writes =
          c.usb_device ? fake.usb.devices[0].transfers : std::vector<std::string>{};
      if (target == "usb") {
        if (drawer) {
          EXPECT_EQ(usb_writes, std::vector<std::string>{kKick});  // one transfer, no flush
        } else {
          // How the ticket is divided into transfers is left open, so the pieces are joined before
          // comparing.
          std::string all;
          for (auto& w : usb_writes) all += w;
          EXPECT_EQ(all, payload);
        }
      } else {
        EXPECT_TRUE(usb_writes.empty());
      }
      // Unlike the spooler, the serial way adds nothing to the payload. The other ways must leave
      // the port untouched, as in the native USB row, where a matching port is present too.
      EXPECT_EQ(fake.serial.written["/dev/ttyUSB7"], target == "serial" ? payload : "");
      EXPECT_EQ(fake.serial.written["/dev/ttyS0"], "");
      if (drawer && !c.drawer_console.empty()) {
        EXPECT_EQ(console.out(), c.drawer_console);
      }
      if (!drawer) {
        EXPECT_EQ(console.out(), "");
      }
    }
  }
}

TEST(UsbJobs, AReachedPrinterNeverFallsBack) {
  test::FakePlatform fake;
  // The name holds the vendor's brand word, so a fallback would find this printer and leave a job
  // in the spooler.
  fake.spooler.printers = {{"EPSON", "x"}};
  // The last field makes transfers fail once the device is open. From then on an error ends the
  // job, since a second way could repeat what already went out.
  fake.usb.devices.push_back({0x04B8, 0x0202, {}, {}, std::string("Pipe error")});
  Result<void> p = print_usb_job(sample_ticket(), {}, 50, 0x04B8, 0x0202);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message(), "IO error: Pipe error");
  Result<void> d = open_drawer_usb_job(0x04B8, 0x0202);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message(), "IO error: Pipe error");
  EXPECT_TRUE(fake.spooler.jobs.empty());
}

TEST(UsbJobs, UsbOpenErrorTextIsCarriedToTheEnd) {
  test::FakePlatform fake;
  // Here the error sits one field earlier, so the device is attached but cannot be opened. That
  // does allow the other ways; with no port and no printer to fall back on, this first error ends
  // up in the final message.
  fake.usb.devices.push_back(
      {0x04B8,
       0x0202,
       {},
       std::string("no suitable input or output endpoints found for USB device"),
       {}});
  Result<void> p = print_usb_job({}, {}, 50, 0x04B8, 0x0202);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message(),
            "USB failed and no Windows printer available: IO error: no suitable input or output "
            "endpoints found for USB device");
}

TEST(UsbJobs, SpoolerPathErrorIsTheJobsError) {
  test::FakePlatform fake;
  fake.spooler.printers = {{"POS-80", "x"}};
  fake.spooler.fail_at = "write";
  Result<void> p = print_usb_job({}, {}, 50, kPos80.vendor, kPos80.product);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message(), "IO error: Failed to write to printer");
  Result<void> d = open_drawer_usb_job(kPos80.vendor, kPos80.product);
  ASSERT_FALSE(d.ok());
  // The same spooler failure reads differently in the two jobs: the drawer job has a message of
  // its own, without the "IO error: " prefix.
  EXPECT_EQ(d.error().message(), "Failed to write drawer command");
}

}  // namespace
}  // namespace tav::printing
