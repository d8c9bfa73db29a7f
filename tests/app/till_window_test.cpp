// A whole service of the offline till in the built program's own window: the no-connection
// screen, a table, two items and their kitchen orders; the program closed and started again
// on the same data folder; the table reopened and paid in cash and by card. What reaches the
// fake printers and the bill queue is checked, and the latencies are printed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "db/database.h"
#include "db/sqlite.h"
#include "till_run.h"

namespace tav::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;

const TillStep& step(const std::vector<TillStep>& steps, size_t& next, const std::string& name) {
  // The steps come in the order the layout walked them; a name out of order is a test bug.
  EXPECT_LT(next, steps.size());
  EXPECT_EQ(steps[next].name, name);
  return steps[next++];
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Row {
  std::string local_id;
  json record;
};

std::vector<Row> pending_registers(const std::filesystem::path& file) {
  std::vector<Row> rows;
  auto conn = db::open_database_file(file);
  EXPECT_TRUE(conn.ok());
  if (!conn.ok()) return rows;
  auto st = db::Statement::prepare(*conn, "SELECT local_id, register_data FROM pending_registers");
  EXPECT_TRUE(st.ok());
  if (!st.ok()) return rows;
  while (true) {
    auto more = st->step();
    if (!more.ok() || !*more) break;
    rows.push_back({*st->get_text(0), json::parse(*st->get_text(1))});
  }
  return rows;
}

TEST(TillWindow, AServiceAcrossARestartPrintsItsOrdersAndStoresOneBill) {
  TillRun run;
  ASSERT_EQ(run.failure(), "");
  ASSERT_EQ(run.start_program(), "");
  ASSERT_EQ(run.push_catalogue(), "");
  ASSERT_TRUE(pending_registers(run.database()).empty());
  std::vector<TillStep> steps;
  ASSERT_EQ(run.lay_out("service", steps), "");
  size_t next = 0;

  // Before the restart: the order and its kitchen orders.
  ASSERT_EQ(run.play(step(steps, next, "offline")), "");
  ASSERT_EQ(run.play(step(steps, next, "table")), "");
  ASSERT_EQ(run.play(step(steps, next, "item0")), "");
  ASSERT_EQ(run.play(step(steps, next, "item1")), "");
  Clock::time_point sent;
  ASSERT_EQ(run.play(step(steps, next, "send"), &sent), "");
  auto kitchen = run.cocina().next_timed_ticket(15s);
  auto bar = run.barra().next_timed_ticket(15s);
  ASSERT_TRUE(kitchen.has_value()) << "no kitchen order at the kitchen printer";
  ASSERT_TRUE(bar.has_value()) << "no kitchen order at the bar printer";
  run.screenshot("till-sent");
  for (const auto* order : {&kitchen->bytes, &bar->bytes}) {
    EXPECT_NE(order->find("*** COMANDA ***"), std::string::npos);
    EXPECT_NE(order->find("Mesa: Mesa 1"), std::string::npos);
    // No prices on a kitchen order.
    EXPECT_EQ(order->find("12.50"), std::string::npos);
    EXPECT_EQ(order->find("2.50"), std::string::npos);
  }
  // The name's accents and its ESC byte are cleaned out of the line.
  EXPECT_NE(kitchen->bytes.find("1x Jamon iberico"), std::string::npos);
  EXPECT_EQ(kitchen->bytes.find("Cana"), std::string::npos);
  EXPECT_NE(bar->bytes.find("1x Cana"), std::string::npos);
  EXPECT_EQ(bar->bytes.find("Jamon"), std::string::npos);
  double send_ms = ms(std::min(kitchen->first_byte, bar->first_byte) - sent);

  ASSERT_EQ(run.close_program(), "");
  ASSERT_EQ(run.start_program(), "");

  // After it: the same table, paid 10.00 in cash and the rest by card.
  ASSERT_EQ(run.play(step(steps, next, "offline")), "");
  ASSERT_EQ(run.play(step(steps, next, "table")), "");
  ASSERT_EQ(run.play(step(steps, next, "charge")), "");
  ASSERT_EQ(run.play(step(steps, next, "key1")), "");
  ASSERT_EQ(run.play(step(steps, next, "key0")), "");
  ASSERT_EQ(run.play(step(steps, next, "cash")), "");
  ASSERT_EQ(run.play(step(steps, next, "card")), "");
  run.screenshot("till-payment");
  Clock::time_point confirmed;
  ASSERT_EQ(run.play(step(steps, next, "confirm"), &confirmed), "");
  auto receipt = run.cocina().next_timed_ticket(15s);
  ASSERT_TRUE(receipt.has_value()) << "no customer ticket at the selected printer";
  double receipt_ms = ms(receipt->first_byte - confirmed);
  // The drawer closes and, at the selector's next reading of the open orders, the table's
  // card is free again: it shows as it did before the order.
  const TillStep& free_card = steps[1];
  EXPECT_TRUE(
      wait_for_pixel(run.display(), free_card.px, free_card.py, free_card.rgb, 24, 5s).matched)
      << "the paid table still shows an open order";
  run.screenshot("till-paid");

  std::vector<Row> rows = pending_registers(run.database());
  ASSERT_EQ(rows.size(), 1u) << "exactly one bill is stored";
  const json& record = rows[0].record;
  std::string hash = record.at("ordersHash").get<std::string>();
  ASSERT_FALSE(hash.empty());
  EXPECT_NE(receipt->bytes.find("/establecimiento/bar-prueba/ticket?ordersHash=" + hash),
            std::string::npos)
      << "the QR code holds the invoice address of the stored bill";
  EXPECT_EQ(record.at("tableName"), "Mesa 1");
  ASSERT_EQ(record.at("items").size(), 2u);
  EXPECT_EQ(record.at("items")[0].at("name"), kCocinaItem);
  EXPECT_EQ(record.at("items")[1].at("name"), kBarraItem);
  EXPECT_EQ(record.at("items")[0].at("quantity"), 1);
  const json& payments = record.at("paymentHistory");
  ASSERT_EQ(payments.size(), 2u);
  EXPECT_EQ(payments[0].at("type"), "cash");
  EXPECT_DOUBLE_EQ(payments[0].at("amount").get<double>(), 10.0);
  EXPECT_EQ(payments[1].at("type"), "card");
  EXPECT_DOUBLE_EQ(payments[1].at("amount").get<double>(), 5.0);
  EXPECT_DOUBLE_EQ(record.at("total").get<double>(), 15.0);

  ASSERT_EQ(run.close_program(), "");
  EXPECT_EQ(pending_registers(run.database()).size(), 1u);
  std::printf("[ till window ] Enviar -> first kitchen byte: %.1f ms\n", send_ms);
  std::printf("[ till window ] Confirmar Pago -> first receipt byte: %.1f ms\n", receipt_ms);
}

// The printed text of a ticket with its date line (the time of printing) taken out.
std::string without_date(std::string bytes) {
  static const std::regex date(R"(\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d)");
  return std::regex_replace(bytes, date, "<date>");
}

size_t count_of(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

// Two diners of the combined menu and one plain line, paid by card, then reprinted from the
// ticket history: the copy is the paid ticket, both menus and the plain line included.
TEST(TillWindow, AReprintOfABillWithTwoCombinedMenusIsThePaidTicket) {
  TillRun run;
  ASSERT_EQ(run.failure(), "");
  ASSERT_EQ(run.start_program(), "");
  ASSERT_EQ(run.push_catalogue(), "");
  std::vector<TillStep> steps;
  ASSERT_EQ(run.lay_out("menus", steps), "");
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].name == "history" || steps[i].name == "reprint") continue;
    ASSERT_EQ(run.play(steps[i]), "") << steps[i].name;
    if (steps[i].name == "send") {
      ASSERT_TRUE(run.cocina().next_timed_ticket(15s).has_value()) << "no kitchen order";
    }
  }
  auto receipt = run.cocina().next_timed_ticket(15s);
  ASSERT_TRUE(receipt.has_value()) << "no customer ticket at the selected printer";
  run.screenshot("till-menus-paid");
  for (const TillStep& s : steps) {
    if (s.name == "history" || s.name == "reprint") ASSERT_EQ(run.play(s), "") << s.name;
  }
  auto copy = run.cocina().next_timed_ticket(15s);
  ASSERT_TRUE(copy.has_value()) << "no reprint at the selected printer";
  run.screenshot("till-menus-reprint");
  ASSERT_EQ(run.close_program(), "");

  // The bill is stored as three records (one per diner's menu, one for the plain line).
  auto conn = db::open_database_file(run.database());
  ASSERT_TRUE(conn.ok());
  auto st = db::Statement::prepare(*conn, "SELECT orders_data FROM pending_registers");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->step().value());
  EXPECT_EQ(json::parse(*st->get_text(0)).size(), 3u);

  const std::string paid = without_date(receipt->bytes);
  EXPECT_EQ(count_of(paid, "Menu del dia"), 2u);
  for (const char* line : {"Sopa", "Ensalada", "Pollo", "Merluza", "Jamon iberico", "36.50"}) {
    EXPECT_NE(paid.find(line), std::string::npos) << line;
  }
  // One rate: 36.50 at 10 %, base and tax adding up to the total.
  EXPECT_NE(paid.find("33.18"), std::string::npos);
  EXPECT_NE(paid.find("3.32"), std::string::npos);
  EXPECT_EQ(without_date(copy->bytes), paid) << "the reprint differs from the paid ticket";
}

}  // namespace
}  // namespace tav::test
