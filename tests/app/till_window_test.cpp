// A whole service of the offline till in the built program's own window: the no-connection
// screen, a table, two items and their kitchen orders; the program closed and started again
// on the same data folder; the table reopened and paid in cash and by card. What reaches the
// fake printers and the bill queue is checked, and the latencies are printed. Then the same
// steps with the program and its web processes killed at once at several delays after
// "Enviar" and "Confirmar Pago", and the open orders of an older program's web storage moved
// into the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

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

// The table's open order as the program keeps it, read with a connection of its own.
std::optional<std::string> open_order(const std::filesystem::path& file,
                                      const std::string& table_id) {
  auto conn = db::open_database_file(file);
  EXPECT_TRUE(conn.ok());
  if (!conn.ok()) return std::nullopt;
  auto st = db::Statement::prepare(*conn, "SELECT order_data FROM open_orders WHERE table_id = ?1");
  EXPECT_TRUE(st.ok());
  if (!st.ok() || !st->bind(1, table_id).ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  return *st->get_text(0);
}

// Writes or removes (an empty `order`) the table's open order while the program is stopped, or
// while it runs and its till is not on the table (a view reads the order when its table opens).
void set_open_order(const std::filesystem::path& file, const std::string& table_id,
                    const std::string& order) {
  auto conn = db::open_database_file(file);
  ASSERT_TRUE(conn.ok());
  auto st = db::Statement::prepare(
      *conn, order.empty() ? "DELETE FROM open_orders WHERE table_id = ?1"
                           : "INSERT OR REPLACE INTO open_orders (table_id, order_data, "
                             "updated_at) VALUES (?1, ?2, 1)");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->bind(1, table_id).ok());
  if (!order.empty()) {
    ASSERT_TRUE(st->bind(2, order).ok());
  }
  ASSERT_TRUE(st->run().ok());
}

// The step of that name, the `nth` of them in the order the layout walked.
const TillStep& named(const std::vector<TillStep>& steps, const std::string& name, int nth = 0) {
  for (const TillStep& s : steps) {
    if (s.name == name && nth-- == 0) return s;
  }
  ADD_FAILURE() << "no step " << name;
  return steps.front();
}

void drain(FakePrinter& printer) {
  while (printer.next_ticket(std::chrono::milliseconds(0))) {
  }
}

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
  // The history's steps come once the bill is paid: its card, taller than the list's room, has
  // its "Reimprimir" below the fold until the wheel scrolls the list to its end.
  auto in_history = [](const std::string& name) {
    return name == "history" || name == "wheel" || name == "reprint";
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    if (in_history(steps[i].name)) continue;
    ASSERT_EQ(run.play(steps[i]), "") << steps[i].name;
    if (steps[i].name == "send") {
      ASSERT_TRUE(run.cocina().next_timed_ticket(15s).has_value()) << "no kitchen order";
    }
  }
  auto receipt = run.cocina().next_timed_ticket(15s);
  ASSERT_TRUE(receipt.has_value()) << "no customer ticket at the selected printer";
  run.screenshot("till-menus-paid");
  for (const TillStep& s : steps) {
    if (s.name == "wheel") {
      // Far more notches than the list needs: it stops at its end, as Chromium's did.
      ASSERT_TRUE(run.shows(s)) << "the list of bills is not in the window";
      ASSERT_EQ(run.wheel_down(s, 40), "") << "the list of bills did not scroll";
    } else if (in_history(s.name)) {
      ASSERT_EQ(run.play(s), "") << s.name;
    }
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
  // "Pollo asado con patatas" is wider than its column and goes on two lines.
  for (const char* line :
       {"Sopa castellana", "Ensalada de la casa", "Pollo asado", "Merluza a la romana",
        "Tarta de queso", "Arroz con leche", "Jamon iberico", "36.50"}) {
    EXPECT_NE(paid.find(line), std::string::npos) << line;
  }
  // One rate: 36.50 at 10 %, base and tax adding up to the total.
  EXPECT_NE(paid.find("33.18"), std::string::npos);
  EXPECT_NE(paid.find("3.32"), std::string::npos);
  EXPECT_EQ(without_date(copy->bytes), paid) << "the reprint differs from the paid ticket";
}

// At the window's own 800 x 600 out of full screen: a line whose kitchen order did not print
// says so in words, and the payment dialog's "Confirmar Pago" and "Cancelar" stand in the
// window without scrolling, so the bill is paid and its ticket printed.
TEST(TillWindow, AtItsWindowedSizeANotPrintedLineSaysSoAndThePaymentFits) {
  TillRun run;
  ASSERT_EQ(run.failure(), "");
  ASSERT_EQ(run.start_program(), "");
  ASSERT_EQ(run.push_catalogue(), "");
  const std::string table_id = run.table_id();
  ASSERT_FALSE(table_id.empty());
  const std::string order =
      R"({"tableId":")" + table_id +
      R"(","tableName":"Mesa 1","openAt":1,"pax":2,"cart":[{"itemId":"i2","name":"Ca\u00f1a",)"
      R"("basePrice":2.5,"vatRate":21,"quantity":2,"chosenOptions":[],"totalPrice":2.5,)"
      R"("workSpaces":["barra"],"sent":true,"kitchenFailed":true}],)"
      R"("subtotal":4.132231404958677,"total":5})";
  ASSERT_EQ(run.close_program(), "");
  set_open_order(run.database(), table_id, order);
  ASSERT_EQ(run.start_program(), "");
  std::vector<TillStep> steps;
  ASSERT_EQ(run.lay_out("small", steps, "", order), "");
  ASSERT_EQ(run.leave_fullscreen(), "");
  for (const TillStep& s : steps) {
    // Placed, not clicked: the mark's words and "Cancelar" show where Chromium put them.
    if (s.name == "not-printed" || s.name == "cancel") {
      EXPECT_TRUE(run.shows(s)) << s.name << " does not show in the window";
      run.screenshot("till-small-" + s.name);
      if (s.name == "not-printed") {
        EXPECT_GE(run.text_pixels(s), 20) << "the not-printed mark shows no words";
      }
      continue;
    }
    ASSERT_EQ(run.play(s), "") << s.name;
  }
  auto receipt = run.cocina().next_timed_ticket(15s);
  ASSERT_TRUE(receipt.has_value()) << "no customer ticket: \"Confirmar Pago\" was not reached";
  EXPECT_NE(receipt->bytes.find("Mesa 1"), std::string::npos);
  ASSERT_EQ(run.close_program(), "");
  EXPECT_EQ(pending_registers(run.database()).size(), 1u);
}

TEST(TillWindow, AKillOfTheWholeProgramNeverChargesABillTwiceNorLosesASentOrder) {
  TillRun run;
  KillRun kills;
  ASSERT_EQ(run.start_kill_run("service", kills), "");
  const std::vector<TillStep>& steps = kills.steps;
  const std::string& table_id = kills.table_id;
  const std::filesystem::path file = run.database();
  // The order sent (the table free) and the payment (the table holding the order).
  const std::vector<TillStep>& order_steps = kills.order;
  const TillStep& send = kills.send;
  const std::vector<const TillStep*> payment_steps = {
      &named(steps, "offline", 1), &named(steps, "table", 1), &named(steps, "charge"),
      &named(steps, "card")};
  const TillStep& confirm = named(steps, "confirm");

  // The longest delay first: its order is surely stored, and stands in for the shorter
  // delays' orders that a kill stopped before they were.
  std::string stored_order;
  int orders_printed = 0, bills_stored = 0;
  for (double delay : {1.0, 0.6, 0.3, 0.1, 0.0}) {
    SCOPED_TRACE("killed " + std::to_string(delay) + " s after the click");
    const auto wait = std::chrono::duration<double>(delay);

    // The order, and the kill after "Enviar".
    const int connections = run.cocina().connections() + run.barra().connections();
    for (const TillStep& s : order_steps) ASSERT_EQ(run.play(s), "");
    ASSERT_EQ(run.play(send), "");
    std::this_thread::sleep_for(wait);
    run.kill_program();
    const bool printed = run.cocina().connections() + run.barra().connections() > connections;
    std::optional<std::string> order = open_order(file, table_id);
    if (printed) {
      ++orders_printed;
      ASSERT_TRUE(order.has_value()) << "a kitchen order printed for lines that no table holds";
      json record = json::parse(*order);
      ASSERT_EQ(record.at("cart").size(), 2u);
      EXPECT_EQ(record.at("cart")[0].at("name"), kCocinaItem);
      EXPECT_EQ(record.at("cart")[1].at("name"), kBarraItem);
      EXPECT_EQ(record.at("cart")[1].at("sent"), true);
    }
    if (order) {
      stored_order = *order;
    } else {
      // Nothing went to the kitchen and nothing was kept: the payment below needs an order.
      ASSERT_FALSE(stored_order.empty()) << "the first, longest delay stored no order";
      set_open_order(file, table_id, stored_order);
    }
    drain(run.cocina());
    drain(run.barra());

    // The payment, and the kill after "Confirmar Pago".
    const size_t bills_before = pending_registers(file).size();
    ASSERT_EQ(run.start_program(), "");
    for (const TillStep* s : payment_steps) ASSERT_EQ(run.play(*s), "");
    ASSERT_EQ(run.play(confirm), "");
    std::this_thread::sleep_for(wait);
    run.kill_program();
    const size_t bills = pending_registers(file).size() - bills_before;
    const bool still_open = open_order(file, table_id).has_value();
    EXPECT_LE(bills, 1u) << "the bill was stored more than once";
    EXPECT_EQ(bills == 1, !still_open)
        << (still_open ? "the paid table still holds its lines: they would be charged again"
                       : "the table was freed without its bill");
    if (bills == 1) ++bills_stored;
    std::printf("[ till crash ] %.1f s: kitchen order %s, bill %s\n", delay,
                printed ? "printed and kept" : (order ? "kept, not printed" : "not sent"),
                bills == 1 ? "stored, table free" : "not stored, table open");
    // The next round starts from a free table.
    if (still_open) set_open_order(file, table_id, "");
    drain(run.cocina());
    drain(run.barra());
    ASSERT_EQ(run.start_program(), "");
  }
  // A second is plenty for either step, even on a loaded machine.
  EXPECT_GE(orders_printed, 1);
  EXPECT_GE(bills_stored, 1);

  // After the last restart the table shows free, as it did before any order.
  ASSERT_EQ(run.play(named(steps, "offline")), "");
  const TillStep& free_card = named(steps, "table");
  EXPECT_TRUE(
      wait_for_pixel(run.display(), free_card.px, free_card.py, free_card.rgb, 24, 5s).matched);
  ASSERT_EQ(run.close_program(), "");
}

// Whether the kitchen tickets that reached the printer since `started` first bytes (each
// connection closes once the program is gone) hold the whole of the line "1x <name>".
bool printed_whole(FakePrinter& printer, int started, const std::string& line) {
  bool found = false;
  for (int n = printer.started() - started; n > 0; --n) {
    auto ticket = printer.next_ticket(5s);
    if (!ticket) break;
    // The ticket's last text: a connection cut before it is not a whole ticket.
    if (ticket->find(line) != std::string::npos &&
        ticket->find("Total items: 1") != std::string::npos)
      found = true;
  }
  drain(printer);
  return found;
}

const TillStep* find_step(const std::vector<TillStep>& steps, const std::string& name) {
  for (const TillStep& s : steps) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// What a stored line says of its kitchen ticket.
std::string mark_of(const json& line) {
  if (line.contains("kitchenPending")) return "awaiting";
  if (line.value("kitchenFailed", false)) return "not printed";
  if (line.value("kitchenUnconfirmed", false)) return "unconfirmed";
  return "printed";
}

// Where a round's kill falls: each printer answers no connection until `hold` after the click
// on "Enviar" (its ticket then comes at the program's next try, a second after its first), and
// the kill comes `after` the click, once the lines' words show, or after the kitchen printer's
// first byte.
struct KillMoment {
  const char* name;
  std::chrono::milliseconds cocina_hold, barra_hold;
  enum class From { kClick, kWords, kKitchenTicket } from;
  std::chrono::milliseconds after;
};

// Kills of the whole program after "Enviar" while its kitchen tickets are on their way: the
// printers hold their connections, so that kills fall between the store of the new lines and
// their tickets, and after the kitchen's printer took its ticket while the bar's still holds
// its own, before the line's mark is cleared; and once after both printed. Before a kill, a
// line under way says "Enviando a cocina". After the restart no line shows as printed without
// its ticket, and one whose report never came says "Comanda sin confirmar", whether or not its
// printer got it; "Comanda no impresa" stays for a printer that reported the failure, as a
// line of the test's own tells (its words stand beside the others').
TEST(TillWindow, AKillAfterEnviarNeverLeavesALineShownSentWithoutItsTicket) {
  TillRun run;
  KillRun kills;
  ASSERT_EQ(run.start_kill_run("sending", kills), "");
  const std::filesystem::path file = run.database();
  const std::string& table_id = kills.table_id;
  const std::map<std::string, std::string> ticket_line = {{kCocinaItem, "1x Jamon iberico"},
                                                          {kBarraItem, "1x Cana"}};
  const json reported_failed = {{"itemId", "i9"},    {"name", "Agua"},
                                {"basePrice", 1.5},  {"vatRate", 21},
                                {"quantity", 1},     {"chosenOptions", json::array()},
                                {"totalPrice", 1.5}, {"workSpaces", json::array({"barra"})},
                                {"sent", true},      {"kitchenFailed", true}};
  using From = KillMoment::From;
  constexpr auto kHeld = 1500ms;  // both tickets then come about 3 s after the click
  const std::vector<KillMoment> moments = {
      {"at the click", kHeld, kHeld, From::kClick, 0ms},
      {"30 ms after the click", kHeld, kHeld, From::kClick, 30ms},
      {"150 ms after the click", kHeld, kHeld, From::kClick, 150ms},
      {"once the lines say so", kHeld, kHeld, From::kWords, 0ms},
      {"700 ms after the click", kHeld, kHeld, From::kClick, 700ms},
      {"at the kitchen's ticket", 200ms, 2500ms, From::kKitchenTicket, 0ms},
      {"2 ms after the kitchen's ticket", 200ms, 2500ms, From::kKitchenTicket, 2ms},
      {"5 ms after the kitchen's ticket", 200ms, 2500ms, From::kKitchenTicket, 5ms},
      {"2 s after the click", 0ms, 0ms, From::kClick, 2000ms},
  };
  // The restarted till's layouts, one for each way the stored lines can stand.
  std::map<std::string, std::vector<TillStep>> reopened;
  int unprinted_awaiting = 0, printed_awaiting = 0;
  // The program started again after a kill, with its till left for the no-connection screen,
  // serves the next round: a round starts it only after a kill that left nothing to show.
  bool running = true;
  for (const KillMoment& m : moments) {
    SCOPED_TRACE(std::string("killed ") + m.name);
    if (!running) {
      ASSERT_EQ(run.start_program(), "");
      running = true;
    }
    for (const TillStep& s : kills.order) ASSERT_EQ(run.play(s), "");
    const int cocina_started = run.cocina().started(), barra_started = run.barra().started();
    // Held from before the click, so that the program finds the hold; timed from it.
    if (m.cocina_hold > 0ms) run.cocina().hold_connections(30s);
    if (m.barra_hold > 0ms) run.barra().hold_connections(30s);
    Clock::time_point clicked;
    ASSERT_EQ(run.play(kills.send, &clicked), "");
    run.cocina().hold_connections_until(clicked + m.cocina_hold);
    run.barra().hold_connections_until(clicked + m.barra_hold);
    if (m.from == From::kClick) {
      std::this_thread::sleep_until(clicked + m.after);
    } else if (m.from == From::kWords) {
      for (const char* name : {"notice0", "notice1"}) {
        const TillStep* words = find_step(kills.steps, name);
        if (!words) {
          ADD_FAILURE() << "a line on its way to the kitchen shows no words (" << name << ")";
          continue;
        }
        EXPECT_TRUE(run.shows(*words, 1s)) << name << ": no line shows its ticket on its way";
        EXPECT_GE(run.text_pixels(*words), 20) << name << ": the line's words are missing";
      }
      EXPECT_EQ(run.cocina().started() + run.barra().started(), cocina_started + barra_started)
          << "a ticket came before its line's words were seen";
      run.screenshot("till-kill-lines-on-their-way");
    } else {
      auto first = run.cocina().wait_started(cocina_started + 1, 10s);
      ASSERT_TRUE(first.has_value()) << "no kitchen ticket";
      std::this_thread::sleep_until(*first + m.after);
    }
    const auto killed = ms(Clock::now() - clicked);
    run.kill_program();
    running = false;
    run.cocina().hold_connections(0ms);
    run.barra().hold_connections(0ms);
    std::map<std::string, bool> ticket = {
        {kCocinaItem, printed_whole(run.cocina(), cocina_started, ticket_line.at(kCocinaItem))},
        {kBarraItem, printed_whole(run.barra(), barra_started, ticket_line.at(kBarraItem))}};

    // As the kill left the lines: a line without the mark of its awaited ticket had its
    // ticket, and none is marked as not printed, since no printer said so.
    std::optional<std::string> order = open_order(file, table_id);
    std::string at_kill = "nothing stored", after_restart = "-";
    const TillStep* reload = nullptr;
    if (!order) {
      EXPECT_FALSE(ticket[kCocinaItem] || ticket[kBarraItem])
          << "a kitchen order printed for lines that no table holds";
    } else {
      json record = json::parse(*order);
      const json killed_lines = record.at("cart");
      ASSERT_EQ(killed_lines.size(), 2u);
      std::map<std::string, std::string> mark;
      at_kill.clear();
      for (const json& line : killed_lines) {
        const std::string name = line.at("name").get<std::string>();
        mark[name] = mark_of(line);
        at_kill += (at_kill.empty() ? "" : ", ") + mark[name];
        EXPECT_EQ(line.at("sent"), true) << name;
        EXPECT_NE(mark[name], "not printed")
            << name << " is marked not printed; no printer said so";
        if (mark[name] == "printed") {
          EXPECT_TRUE(ticket[name]) << name << " is stored as printed, its ticket never came";
        }
        if (mark[name] == "awaiting") ++(ticket[name] ? printed_awaiting : unprinted_awaiting);
      }

      // As the till shows them after a restart, beside a line whose printer said it failed.
      record["cart"].push_back(reported_failed);
      set_open_order(file, table_id, record.dump());
      ASSERT_EQ(run.start_program(), "");
      running = true;
      std::string key;
      for (const json& line : record.at("cart")) key += mark_of(line) + ";";
      if (!reopened.count(key)) {
        ASSERT_EQ(run.lay_out("reopened", reopened[key], "", record.dump()), "");
      }
      const std::vector<TillStep>& shown_steps = reopened[key];
      reload = find_step(shown_steps, "reload");
      ASSERT_NE(reload, nullptr) << "the reopened till has no reload";
      for (const char* name : {"offline", "table", "sent"}) {
        const TillStep* s = find_step(shown_steps, name);
        ASSERT_NE(s, nullptr) << name;
        ASSERT_EQ(run.play(*s), "");
      }
      json shown;
      for (auto until = Clock::now() + 15s; Clock::now() < until;) {
        shown = json::parse(open_order(file, table_id).value_or("{}"));
        bool awaiting = false;
        for (const json& line : shown.value("cart", json::array())) {
          awaiting = awaiting || line.contains("kitchenPending");
        }
        if (!awaiting) break;
        std::this_thread::sleep_for(100ms);
      }
      const std::string shot = std::string("till-kill-after-send-") + m.name;
      run.screenshot(shot);
      ASSERT_EQ(shown.at("cart").size(), 3u);
      const TillStep* failed_words = find_step(shown_steps, "notice2");
      ASSERT_NE(failed_words, nullptr) << "the line reported failed shows no words";
      EXPECT_TRUE(run.shows(*failed_words));
      after_restart.clear();
      for (size_t i = 0; i < 2; ++i) {
        const json& line = shown.at("cart")[i];
        const std::string name = line.at("name").get<std::string>();
        const std::string now = mark_of(line);
        after_restart += (after_restart.empty() ? "" : ", ") + now;
        if (mark[name] == "awaiting") {
          EXPECT_EQ(now, "unconfirmed") << name << " awaited its ticket's report";
        } else {
          EXPECT_EQ(now, mark[name]) << name;
        }
        if (now == "printed") {
          EXPECT_TRUE(ticket[name]) << name << " shows as printed, its ticket never came";
          continue;
        }
        // Its words, and not those of a line whose printer said it failed.
        const TillStep* words = find_step(shown_steps, "notice" + std::to_string(i));
        if (!words) {
          ADD_FAILURE() << name << " shows no words for its unconfirmed ticket";
          continue;
        }
        EXPECT_TRUE(run.shows(*words)) << name;
        EXPECT_GE(run.text_pixels(*words), 20) << name << ": its words are missing";
        EXPECT_GE(run.differing_pixels(*words, *failed_words), 40)
            << name << " says what a line reported not printed says (see " << shot << ".png)";
      }
      EXPECT_EQ(shown.at("cart")[2].value("kitchenFailed", false), true)
          << "the line reported failed does not say so any more";
      if (m.from == From::kClick && m.after >= 2000ms) {
        EXPECT_TRUE(ticket[kCocinaItem] && ticket[kBarraItem]);
        json printed_lines = shown.at("cart");
        printed_lines.erase(2);
        EXPECT_EQ(printed_lines, killed_lines)
            << "the printed lines are not stored as they were before the restart";
      }
    }
    std::printf("[ till kill after Enviar ] %s (%.0f ms): tickets %s/%s; stored %s; shown %s\n",
                m.name, killed, ticket[kCocinaItem] ? "cocina" : "-",
                ticket[kBarraItem] ? "barra" : "-", at_kill.c_str(), after_restart.c_str());
    // The next round starts from the no-connection screen (where a start shows it too), a free
    // table and idle printers.
    if (running) ASSERT_EQ(run.play(*reload), "");
    set_open_order(file, table_id, "");
    drain(run.cocina());
    drain(run.barra());
  }
  if (running) ASSERT_EQ(run.close_program(), "");
  EXPECT_GE(unprinted_awaiting, 1) << "no kill fell between the store of the lines and a ticket";
  EXPECT_GE(printed_awaiting, 1)
      << "no kill fell after a printer took its ticket and before its line's mark was cleared";
}

// The web view's local storage file: the SQLite file under the storage folder whose
// ItemTable holds the page's keys.
std::optional<std::filesystem::path> local_storage_file(const std::filesystem::path& folder) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    auto conn = db::Connection::open(it->path().string(), SQLITE_OPEN_READONLY);
    if (!conn.ok()) continue;
    auto st =
        db::Statement::prepare(*conn, "SELECT COUNT(*) FROM ItemTable WHERE key = 'tpv-theme'");
    if (!st.ok()) continue;
    auto row = st->step();
    if (row.ok() && *row && *st->get_i64(0) == 1) return it->path();
  }
  return std::nullopt;
}

// WebKit keeps each value as UTF-16 in a blob; the texts here are ASCII.
std::string utf16(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

std::optional<std::string> storage_value(const std::filesystem::path& file,
                                         const std::string& key) {
  auto conn = db::Connection::open(file.string(), SQLITE_OPEN_READONLY);
  EXPECT_TRUE(conn.ok());
  if (!conn.ok()) return std::nullopt;
  auto st = db::Statement::prepare(*conn, "SELECT value FROM ItemTable WHERE key = ?1");
  if (!st.ok() || !st->bind(1, key).ok()) return std::nullopt;
  auto row = st->step();
  if (!row.ok() || !*row) return std::nullopt;
  const void* bytes = sqlite3_column_blob(st->raw(), 0);
  int size = sqlite3_column_bytes(st->raw(), 0);
  return std::string(static_cast<const char*>(bytes), static_cast<size_t>(size));
}

TEST(TillWindow, AnOpenOrderInAnOlderProgramsWebStorageMovesIntoTheDatabaseOnce) {
  TillRun run;
  ASSERT_EQ(run.failure(), "");
  ASSERT_EQ(run.start_program(), "");
  ASSERT_EQ(run.push_catalogue(), "");
  std::vector<TillStep> steps;
  ASSERT_EQ(run.lay_out("service", steps), "");
  const std::string table_id = run.table_id();
  ASSERT_FALSE(table_id.empty());

  // A first start whose till view writes its theme: the web view's storage is then on disk.
  ASSERT_EQ(run.play(named(steps, "offline")), "");
  ASSERT_EQ(run.play(named(steps, "table")), "");
  const TillStep& product = named(steps, "item0");
  ASSERT_TRUE(wait_for_pixel(run.display(), product.px, product.py, product.rgb, 24, 30s).matched)
      << "the till view did not open";
  ASSERT_EQ(run.close_program(), "");
  auto storage = local_storage_file(run.webview_data());
  ASSERT_TRUE(storage.has_value()) << "no local storage file under " << run.webview_data();
  ASSERT_EQ(storage_value(*storage, "tpv-theme"), utf16("dark"))
      << "the web view's storage keeps its values in another form";

  // The open order as an older program's page left it there.
  const std::string key = "table_" + table_id;
  const std::string record =
      R"({"tableId":")" + table_id +
      R"(","tableName":"Mesa 1","openAt":1767225600000,"pax":1,"cart":[{"itemId":"i2",)"
      R"("name":"Ca\u00f1a","basePrice":2.5,"vatRate":21,"quantity":1,"chosenOptions":[],)"
      R"("totalPrice":2.5,"workSpaces":["barra"],"sent":true}],"subtotal":2.066115702479339,)"
      R"("total":2.5})";
  {
    auto conn = db::Connection::open(storage->string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(conn.ok());
    auto st = db::Statement::prepare(*conn, "INSERT INTO ItemTable (key, value) VALUES (?1, ?2)");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, key).ok());
    std::string value = utf16(record);
    ASSERT_EQ(sqlite3_bind_blob(st->raw(), 2, value.data(), static_cast<int>(value.size()),
                                SQLITE_TRANSIENT),
              SQLITE_OK);
    ASSERT_TRUE(st->run().ok());
  }
  ASSERT_FALSE(open_order(run.database(), table_id).has_value());

  // The upgraded program's till moves it in at its start, and shows the table occupied.
  ASSERT_EQ(run.start_program(), "");
  ASSERT_EQ(run.play(named(steps, "offline")), "");
  std::optional<std::string> moved;
  for (auto until = Clock::now() + 15s; !moved && Clock::now() < until;) {
    std::this_thread::sleep_for(100ms);
    moved = open_order(run.database(), table_id);
  }
  ASSERT_TRUE(moved.has_value()) << "the stored open order never reached the database";
  EXPECT_EQ(*moved, record);
  const TillStep& occupied = named(steps, "table", 1);
  EXPECT_TRUE(wait_for_pixel(run.display(), occupied.px, occupied.py, occupied.rgb, 24, 5s).matched)
      << "the moved order does not show on its table";
  ASSERT_EQ(run.close_program(), "");
  EXPECT_FALSE(storage_value(*storage, key).has_value()) << "the moved key is still in storage";

  // Once: a later start finds it in the database only, the table still occupied.
  ASSERT_EQ(run.start_program(), "");
  ASSERT_EQ(run.play(named(steps, "offline")), "");
  EXPECT_TRUE(
      wait_for_pixel(run.display(), occupied.px, occupied.py, occupied.rgb, 24, 5s).matched);
  ASSERT_EQ(run.close_program(), "");
  EXPECT_EQ(open_order(run.database(), table_id), record);
}

// The printer the till had chosen is disabled in the admin while Barra and Terraza stay listed.
// The payment dialog's and the ticket history's selectors then show no printer; Barra, chosen
// with the keyboard in each, takes the receipt and the reprint, and is what the page keeps.
TEST(TillWindow, AStoredPrinterNoLongerListedShowsAsNoChoiceUntilOneIsChosen) {
  TillRun run;
  ASSERT_EQ(run.failure(), "");
  ASSERT_EQ(run.start_program(), "");
  // A full push stores the printers afresh, under new ids: each id is read after its push.
  ASSERT_EQ(run.push_catalogue({"Cocina"}), "");
  std::vector<TillStep> steps;
  ASSERT_EQ(run.lay_out("printers", steps, run.printer_id("Cocina")), "");
  auto find = [&](const std::string& name) -> const TillStep& {
    for (const TillStep& s : steps) {
      if (s.name == name) return s;
    }
    ADD_FAILURE() << "no step " << name;
    return steps.front();
  };

  // Cocina listed first: the table selector stores it as the chosen printer.
  ASSERT_EQ(run.push_catalogue(), "");
  const std::string cocina = run.printer_id("Cocina");
  ASSERT_FALSE(cocina.empty());
  ASSERT_EQ(run.play(find("offline")), "");
  const TillStep& table = find("table");
  ASSERT_TRUE(wait_for_pixel(run.display(), table.px, table.py, table.rgb, 24, 30s).matched)
      << "no table card";
  ASSERT_TRUE(wait_until_still(run.display(), 120ms, 10s));
  ASSERT_EQ(run.push_catalogue({"Cocina"}), "");
  const std::string barra = run.printer_id("Barra");
  ASSERT_FALSE(barra.empty());
  ASSERT_EQ(run.close_program(), "");
  ASSERT_EQ(run.stored_values("selected-printer-id"), std::vector<std::string>{cocina});
  ASSERT_EQ(run.start_program(), "");

  // A closed selector paints its chosen printer's name; an empty choice paints no text.
  constexpr int kSomeText = 20;
  // The click opens the selector's list in a window of its own; the keys go to it once it
  // shows and stands still.
  auto choose_first = [&](const TillStep& select) -> std::string {
    const std::vector<unsigned long> before = popup_windows(run.display());
    auto opened = [&] {
      auto now = popup_windows(run.display());
      return std::any_of(now.begin(), now.end(), [&](unsigned long w) {
        return std::find(before.begin(), before.end(), w) == before.end();
      });
    };
    if (std::string failed = run.play(select); !failed.empty()) return failed;
    for (auto until = Clock::now() + 10s; !opened();) {
      if (Clock::now() > until) return select.name + ": its list did not open";
      std::this_thread::sleep_for(30ms);
    }
    wait_until_still(run.display(), 120ms, 5s);
    return press_keys(run.display(), {"Down", "Return"});
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    const TillStep& s = steps[i];
    if (s.name == "payment-printer" || s.name == "history-printer") {
      // The probe is the selector itself: it is ready once the dialog stands still.
      ASSERT_TRUE(wait_for_pixel(run.display(), s.px, s.py, s.rgb, 24, 30s).matched) << s.name;
      run.screenshot("till-" + s.name + "-stale");
      EXPECT_LT(run.text_pixels(s), kSomeText) << s.name << " shows a printer as chosen";
      ASSERT_EQ(choose_first(s), "") << s.name;
      run.screenshot("till-" + s.name + "-chosen");
      EXPECT_GE(run.text_pixels(s), kSomeText) << s.name << " shows no printer after the choice";
      continue;
    }
    ASSERT_EQ(run.play(s), "") << s.name;
    if (s.name == "send") {
      ASSERT_TRUE(run.barra().next_timed_ticket(15s).has_value()) << "no kitchen order";
    }
    if (s.name == "confirm") {
      auto receipt = run.barra().next_timed_ticket(15s);
      ASSERT_TRUE(receipt.has_value()) << "no customer ticket at the printer chosen in payment";
      EXPECT_NE(receipt->bytes.find("Mesa 1"), std::string::npos);
    }
  }
  auto copy = run.barra().next_timed_ticket(15s);
  ASSERT_TRUE(copy.has_value()) << "no reprint at the printer chosen in the ticket history";
  run.screenshot("till-printers-reprint");
  ASSERT_EQ(run.close_program(), "");
  EXPECT_EQ(run.cocina().connections(), 0);
  EXPECT_EQ(run.terraza().connections(), 0);
  EXPECT_EQ(run.stored_values("selected-printer-id"), std::vector<std::string>{barra});
}

}  // namespace
}  // namespace tav::test
