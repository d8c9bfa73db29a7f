// The spooler driver and drawer job, and printer discovery with pseudo USB ids.
#include <gtest/gtest.h>

#include <set>

#include "printing/discovery.h"
#include "printing/fake_platform.h"
#include "printing/siphash.h"
#include "printing/spooler_driver.h"
#include "printing/ticket_renderer.h"
#include "support/console_capture.h"
#include "support/fake_printer.h"

namespace tav::printing {
namespace {

using test::hex_bytes;

TEST(SpoolerDriver, TicketIsOneRawJobWithATrailingLineFeed) {
  test::FakePlatform fake;
  fake.spooler.printers = {{"Barra", "Generic / Text Only"}};
  std::vector<TicketElement> t{{Text{"Hola", std::nullopt}}};
  ASSERT_TRUE(print_via_spooler("Barra", t, {}, 50).ok());
  ASSERT_EQ(fake.spooler.jobs.size(), 1u);
  // The renderer's output has no closing line feed of its own for the job; the comparison below
  // shows that one is added on the way to the spooler.
  std::string body = render_ticket(t, {}, 50)->bytes();
  EXPECT_EQ(fake.spooler.jobs[0].title, "Tavolerina Print Job");
  EXPECT_EQ(fake.spooler.jobs[0].bytes, body + "\n");
}

TEST(SpoolerDriver, FlushRules) {
  test::FakePlatform fake;
  fake.spooler.printers = {{"Barra", "x"}};
  SpoolerDriver nothing("Barra");
  EXPECT_TRUE(nothing.flush().ok());
  EXPECT_EQ(fake.spooler.opens, 0);  // an empty buffer makes no spooler call

  SpoolerDriver unnamed("");
  const uint8_t b[] = {0x1B, 0x40};
  // Writing succeeds even without a printer name, because bytes are only collected here; the name
  // is checked at flush.
  ASSERT_TRUE(unnamed.write(b).ok());
  Result<void> r = unnamed.flush();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "IO error: Printer name cannot be empty");
  EXPECT_TRUE(unnamed.flush().ok());  // the buffer was emptied by the failed flush
  // Still zero after three flushes: the empty name was refused before the spooler was opened.
  EXPECT_EQ(fake.spooler.opens, 0);

  // The job has two bytes and the spooler reports one.
  fake.spooler.reported_written = 1;  // a short count still counts as the whole job
  SpoolerDriver shortcount("Barra");
  ASSERT_TRUE(shortcount.write(b).ok());
  EXPECT_TRUE(shortcount.flush().ok());
  EXPECT_EQ(fake.spooler.jobs.size(), 1u);
}

TEST(SpoolerDriver, FailureTexts) {
  // One row drives both the ticket and the drawer path through the same fault. `fail_at` names the
  // spooler step that reports failure, `throw_in` the step that throws; the ticket texts carry an
  // "IO error: " prefix that the drawer texts lack.
  struct Case {
    const char* fail_at;
    const char* throw_in;
    const char* ticket_error;
    const char* drawer_error;
  };
  // The first row injects no fault and relies on an unknown printer instead. A failing
  // end_document gives the same text as a failing write, so the two cannot be told apart from the
  // message.
  const Case cases[] = {
      {"", "", "IO error: Failed to open printer: Nadie", "Failed to open printer: Nadie"},
      {"start_document", "", "IO error: Failed to start print job", "Failed to start print job"},
      {"start_page", "", "IO error: Failed to start page", "Failed to start page"},
      {"write", "", "IO error: Failed to write to printer", "Failed to write drawer command"},
      {"end_document", "", "IO error: Failed to write to printer",
       "Failed to write drawer command"},
      {"", "write", "IO error: Windows API operation panicked - printer may be disconnected",
       "Windows API operation panicked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fail_at) + c.throw_in);
    test::FakePlatform fake;
    fake.spooler.printers = {{"Barra", "x"}};
    fake.spooler.fail_at = c.fail_at;
    fake.spooler.throw_in = c.throw_in;
    // The row whose expected text mentions "Nadie" uses that unlisted name; the others use the
    // listed printer, so they get past the open and reach their fault.
    std::string name =
        std::string(c.ticket_error).find("Nadie") != std::string::npos ? "Nadie" : "Barra";
    test::ConsoleCapture console;
    // Even a ticket without elements yields bytes to send, otherwise flush would succeed without
    // touching the spooler and no fault would show.
    Result<void> t = print_via_spooler(name, {}, {}, 50);
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error().message(), c.ticket_error);
    Result<void> d = kick_drawer_spooler(name);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.error().message(), c.drawer_error);
    // The capture covers both calls, so this also shows that the ticket path prints nothing and
    // that a failed kick adds no second line.
    EXPECT_EQ(console.out(), "Intentando abrir cajón por impresora Windows: " + name + "\n");
    // A job that fails at any of these steps is not recorded, including one whose bytes were
    // written before end_document failed.
    EXPECT_TRUE(fake.spooler.jobs.empty());
  }
}

TEST(SpoolerDriver, DrawerKickIsAJobOfItsOwn) {
  test::FakePlatform fake;
  fake.spooler.printers = {{"Barra", "x"}};
  test::ConsoleCapture console;
  ASSERT_TRUE(kick_drawer_spooler("Barra").ok());
  ASSERT_EQ(fake.spooler.jobs.size(), 1u);
  EXPECT_EQ(fake.spooler.jobs[0].title, "Drawer Command");
  // Exactly the five command bytes, without the line feed that a ticket job gets.
  EXPECT_EQ(fake.spooler.jobs[0].bytes, hex_bytes("1B 70 00 19 FA"));
  EXPECT_EQ(console.out(),
            "Intentando abrir cajón por impresora Windows: Barra\n"
            "Comando de cajón enviado exitosamente por impresora Windows (5 bytes)\n");
}

TEST(Discovery, SipHash13) {
  // The name is hashed with a closing 0xFF byte. These seven bytes do not fill an eight-byte
  // block, so this covers the partial block alone.
  EXPECT_EQ(siphash13(0, 0, "POS-80\xFF"), 0xE4ED2516C14323B2ULL);
  // A message longer than one block, with a partial last block (23 bytes).
  EXPECT_EQ(static_cast<uint32_t>(siphash13(0, 0, "Microsoft Print to PDF\xFF")), 0x2DD5E50Au);
}

TEST(Discovery, PseudoUsbIds) {
  struct Case {
    const char* name;
    uint16_t vendor, product;
  };
  // The ids are consistent with the low 32 bits of the hashes above: the upper half with its top
  // bit set is the vendor, the lower half with its lowest bit set is the product. For POS-80,
  // 0xC14323B2 gives 0xC143 = 49475 and 0x23B2 | 1 = 9139. For the PDF printer, 0x2DD5 becomes
  // 0xADD5 and 0xE50A becomes 0xE50B.
  const Case cases[] = {
      {"POS-80", 49475, 9139}, {"Microsoft Print to PDF", 0xADD5, 0xE50B}, {"", 0xA3C5, 0x3DEF}};
  for (const Case& c : cases) {
    auto ids = pseudo_usb_ids(c.name);
    EXPECT_EQ(ids.vendor, c.vendor) << c.name;
    EXPECT_EQ(ids.product, c.product) << c.name;
  }
  // Letter case matters, so renaming a printer only in case changes its ids.
  EXPECT_NE(pseudo_usb_ids("pos-80").vendor, 49475);
  // Checks the two forced bits over many names: vendors stay in the upper half of the range and
  // products stay odd.
  for (int i = 0; i < 2000; ++i) {
    auto ids = pseudo_usb_ids("Printer " + std::to_string(i));
    ASSERT_GE(ids.vendor, 0x8000);
    ASSERT_EQ(ids.product % 2, 1);
  }
}

TEST(Discovery, FindersNeverFail) {
  test::FakePlatform fake;
  fake.spooler.printers = {{"Caja", "a"}, {"POS-80", "b"}, {"POS-80", "second with the same name"}};
  auto pos = pseudo_usb_ids("POS-80");
  EXPECT_EQ(find_spooler_printer_by_pseudo_ids(pos.vendor, pos.product), "POS-80");
  // Flipping bit 1 turns 9139 into 9137, still odd and so a possible product id. A matching vendor
  // alone is not enough.
  EXPECT_EQ(find_spooler_printer_by_pseudo_ids(pos.vendor, pos.product ^ 2), std::nullopt);
  // The same listing failure looks different to callers: the finder reports no match, while the
  // list function passes the error on.
  fake.spooler.list_fails = true;
  EXPECT_EQ(find_spooler_printer_by_pseudo_ids(pos.vendor, pos.product), std::nullopt);
  EXPECT_FALSE(list_windows_printers().ok());

  fake.serial.ports = {{"/dev/ttyS0", false, 0, 0},
                       {"/dev/ttyS1", false, 0x0403, 0x6001},  // not USB: ids do not count
                       {"/dev/ttyUSB0", true, 0x0403, 0x6001},
                       {"/dev/ttyUSB1", true, 0x0403, 0x6001}};
  // Two USB ports share these ids, and the first in list order wins.
  EXPECT_EQ(find_serial_port_by_usb_id(0x0403, 0x6001), "/dev/ttyUSB0");
  EXPECT_EQ(find_serial_port_by_usb_id(0x0403, 0x6002), std::nullopt);
  fake.serial.list_fails = true;
  EXPECT_EQ(find_serial_port_by_usb_id(0x0403, 0x6001), std::nullopt);
}

TEST(Discovery, ListKeepsTheSpoolerOrder) {
  test::FakePlatform fake;
  // Reverse alphabetical on purpose, so that sorting the list would break the checks below.
  fake.spooler.printers = {{"Zeta", "z"}, {"Alfa", "a"}};
  auto list = list_windows_printers();
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name, "Zeta");
  EXPECT_EQ((*list)[1].driver_name, "a");
}

}  // namespace
}  // namespace tav::printing
