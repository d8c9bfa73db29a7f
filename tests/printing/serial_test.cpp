// Serial printing and the drawer kick, over a pseudo-terminal standing in for the port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/serial_port.h"
#include "printing/fake_platform.h"
#include "printing/serial_printing.h"
#include "printing/ticket_renderer.h"
#include "support/console_capture.h"
#include "support/fake_printer.h"

namespace tav::printing {
namespace {

using test::hex_bytes;

// The slave side is the "serial port"; the test reads what arrives on the master side.
class Pty {
 public:
  // Opens the pair and keeps the slave's path for the code under test. The master becomes
  // non-blocking, so a read can never hang once poll has returned.
  Pty() {
    char name[256];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
    path_ = name;
    // The code under test opens the slave by name. Keeping this descriptor open stops the
    // master from seeing a hang-up between the probe's close and the driver's open.
    ::fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    ::close(slave_);
    ::close(master_);
  }
  const std::string& path() const { return path_; }

  // Reads until `n` bytes arrived or nothing came for `quiet`.
  std::string read(size_t n, std::chrono::milliseconds quiet = std::chrono::seconds(3)) {
    // The wait starts afresh with each poll, so `quiet` limits the gap between chunks, not the
    // total time. A chunk may hold up to 4096 bytes whatever `n` is, so the result can be longer
    // than `n`; comparing it whole therefore also catches surplus bytes that came in the same
    // chunk.
    std::string out;
    while (out.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) break;
      char buf[4096];
      ssize_t got = ::read(master_, buf, sizeof(buf));
      if (got <= 0) break;
      out.append(buf, static_cast<size_t>(got));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

std::vector<TicketElement> ticket() {
  return read_ticket(
             R"([{"type":"heading1","text":"Terraza \u20ac"},{"type":"qrCode","content":"abc"}])")
      .take();
}

TEST(SerialPrinting, TicketArrivesExactlyOverThePort) {
  Pty pty;
  auto t = ticket();
  // The expectation comes from the same renderer with the same options and width, so this test
  // checks the transport and not the ticket layout.
  std::string expected = render_ticket(t, {}, 50)->bytes();
  std::string got;
  // The reader runs beside the print because a terminal buffers only a limited amount; a long
  // ticket would stall the writer if nobody drained the master.
  std::thread reader([&] { got = pty.read(expected.size()); });
  Result<void> r = print_via_serial(pty.path(), t, {}, 50);
  // `got` belongs to the reader thread until this join, so it must not be looked at earlier.
  reader.join();
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(got, expected) << test::first_difference(expected, got);
}

TEST(SerialPrinting, DrawerKickArrivesAndHoldsTheLine) {
  Pty pty;
  test::ConsoleCapture console;
  auto start = std::chrono::steady_clock::now();
  Result<void> r = kick_drawer_serial(pty.path());
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.ok()) << r.error().full();
  // Only a lower bound: the call has to last at least 100 ms, and a slow machine cannot break the
  // check.
  EXPECT_GE(took, std::chrono::milliseconds(100));
  // Reading after the kick has returned works because five bytes fit in the terminal's buffer and
  // the slave is still open.
  EXPECT_EQ(pty.read(5), hex_bytes("1B 70 00 19 FA"));
  EXPECT_EQ(pty.read(1, std::chrono::milliseconds(100)), "");  // nothing else
  EXPECT_EQ(console.out(), "Intentando abrir cajón por puerto COM: " + pty.path() +
                               "\nComando de cajón enviado exitosamente por COM\n");
}

TEST(SerialPrinting, PortHeldElsewhereCannotBeOpened) {
  Pty pty;
  // `held` has to live to the end of the test, since it is what makes the later opens fail as
  // busy. The slave descriptor inside Pty does not, as this open succeeds beside it.
  auto held = platform::system_serial_ports().open(pty.path(), ticket_serial_settings());
  ASSERT_TRUE(held.ok()) << held.error().message();

  Result<void> p = print_via_serial(pty.path(), ticket(), {}, 50);
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().message(),
            "Failed to open COM port for direct commands: Device or resource busy");

  test::ConsoleCapture console;
  Result<void> d = kick_drawer_serial(pty.path());
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().message(),
            "Failed to open COM port for drawer command: Device or resource busy");
  EXPECT_EQ(console.out(), "Intentando abrir cajón por puerto COM: " + pty.path() +
                               "\nError abriendo puerto COM " + pty.path() +
                               ": Device or resource busy\n");
  // Neither refused attempt may have put a byte on the line.
  EXPECT_EQ(pty.read(1, std::chrono::milliseconds(100)), "");
}

TEST(SerialPrinting, StalledReaderTimesOutAndFreesThePort) {
  Pty pty;  // nobody reads the master side, so the terminal's buffers fill up
  std::vector<TicketElement> big;
  // 6000 texts of 60 characters make 360,000 bytes before any control codes, far more than a
  // terminal buffers.
  for (int i = 0; i < 6000; ++i) big.push_back({Text{std::string(60, 'x'), std::nullopt}});
  auto start = std::chrono::steady_clock::now();
  Result<void> r = print_via_serial(pty.path(), big, {}, 50);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "IO error: Operation timed out");
  // The limit is loose on purpose: it tells a timeout from a hang without fixing the exact
  // duration.
  EXPECT_LT(took, std::chrono::seconds(10));
  // Had the failed print kept the port, this open would be refused as busy, as in the test above.
  auto again = platform::system_serial_ports().open(pty.path(), ticket_serial_settings());
  EXPECT_TRUE(again.ok());
}

TEST(SerialPrinting, NamesWithoutAFolderOpenUnderDev) {
  auto r = platform::system_serial_ports().open("ttyNoSuchPort99", ticket_serial_settings());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "No such file or directory");
}

// --- paths the real port cannot be made to take: scripted opens ---

TEST(SerialPrinting, SecondOpenPrintsTheTicket) {
  test::FakePlatform fake;
  // Each open takes the next entry: a text makes it fail with that message, nullopt lets it
  // succeed. Here the first is refused and the second works.
  fake.serial.open_script = {std::string("Device or resource busy"), std::nullopt};
  auto t = ticket();
  Result<void> r = print_via_serial("/dev/ttyUSB0", t, {}, 50);
  ASSERT_TRUE(r.ok());
  // Not just an initialisation: the whole ticket, so success means it printed.
  EXPECT_EQ(fake.serial.written["/dev/ttyUSB0"], render_ticket(t, {}, 50)->bytes());
  // The refused open counts too, hence two.
  EXPECT_EQ(fake.serial.opens, 2);
  EXPECT_EQ(fake.serial.drains, 1);
}

TEST(SerialPrinting, DriverOpenFailingAfterTheProbe) {
  test::FakePlatform fake;
  // The reverse order: the first open succeeds and the second fails, which gives a different error
  // from a port that never opened.
  fake.serial.open_script = {std::nullopt, std::string("Input/output error")};
  Result<void> r = print_via_serial("/dev/ttyUSB0", ticket(), {}, 50);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Failed to create serial driver");
  // Must be an ASSERT, because the next line dereferences the cause.
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().cause()->message(), "IO error: Input/output error");
}

TEST(SerialPrinting, DrawerWriteFailure) {
  test::FakePlatform fake;
  fake.serial.write_error = "Operation timed out";
  test::ConsoleCapture console;
  Result<void> r = kick_drawer_serial("/dev/ttyUSB0");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "Failed to write drawer command to COM port");
  EXPECT_EQ(r.error().cause()->message(), "Operation timed out");
  // A failed write leaves just the announcement on the console, whereas a failed open adds an
  // error line.
  EXPECT_EQ(console.out(), "Intentando abrir cajón por puerto COM: /dev/ttyUSB0\n");
}

}  // namespace
}  // namespace tav::printing
