// The till's recorded print jobs (reprint tickets and kitchen orders), posted to the built
// program's /print without an Origin header and printed on a fake network printer: the bytes
// against golden streams. Runs inside a private network namespace (netns_main), so the
// program has a loopback of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "support/fake_printer.h"
#include "support/http_client.h"
#include "support/program_launcher.h"

namespace tav::test {
namespace {

constexpr uint16_t kPort = 5173;

std::string read_golden(const std::string& name) {
  std::ifstream in(std::string(TAV_UI_GOLDEN_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The printed text of a golden: ASCII as it is, and the only two other characters the
// tickets hold in code page 858 ("€" D5, "·" FA). Anything else fails the test.
std::string cp858(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (utf8.compare(i, 3, "\xE2\x82\xAC") == 0) {
      out += '\xD5';
      i += 3;
    } else if (utf8.compare(i, 2, "\xC2\xB7") == 0) {
      out += '\xFA';
      i += 2;
    } else {
      ADD_FAILURE() << "unexpected character in a golden line: " << utf8;
      ++i;
    }
  }
  return out;
}

std::string sp(size_t n) { return std::string(n, ' '); }

// The renderer's command frames (bytes as the print format gives them).
const std::string kFeed = hex_bytes("1B 64 01");
const std::string kReset = hex_bytes("1B 3F 0A 00");
const std::string kPlain = hex_bytes("1D 21 00 1B 2D 00 1B 45 00 1B 61 00");
const std::string kDouble = hex_bytes("1D 21 11 1B 2D 00 1B 45 00 1B 61 00");
const std::string kBold = hex_bytes("1B 45 01");
const std::string kUnderline = hex_bytes("1B 2D 01");
const std::string kCenter = hex_bytes("1B 61 01");

std::string text(const std::string& line, const std::string& style = "") {
  return kPlain + style + cp858(line) + kFeed + kReset;
}
std::string heading(const std::string& line, const std::string& style = "") {
  return kDouble + style + cp858(line) + kFeed + kReset;
}
std::string line(const std::string& s) { return cp858(s) + kFeed; }

struct Order {
  std::string line;  // the whole order line: left column, three blanks, price and total
  std::vector<std::string> description;
};
std::string orders(const std::vector<Order>& list) {
  std::string out = kPlain;
  for (const Order& o : list) {
    out += line(o.line);
    for (const std::string& d : o.description) out += line(sp(4) + d);
    out += line(" ");
  }
  return out;
}

std::string qr(const std::string& content) {
  const size_t n = content.size() + 3;
  return hex_bytes("1D 28 6B 04 00 31 41 31 00 1D 28 6B 03 00 31 43 04 1D 28 6B 03 00 31 45 31") +
         hex_bytes("1D 28 6B") + static_cast<char>(n & 0xFF) + static_cast<char>(n >> 8) +
         hex_bytes("31 50 30") + content + hex_bytes("1D 28 6B 03 00 31 51 30");
}

const std::string kStart = hex_bytes("1B 40 1B 74 13");
const std::string kEnd = hex_bytes("1B 64 01 1D 56 41 00");
const std::string kColumns = "UND NOMBRE" + sp(26) + "PVP" + sp(4) + "IMP ";
const std::string kRule(48, '-');

std::string venue_head(const std::string& table) {
  return text("") + text("") + heading("Bar Nino", kCenter) +
         text("Calle Mayor 1, Logrono", kCenter) + text("02/03/2026 - 13:01:00", kCenter) +
         text("Mesa: " + table, kCenter) + text(kColumns, kBold + kUnderline);
}

std::string invoice_tail(const std::string& address) {
  return text(kRule, kCenter) + qr(address) + kFeed +
         text("Escanea para ver tu factura online", kCenter) + kFeed +
         heading("Gracias por su visita", kCenter) + text("") + text("");
}

const std::string kAddress42 =
    "https://tavolerina.com/establecimiento/bar-nino/ticket?ordersHash=Zm9v+YmFy/YmF6==";
const std::string kAddress43 =
    "https://tavolerina.com/establecimiento/bar-nino/ticket?ordersHash=cXV4/+==";

// Two plain lines at 10 %, paid in cash and by card.
const std::string kTicket42 =
    kStart + venue_head("Terraza 2") +
    orders({{"  2 Cafe con leche" + sp(12) + sp(3) + "1.50€   3.00€", {}},
            {"  1 Hamburguesa" + sp(13) + sp(3) + "14.00€   14.00€", {"Queso: Queso (+1.50€)"}}}) +
    text(kRule, kCenter) + text("Base imponible" + sp(28) + "15.45€") +
    text("IVA 10%" + sp(36) + "1.55€") + heading("Total" + sp(13) + "17.00€") +
    text("Resumen de pagos:", kBold + kUnderline + kCenter) + text("Efectivo" + sp(34) + "10.00€") +
    text("Tarjeta" + sp(36) + "7.00€") + invoice_tail(kAddress42) + kEnd;

// One diner's combined menu, its lines marked with "·", an invitation.
const std::string kTicket43 =
    kStart + venue_head("Barra 1") +
    orders({{"  1 Menu del dia" + sp(12) + sp(3) + "15.00€   15.00€", {}},
            {"  1   · Ensalada" + sp(14) + sp(3) + "0.00€   0.00€", {"+ Atun (+1.00€)"}},
            {"  1   · Entrecot" + sp(14) + sp(3) + "0.00€   0.00€", {}}}) +
    text(kRule, kCenter) + text("Base imponible" + sp(28) + "14.55€") +
    text("IVA 10%" + sp(36) + "1.45€") + heading("Total" + sp(13) + "31.00€") +
    text("Resumen de pagos:", kBold + kUnderline + kCenter) +
    text("Invitacion" + sp(32) + "31.00€") + invoice_tail(kAddress43) + kEnd;

// Kitchen orders: heading, table, lines with their options, the unit count, and no price.
const std::string kSeparator(32, '-');

std::string kitchen(const std::string& lines, int units) {
  return kStart + text("") + text("") + heading("*** COMANDA ***", kBold + kCenter) +
         text(kSeparator, kCenter) + heading("Mesa: Mesa 1", kBold) + text("02/03 13:01") +
         text(kSeparator, kCenter) + lines + text(kSeparator, kCenter) +
         text("Total items: " + std::to_string(units), kCenter) + text("") + text("") + kEnd;
}

const std::string kKitchenCocina =
    kitchen(heading("2x Croquetas", kBold) + heading("1x Hamburguesa", kBold) + text("   + Queso") +
                text("   + Bacon") + heading("1x Pan", kBold),
            4);
const std::string kKitchenBarra = kitchen(heading("1x Cana", kBold), 1);
// The item and option names held ESC and GS bytes; the printer gets none of them.
const std::string kKitchenEscape =
    kitchen(heading("1x Tarta@ deV0 queso", kBold) + text("   + Nata@"), 1);

class TillPrintCrossCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 5173 and the printers' port 9100 are the machine's own outside a namespace.
    ASSERT_NE(std::getenv("TAV_PRIVATE_NETNS"), nullptr)
        << "run by netns_main: the program must have a loopback of its own";
    program_ = std::make_unique<ProgramLauncher>();
    ASSERT_TRUE(program_->wait_for_port(kPort, std::chrono::seconds(30)))
        << "the program does not serve 127.0.0.1:5173\nstdout:\n"
        << program_->out() << "\nstderr:\n"
        << program_->err();
  }

  std::unique_ptr<ProgramLauncher> program_;
};

TEST_F(TillPrintCrossCheck, RecordedReprintsPrintTheGoldenBytes) {
  FakePrinter printer(0, 9100);
  struct Case {
    std::string golden;
    std::string bytes;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"reprint-42.json", kTicket42, kAddress42},
      {"reprint-43.json", kTicket43, kAddress43},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string elements = read_golden(c.golden);
    ASSERT_FALSE(elements.empty());
    // The body as the till posts it. No Origin header: outside a page the route answers any
    // local client.
    const std::string body = R"({"ticket_data":)" + elements +
                             R"(,"connection_type":"network","ip_address":")" + printer.host() +
                             R"("})";
    HttpReply reply = http_exchange(
        kPort, make_request("POST", "/print", kPort, "Content-Type: application/json\r\n", body));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"status":"Printed successfully"})");
    const auto printed = printer.next_ticket();
    ASSERT_TRUE(printed.has_value());
    EXPECT_EQ(first_difference(c.bytes, *printed), "equal");
    // What the check is about: the two non-ASCII signs in code page 858, never as UTF-8, and
    // the QR code holding the invoice address with its "+", "/" and "=" as they are.
    EXPECT_NE(printed->find('\xD5'), std::string::npos);
    EXPECT_EQ(printed->find("\xE2\x82\xAC"), std::string::npos);
    EXPECT_EQ(printed->find("\xC2\xB7"), std::string::npos);
    EXPECT_NE(
        printed->find(hex_bytes("31 50 30") + c.address + hex_bytes("1D 28 6B 03 00 31 51 30")),
        std::string::npos);
  }
  EXPECT_NE(kTicket43.find('\xFA'), std::string::npos);
}

TEST_F(TillPrintCrossCheck, RecordedKitchenOrdersPrintTheGoldenBytes) {
  FakePrinter printer(0, 9100);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"kitchen-cocina.json", kKitchenCocina},
      {"kitchen-barra.json", kKitchenBarra},
      {"kitchen-escape.json", kKitchenEscape},
  };
  for (const auto& [golden, bytes] : cases) {
    SCOPED_TRACE(golden);
    const std::string elements = read_golden(golden);
    ASSERT_FALSE(elements.empty());
    const std::string body = R"({"ticket_data":)" + elements +
                             R"(,"connection_type":"network","ip_address":")" + printer.host() +
                             R"("})";
    HttpReply reply = http_exchange(
        kPort, make_request("POST", "/print", kPort, "Content-Type: application/json\r\n", body));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"status":"Printed successfully"})");
    const auto printed = printer.next_ticket();
    ASSERT_TRUE(printed.has_value());
    EXPECT_EQ(first_difference(bytes, *printed), "equal");
    // No price: neither the euro sign nor a decimal amount.
    EXPECT_EQ(printed->find('\xD5'), std::string::npos);
    EXPECT_EQ(printed->find(".00"), std::string::npos);
  }
}

}  // namespace
}  // namespace tav::test
