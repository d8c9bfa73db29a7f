// Prints, for the built program's ticket history in its own window with 50 bills stored, the
// time from the tap on the history's button to the paint of the first bill's card, and to the
// paint of that card holding every record of its bill: on the first open after the program's
// start, and on a reopen in the same run. Each is timed from the click's own moment, its
// release reaching the display, to the first grab of the screen that shows the card's sync
// badge (then its "Reimprimir" where the whole card puts it) as Chromium lays it out. Every
// round starts the program again, so that each first open is one after a start.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "commands/order_commands.h"
#include "db/database.h"
#include "db/db_handle.h"
#include "till_run.h"
#include "window_bench.h"

// Last: Xlib defines Bool, a name the program's headers use.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tav::test::Rgb;
using tav::test::TillRun;
using tav::test::TillStep;

using tav::bench::median;
using tav::bench::ms;

constexpr int kBills = 50;

int fail(const std::string& why) {
  std::fprintf(stderr, "history window bench: %s\n", why.c_str());
  return 1;
}

// A venue's bill as the till stores it: two plain lines and a diner's combined menu, so that
// each bill is stored as two records and its card fills in once the second one is read.
tav::commands::SaveOrderArgs bill(const std::string& table_id, int n) {
  using nlohmann::json;
  auto line = [](const char* id, const char* name, double price, double vat, int quantity) {
    return json{{"itemId", id},
                {"name", name},
                {"basePrice", price},
                {"vatRate", vat},
                {"quantity", quantity},
                {"chosenOptions", json::array()},
                {"totalPrice", price * quantity}};
  };
  auto menu_line = [&](const char* id, const char* name, const char* section, const char* group) {
    json l = line(id, name, 0, 10, 1);
    l["menuId"] = "m2";
    l["menuName"] = tav::test::kCombinedMenu;
    l["menuPrice"] = 12;
    l["sectionName"] = section;
    l["menuGroupId"] = group;
    l["isFromCombinedMenu"] = true;
    return l;
  };
  json items = json::array({line("i1", tav::test::kCocinaItem, 12.5, 10, 1 + n % 3),
                            line("i2", tav::test::kBarraItem, 2.5, 21, 2),
                            menu_line("i3", "Sopa", "Primeros", "g1"),
                            menu_line("i4", "Pollo", "Segundos", "g1")});
  const double total = 12.5 * (1 + n % 3) + 5 + 12;
  tav::commands::SaveOrderArgs a;
  a.table_id = table_id;
  a.table_name = tav::test::kTableName;
  a.cart_items = items.dump();
  a.payment_history_json = json::array({{{"type", "card"}, {"amount", total}}}).dump();
  a.total = total;
  a.iva = total - total / 1.1;
  a.subtotal = total - a.iva;
  a.pax_on_table = 2;
  return a;
}

std::string store_bills(TillRun& run) {
  const std::string table = run.table_id();
  if (table.empty()) return "the database holds no table";
  auto conn = tav::db::open_database_file(run.database());
  if (!conn.ok()) return "cannot open the database: " + conn.error().message();
  tav::db::DbHandle db(conn.take());
  for (int n = 0; n < kBills; ++n) {
    auto saved = tav::commands::save_order_and_payment(db, bill(table, n));
    if (!saved.ok()) return "bill " + std::to_string(n) + ": " + saved.error().message();
  }
  return "";
}

// One pixel read back to back on a connection of the bench's own: a card paints within a
// frame, finer than a whole screen's capture can tell.
class PixelWatch {
 public:
  explicit PixelWatch(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~PixelWatch() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  PixelWatch(const PixelWatch&) = delete;
  PixelWatch& operator=(const PixelWatch&) = delete;
  bool ok() const { return dpy_ != nullptr; }

  bool shows(const TillStep& probe) {
    XImage* img =
        XGetImage(dpy_, DefaultRootWindow(dpy_), probe.px, probe.py, 1, 1, AllPlanes, ZPixmap);
    if (!img) return false;
    const unsigned long p = XGetPixel(img, 0, 0);
    XDestroyImage(img);
    const Rgb seen{int(p >> 16 & 0xff), int(p >> 8 & 0xff), int(p & 0xff)};
    return tav::test::close_to(seen, probe.rgb, 24);
  }

 private:
  Display* dpy_;
};

// How long a card may take before the round counts as failed.
constexpr auto kLimit = 20s;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = tav::bench::rounds_argument(argc, argv, 5);
  if (rounds == 0) return 2;
  std::printf("load before: %s\n", tav::bench::load().c_str());
  TillRun run;
  if (!run.failure().empty()) return fail(run.failure());
  std::string failed = run.start_program();
  if (failed.empty()) failed = run.push_catalogue();
  if (failed.empty()) failed = store_bills(run);
  std::map<std::string, TillStep> at;
  if (failed.empty()) {
    failed = tav::bench::lay_out_steps(run, "history",
                                       {"offline", "history", "card", "card-filled"}, at);
  }
  if (!failed.empty()) return fail(failed);
  PixelWatch watch(run.display());
  if (!watch.ok()) return fail("cannot open the display");
  const TillStep& card = at["card"];

  const TillStep& filled = at["card-filled"];

  struct Times {
    std::vector<double> card, filled;
  };
  // Taps the history's button and waits for the first card, then for its records; their times
  // from the click.
  auto open = [&](Times& times) -> std::string {
    if (watch.shows(card)) return "the card's badge shows before the tap";
    Clock::time_point clicked;
    if (std::string f = run.play(at["history"], &clicked); !f.empty()) return f;
    for (const auto& [probe, into] :
         {std::pair{&card, &times.card}, std::pair{&filled, &times.filled}}) {
      while (!watch.shows(*probe)) {
        if (Clock::now() - clicked > kLimit) {
          run.screenshot("history-no-" + probe->name);
          return probe->name + ": not shown within 20 s of the tap";
        }
      }
      into->push_back(ms(Clock::now() - clicked));
    }
    return "";
  };
  auto close = [&]() -> std::string {
    if (std::string f = tav::test::press_keys(run.display(), {"Escape"}); !f.empty()) return f;
    for (auto until = Clock::now() + 10s; watch.shows(card);) {
      if (Clock::now() > until) return "the history did not close";
    }
    return "";
  };

  Times first, again;
  for (int r = 0; r < rounds && failed.empty(); ++r) {
    if (r > 0) {
      failed = run.close_program();
      if (failed.empty()) failed = run.start_program();
    }
    if (failed.empty()) failed = run.play(at["offline"]);
    if (failed.empty()) failed = open(first);
    if (failed.empty()) failed = close();
    if (failed.empty()) failed = open(again);
    if (failed.empty()) failed = close();
    if (!failed.empty()) failed = "round " + std::to_string(r + 1) + ": " + failed;
  }
  if (failed.empty()) failed = run.close_program();
  if (!failed.empty()) return fail(failed);

  auto line = [](const char* what, const std::vector<double>& v) {
    std::printf("%-50s median %7.1f ms  (min %.1f, max %.1f, %zu runs)\n", what, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()),
                v.size());
  };
  std::printf("%d bills stored, two records each; target: the first card <= 300 ms\n", kBills);
  line("history tap -> first card, first open after start", first.card);
  line("history tap -> first card whole, first open", first.filled);
  line("history tap -> first card, reopened", again.card);
  line("history tap -> first card whole, reopened", again.filled);
  std::printf("load after: %s\n", tav::bench::load().c_str());
  return 0;
}
