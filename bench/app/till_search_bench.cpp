// Prints, for the built program's offline till in its own window with a big venue's catalogue
// (2,000 products in 40 sections, 60 tables in 4 zones), how long the user waits for the
// screen to show each step of a search: a tap on a free table, "c", "a" and "f" typed into the
// search box, the search cleared. Each round is timed from the synthetic event (XTest, sent
// straight to the display) to the first grab of the screen that shows the step's outcome.
//
// What a step shows is taken from the window itself in a first, untimed round, once the screen
// has settled: the rectangle that holds the search's results header and the grid's first row
// (the search box and its blinking caret stay outside). A timed step ends at the first grab
// that matches it; the first grab that differs from the screen before the event is printed too
// (for the table tap, the drawer's first frame, before its slide ends), and for the table tap
// the first grabs in which product tiles show at all and in which a whole tile's worth of them
// shows, wherever the sliding drawer has got to. A grab's own time is the figures' resolution,
// and is printed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_stats.h"
#include "till_run.h"
#include "window_bench.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;
using tav::test::TillRun;
using tav::test::TillStep;

using tav::bench::load;
using tav::bench::median;
using tav::bench::ms;

int fail(const std::string& why) {
  std::fprintf(stderr, "till search bench: %s\n", why.c_str());
  return 1;
}

// The same venue as the browser bench's fixture, in the cloud's shape: 4 menus of 10 sections
// of 50 products named after 20 words (17 of them hold a "c"), every fourth with extras; 60
// tables "Mesa 1" on in 4 zones.
std::string big_venue(const std::string& cocina_ip, const std::string& barra_ip) {
  static const char* const kWords[] = {"Café",
                                       "Croquetas",
                                       "Caña",
                                       "Calamares",
                                       "Cordero",
                                       "Chuletón",
                                       "Cerveza",
                                       "Bacalao",
                                       "Ensalada César",
                                       "Tarta de chocolate",
                                       "Vino blanco",
                                       "Jamón ibérico",
                                       "Piña colada",
                                       "Macarrones",
                                       "Merluza a la plancha",
                                       "Secreto ibérico",
                                       "Tostada con tomate",
                                       "Tortilla",
                                       "Paella",
                                       "Patatas bravas"};
  json zones = json::array(), tables = json::array(), menus = json::array();
  for (int z = 0; z < 4; ++z) {
    std::string zone = "zone-" + std::to_string(z + 1);
    zones.push_back({{"id", zone},
                     {"name", "Zona " + std::to_string(z + 1)},
                     {"disabled", false},
                     {"sortOrder", z}});
    for (int t = 0; t < 15; ++t) {
      int id = z * 15 + t + 1;
      tables.push_back({{"id", "table-" + std::to_string(id)},
                        {"name", "Mesa " + std::to_string(id)},
                        {"zoneId", zone},
                        {"pax", 4},
                        {"paxOnTable", 0},
                        {"billDemanded", false},
                        {"disabled", false}});
    }
  }
  const std::string extras =
      json::array({{{"name", "Extras"},
                    {"options", json::array({{{"name", "Queso"}, {"extraPrice", 1}}})}}})
          .dump();
  int item_id = 1;
  for (int m = 0; m < 4; ++m) {
    json sections = json::array();
    for (int s = 0; s < 10; ++s) {
      json items = json::array();
      for (int i = 0; i < 50; ++i, ++item_id) {
        json item = {{"id", "item-" + std::to_string(item_id)},
                     {"name", std::string(kWords[item_id % 20]) + " " + std::to_string(item_id)},
                     {"price", 1 + (item_id % 23) * 0.5},
                     {"status", "active"},
                     {"vatRate", item_id % 2 == 0 ? 10 : 21},
                     {"sortOrder", i},
                     {"workSpaces", json::array({item_id % 3 == 0 ? "barra" : "cocina"})}};
        if (item_id % 4 == 0) item["extraOptions"] = extras;
        items.push_back(std::move(item));
      }
      sections.push_back({{"id", "sec-" + std::to_string(m) + "-" + std::to_string(s)},
                          {"name", "Sección " + std::to_string(m * 10 + s + 1)},
                          {"disabled", false},
                          {"sortOrder", s},
                          {"isForAdmins", false},
                          {"items", std::move(items)}});
    }
    menus.push_back({{"id", "menu-" + std::to_string(m)},
                     {"name", "Carta " + std::to_string(m + 1)},
                     {"disabled", false},
                     {"isCombined", false},
                     {"sections", std::move(sections)}});
  }
  json address = {{"address", "Calle Mayor 1"},
                  {"city", "Logroño"},
                  {"region", "LR"},
                  {"country", "ES"},
                  {"zipCode", "26001"},
                  {"countryCode", "ES"},
                  {"phoneCountryCode", "+34"},
                  {"phone", "600000000"},
                  {"email", "bar@prueba.es"},
                  {"_id", "addr-1"}};
  json printers = json::array({{{"id", "p1"},
                                {"name", "Cocina"},
                                {"ip", cocina_ip},
                                {"printerType", "network"},
                                {"disabled", false},
                                {"workSpaces", json::array({"cocina"})}},
                               {{"id", "p2"},
                                {"name", "Barra"},
                                {"ip", barra_ip},
                                {"printerType", "network"},
                                {"disabled", false},
                                {"workSpaces", json::array({"barra"})}}});
  json body = {
      {"establishment",
       {{"id", "est-1"}, {"name", "Bar Prueba"}, {"cif", "B26000000"}, {"address", address}}},
      {"zones", zones},
      {"tables", tables},
      {"menus", menus},
      {"printers", printers}};
  return body.dump();
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// One connection of the bench's own for the input and the grabs, so that neither waits for a
// program to start.
class XInput {
 public:
  explicit XInput(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~XInput() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

  std::vector<uint32_t> grab(const Rect& r) {
    auto start = Clock::now();
    if (pressed_ && start - *pressed_ >= 30ms) park();
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), r.x, r.y, r.w, r.h, AllPlanes, ZPixmap);
    std::vector<uint32_t> px;
    if (img) {
      px.reserve(size_t(r.w) * r.h);
      for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) px.push_back(XGetPixel(img, x, y) & 0xffffff);
      XDestroyImage(img);
    }
    grabs_.push_back(ms(Clock::now() - start));
    return px;
  }

  // The pointer is on the target before the timed press, and parked after the release where
  // nothing the grabs see reacts to it (a tile under it would grow on hover).
  void point(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
    std::this_thread::sleep_for(50ms);
  }
  // A motion straight after the release loses the click in the window: the pointer is parked
  // by the first grab 30 ms on.
  void press() {
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XFlush(dpy_);
    // A release in the same instant as its press is now and then lost; xdotool waits 12 ms too.
    std::this_thread::sleep_for(12ms);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XFlush(dpy_);
    pressed_ = Clock::now();
  }
  void click(int x, int y) {
    point(x, y);
    press();
    std::this_thread::sleep_for(30ms);
    park();
  }
  void park() {
    pressed_.reset();
    XTestFakeMotionEvent(dpy_, -1, kParkX, kParkY, CurrentTime);
    XFlush(dpy_);
  }

  void key(KeySym sym) {
    KeyCode code = XKeysymToKeycode(dpy_, sym);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XFlush(dpy_);
    std::this_thread::sleep_for(12ms);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XFlush(dpy_);
  }

  // Grabs until two grabs `interval` apart are the same; the last one.
  std::optional<std::vector<uint32_t>> still(const Rect& r, std::chrono::milliseconds interval,
                                             std::chrono::milliseconds limit) {
    auto until = Clock::now() + limit;
    auto last = grab(r);
    while (Clock::now() < until) {
      std::this_thread::sleep_for(interval);
      auto next = grab(r);
      if (next == last) return next;
      last = std::move(next);
    }
    return std::nullopt;
  }

  std::vector<double>& grabs() { return grabs_; }

  static constexpr int kParkX = 1279, kParkY = 799;

 private:
  Display* dpy_;
  std::vector<double> grabs_;
  std::optional<Clock::time_point> pressed_;
};

// Pixels that differ by more than a blend's rounding, as a share of all.
double differ(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return 1;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    uint32_t p = a[i], q = b[i];
    for (int shift = 0; shift < 24; shift += 8) {
      int d = int((p >> shift) & 0xff) - int((q >> shift) & 0xff);
      if (d > 16 || d < -16) {
        ++n;
        break;
      }
    }
  }
  return double(n) / double(a.size());
}

// Up to 1 % of the rectangle may differ (a tile's edge still easing out of its hover).
constexpr double kSame = 0.01;

struct Timed {
  double changed = -1;   // first grab unlike the screen before
  double first = -1;     // table tap: first grab in which any product tile shows
  double products = -1;  // table tap: first grab in which a whole tile's worth of them shows
  double shown = -1;     // first grab like the step's outcome
};

// The product tiles' grey (#6b7280 to #4b5563, a photo-less tile), which nothing of the table
// selector shows: the drawer's products first show once a band across the first row of tiles
// holds a tenth of a tile of it, and are painted once it holds about a whole tile.
bool tile_grey(uint32_t p) {
  int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
  return r >= 60 && r <= 115 && g - r >= 4 && g - r <= 14 && b - g >= 9 && b - g <= 20;
}
size_t tile_pixels(const std::vector<uint32_t>& px) {
  return size_t(std::count_if(px.begin(), px.end(), tile_grey));
}
constexpr size_t kTilePixels = 10000;
constexpr size_t kFirstPixels = 1000;

// Sends the input and grabs until the outcome shows (or 10 s pass).
template <class Send>
Timed timed(XInput& screen, const Rect& r, const std::vector<uint32_t>& before,
            const std::vector<uint32_t>& outcome, Send send) {
  Timed t;
  auto start = Clock::now();
  send();
  while (Clock::now() - start < 10s) {
    auto px = screen.grab(r);
    double at = ms(Clock::now() - start);
    if (t.changed < 0 && differ(px, before) > kSame) t.changed = at;
    if (differ(px, outcome) <= kSame) {
      t.shown = at;
      if (t.changed < 0) t.changed = at;
      break;
    }
  }
  return t;
}

// The table tap: its first frame is the first grab in which the drawer's edge, sliding in from
// the right, covers a strip of the tables; its products first show once the band shows a tenth
// of a tile, are painted once it shows a tile's worth of them, and in place once the rectangle
// shows them as they settle.
Timed timed_tap(XInput& screen, const Rect& edge, const Rect& band, const Rect& r,
                const std::vector<uint32_t>& edge_before, const std::vector<uint32_t>& outcome) {
  Timed t;
  auto start = Clock::now();
  screen.press();
  while (Clock::now() - start < 10s) {
    if (t.changed < 0) {
      auto px = screen.grab(edge);
      if (differ(px, edge_before) > 0.2) t.changed = ms(Clock::now() - start);
      continue;
    }
    if (t.products < 0) {
      size_t n = tile_pixels(screen.grab(band));
      if (t.first < 0 && n >= kFirstPixels) t.first = ms(Clock::now() - start);
      if (n < kTilePixels) continue;
      t.products = ms(Clock::now() - start);
    }
    auto px = screen.grab(r);
    if (differ(px, outcome) <= kSame) {
      t.shown = ms(Clock::now() - start);
      break;
    }
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  std::printf("load before: %s\n", load().c_str());
  TillRun run;
  if (!run.failure().empty()) return fail(run.failure());
  std::string failed = run.start_program();
  if (failed.empty())
    failed = run.push_catalogue_body(big_venue(run.cocina().host(), run.barra().host()));
  std::map<std::string, TillStep> at;
  if (failed.empty()) {
    failed = tav::bench::lay_out_steps(
        run, "search", {"offline", "table", "search", "watch", "clear", "back"}, at);
  }
  if (failed.empty()) failed = run.play(at["offline"]);
  if (!failed.empty()) return fail(failed);

  XInput screen(run.display());
  if (!screen.ok()) return fail("cannot open the display");
  const TillStep& w = at["watch"];
  const Rect region{w.x, w.y, w.px - w.x, w.py - w.y};
  // Right of the last column of tables, where the drawer shows first.
  const Rect edge{1230, 150, 40, 620};
  // Across the whole window, within the first row of tiles of a section as of the search
  // results (the watch rectangle ends with the latter, which stands a little higher).
  const Rect band{0, w.py - 80, 1280, 60};
  auto ready = [&](const TillStep& step) -> std::string {
    auto probe = tav::test::wait_for_pixel(run.display(), step.px, step.py, step.rgb, 24, 30s);
    if (!probe.matched) {
      run.screenshot("failed-" + step.name);
      return step.name + ": its probe never showed";
    }
    return "";
  };
  // Waits for the rectangle to differ from `before`, then for it to settle.
  auto after = [&](const std::vector<uint32_t>& before,
                   const char* what) -> std::optional<std::vector<uint32_t>> {
    for (auto until = Clock::now() + 15s; differ(screen.grab(region), before) <= kSame;) {
      if (Clock::now() > until) {
        run.screenshot(std::string("failed-") + what);
        std::fprintf(stderr, "till search bench: %s: the screen shows no change (%.4f)\n", what,
                     differ(screen.grab(region), before));
        return std::nullopt;
      }
      std::this_thread::sleep_for(20ms);
    }
    auto px = screen.still(region, 200ms, 15s);
    if (!px) std::fprintf(stderr, "till search bench: %s: the screen never settled\n", what);
    return px;
  };
  auto settled = [&](const char* what) -> std::optional<std::vector<uint32_t>> {
    auto px = screen.still(region, 200ms, 15s);
    if (!px) std::fprintf(stderr, "till search bench: %s: the screen never settled\n", what);
    return px;
  };
  const std::pair<KeySym, const char*> keys[] = {
      {XK_c, "keystroke 1 \"c\""}, {XK_a, "keystroke 2 \"ca\""}, {XK_f, "keystroke 3 \"caf\""}};

  // The untimed round: what each step shows once settled.
  std::vector<uint32_t> tables, products, typed[3], cleared, tables_band, products_band;
  {
    if (!(failed = ready(at["table"])).empty()) return fail(failed);
    auto s = settled("tables");
    if (!s) return 1;
    tables = *s;
    tables_band = screen.grab(band);
    screen.click(at["table"].x, at["table"].y);
    // The red back button shows once the drawer is in; a grid half drawn is no outcome.
    if (!(failed = ready(at["back"])).empty()) return fail(failed);
    std::this_thread::sleep_for(500ms);
    if (!(s = after(tables, "products"))) return 1;
    products = *s;
    products_band = screen.grab(band);
    screen.click(at["search"].x, at["search"].y);
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 3; ++i) {
      screen.key(keys[i].first);
      if (!(s = after(i == 0 ? products : typed[i - 1], keys[i].second))) return 1;
      typed[i] = *s;
    }
    screen.click(at["clear"].x, at["clear"].y);
    if (!(s = after(typed[2], "cleared"))) return 1;
    cleared = *s;
    run.screenshot("search-cleared");
    if (!(failed = ready(at["back"])).empty()) return fail(failed);
    // Untimed, so through xdotool as the other window runs click; then the tables again.
    if (!(failed = tav::test::click_at(run.display(), at["back"].x, at["back"].y)).empty())
      return fail(failed);
    screen.park();
    for (auto until = Clock::now() + 15s; differ(screen.grab(region), tables) > kSame;) {
      if (Clock::now() > until) return fail("back: the tables never showed again");
      std::this_thread::sleep_for(50ms);
    }
  }
  for (int i = 0; i < 3; ++i) {
    const auto& before = i == 0 ? products : typed[i - 1];
    if (differ(typed[i], before) <= kSame)
      return fail(std::string(keys[i].second) + " shows no change");
  }
  if (differ(products, tables) <= kSame) return fail("the table tap shows no change");
  if (tile_pixels(tables_band) >= kTilePixels || tile_pixels(products_band) < kTilePixels)
    return fail("the band does not tell the products from the tables");

  std::map<std::string, std::vector<double>> figures;
  std::vector<std::string> order;
  auto record = [&](const std::string& what, double v) {
    if (!figures.count(what)) order.push_back(what);
    figures[what].push_back(v);
  };
  for (int r = 0; r < rounds; ++r) {
    auto lost = [&](const std::string& what) {
      run.screenshot("failed-round-" + std::to_string(r + 1));
      std::fprintf(stderr, "unlike the first round's outcome: %.4f of the rectangle\n",
                   differ(screen.grab(region), products));
      return fail("round " + std::to_string(r + 1) + ": " + what + " never showed its outcome");
    };
    if (!(failed = ready(at["table"])).empty()) return fail(failed);
    screen.point(at["table"].x, at["table"].y);
    auto before = settled("tables");
    if (!before) return 1;
    Timed t = timed_tap(screen, edge, band, region, screen.grab(edge), products);
    if (t.shown < 0) return lost("the table tap");
    record("table tap -> first frame of the drawer", t.changed);
    record("table tap -> products first shown", t.first);
    record("table tap -> products painted (sliding in)", t.products);
    record("table tap -> products in place (slide ended)", t.shown);

    if (!(failed = ready(at["search"])).empty()) return fail(failed);
    if (!(before = settled("products"))) return 1;
    screen.click(at["search"].x, at["search"].y);
    std::this_thread::sleep_for(200ms);
    for (int i = 0; i < 3; ++i) {
      if (!(before = settled(keys[i].second))) return 1;
      t = timed(screen, region, *before, typed[i], [&] { screen.key(keys[i].first); });
      if (t.shown < 0) return lost(keys[i].second);
      record(std::string(keys[i].second) + " -> results painted", t.shown);
    }
    screen.point(at["clear"].x, at["clear"].y);
    if (!(before = settled("caf"))) return 1;
    t = timed(screen, region, *before, cleared, [&] { screen.press(); });
    if (t.shown < 0) return lost("the clear");
    record("clear search -> grid painted", t.shown);

    if (!(failed = ready(at["back"])).empty()) return fail(failed);
    if (!settled("cleared")) return 1;
    // Untimed, so through xdotool as the other window runs click; then the tables again.
    if (!(failed = tav::test::click_at(run.display(), at["back"].x, at["back"].y)).empty())
      return fail(failed);
    screen.park();
    for (auto until = Clock::now() + 15s; differ(screen.grab(region), tables) > kSame;) {
      if (Clock::now() > until) return fail("back: the tables never showed again");
      std::this_thread::sleep_for(50ms);
    }
  }
  if (!(failed = ready(at["table"])).empty()) return fail(failed);
  failed = run.close_program();
  if (!failed.empty()) return fail(failed);

  const std::map<std::string, const char*> targets = {
      {"table tap -> products painted (sliding in)", "target < 150 ms"},
      {"keystroke 1 \"c\" -> results painted", "target < 100 ms"},
      {"keystroke 2 \"ca\" -> results painted", "target < 100 ms"},
      {"keystroke 3 \"caf\" -> results painted", "target < 100 ms"}};
  for (const auto& what : order) {
    const auto& v = figures[what];
    auto target = targets.find(what);
    std::printf("%-46s median %7.1f ms  (min %.1f, max %.1f, %zu runs%s%s)\n", what.c_str(),
                median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()), v.size(),
                target == targets.end() ? "" : "; ", target == targets.end() ? "" : target->second);
  }
  std::printf("one grab of the %d x %d rectangle: median %.1f ms\n", region.w, region.h,
              median(screen.grabs()));
  std::printf("load after: %s\n", load().c_str());
  return 0;
}
