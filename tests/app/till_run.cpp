// The window run's set-up, the program's start and end, the catalogue push, the layout in
// Chromium and the clicks.
#include "till_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "commands/data_commands.h"
#include "commands/order_commands.h"
#include "commands/print_commands.h"
#include "db/database.h"
#include "db/db_handle.h"
#include "db/sqlite.h"
#include "support/http_client.h"

namespace tav::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using nlohmann::json;

// The readiness poll in start_program and the catalogue push both use this value, so the port that
// was seen open is the one that gets the catalogue.
constexpr uint16_t kApiPort = 5173;

// The combined menu's sections as a busy venue's "menú del día" has them, two dishes each
// whose names, both picked, take two or three lines under their section's name.
struct MenuPick {
  const char* id;
  const char* name;
};
// The fixed two-dish array is relied on below: catalogue() and lay_out() both read items[0] and
// items[1] by index, so a section with one dish would put a null name into the JSON.
struct MenuSection {
  const char* id;
  const char* name;
  MenuPick items[2];
};
// One table feeds both the pushed catalogue and the picks in the layout's plan, so the names
// Chromium looks for are the names the program stores. Array order becomes the sort order. The ids
// go on from "s1", "i1" and "i2" of the first menu and must stay distinct from them.
constexpr MenuSection kMenuSections[] = {
    {"s2", "Primero", {{"i3", "Sopa castellana"}, {"i5", "Ensalada de la casa"}}},
    {"s3", "Segundo", {{"i4", "Pollo asado con patatas"}, {"i6", "Merluza a la romana"}}},
    {"s4", "Postre", {{"i7", "Tarta de queso"}, {"i8", "Arroz con leche"}}},
};

// A completed TCP connect to loopback is the whole test: nothing is sent, and the socket is closed
// at once. A refused connect gives false, which start_program takes as "not yet" and tries again.
bool port_open(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Stops at the first tool that cannot be executed and names only that one; an empty string means
// all three are there. The constructor asks this before it creates anything.
std::string missing_tools() {
  for (const char* tool :
       {"/usr/bin/xdotool", "/usr/bin/chromium", TAV_UI_DIR "/node_modules/.bin/vite-node"}) {
    if (::access(tool, X_OK) != 0) return std::string(tool) + " is missing";
  }
  return "";
}

// Builds the body of a full push. The rows refer to each other by hand-written keys: both tables
// name zone "z1", and each item's work space is one that a printer below also lists, so a renamed
// key has to change in both places.
std::string catalogue(const std::string& cocina_ip, const std::string& barra_ip,
                      const std::string& terraza_ip, const std::vector<std::string>& disabled) {
  auto printer = [&](const char* id, const char* name, const std::string& ip, const char* space) {
    // Printers are matched by name, not by id: with {"Barra"} in the list only "p2" is pushed as
    // disabled. A name that fits no printer changes nothing and raises no error.
    bool off = std::find(disabled.begin(), disabled.end(), name) != disabled.end();
    return json{{"id", id},        {"name", name},
                {"ip", ip},        {"printerType", "network"},
                {"disabled", off}, {"workSpaces", json::array({space})}};
  };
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
  auto item = [](const char* id, const char* name, double price, double vat, int order,
                 const char* space) {
    return json{{"id", id},
                {"name", name},
                {"price", price},
                {"status", "active"},
                {"vatRate", vat},
                {"sortOrder", order},
                {"workSpaces", json::array({space})}};
  };
  auto section = [](const char* id, const char* name, int order, json items) {
    return json{{"id", id},           {"name", name},         {"disabled", false},
                {"sortOrder", order}, {"isForAdmins", false}, {"items", std::move(items)}};
  };
  json combined_sections = json::array();
  for (size_t i = 0; i < std::size(kMenuSections); ++i) {
    const MenuSection& s = kMenuSections[i];
    // Sort orders count from 1 as in the other lists here, so index 0, "Primero", gets 1 and index
    // 2, "Postre", gets 3.
    const int order = static_cast<int>(i) + 1;
    // The dishes cost 0 because the combined menu carries its own price of 12 further down. All of
    // them belong to "cocina", so picking them gives the bar's work space nothing.
    combined_sections.push_back(
        section(s.id, s.name, order,
                json::array({item(s.items[0].id, s.items[0].name, 0, 10, 1, "cocina"),
                             item(s.items[1].id, s.items[1].name, 0, 10, 2, "cocina")})));
  }
  json body = {
      {"establishment",
       {{"id", "est-1"}, {"name", "Bar Prueba"}, {"cif", "B26000000"}, {"address", address}}},
      {"zones",
       json::array({{{"id", "z1"}, {"name", "Sala"}, {"disabled", false}, {"sortOrder", 1}}})},
      {"tables", json::array({{{"id", "t1"},
                               {"name", kTableName},
                               {"zoneId", "z1"},
                               {"paxOnTable", 0},
                               {"billDemanded", false},
                               {"disabled", false}},
                              {{"id", "t2"},
                               {"name", "Mesa 2"},
                               {"zoneId", "z1"},
                               {"paxOnTable", 0},
                               {"billDemanded", false},
                               {"disabled", false}}})},
      {"menus",
       json::array(
           {{{"id", "m1"},
             {"name", "Carta"},
             {"disabled", false},
             {"isCombined", false},
             {"sections",
              json::array({section("s1", "Platos", 1,
                                   json::array({item("i1", kCocinaItem, 12.5, 10, 1, "cocina"),
                                                item("i2", kBarraItem, 2.5, 21, 2, "barra")}))})}},
            {{"id", "m2"},
             {"name", kCombinedMenu},
             {"disabled", false},
             {"isCombined", true},
             {"price", 12},
             {"sections", combined_sections}}})},
      {"printers", json::array({printer("p1", "Cocina", cocina_ip, "cocina"),
                                printer("p2", "Barra", barra_ip, "barra"),
                                printer("p3", "Terraza", terraza_ip, "terraza")})}};
  return body.dump();
}

}  // namespace

// Each stage needs the one before it, so the first failure is stored and the rest is left unbuilt.
// The display and the printers are then null pointers behind display(), cocina() and the others: a
// caller has to find failure() empty before it uses the run.
TillRun::TillRun() : shots_(TAV_TILL_SHOTS) {
  failure_ = missing_tools();
  if (!failure_.empty()) return;
  ns_ = std::make_unique<NetNamespace>();
  if (!ns_->ok()) {
    failure_ = ns_->failure();
    return;
  }
  // This comes before the display, the printers and the program because on Linux a socket belongs
  // to the network namespace it was opened in, and a child process inherits that of the thread
  // that starts it. Built earlier, they would sit on the host's network.
  inside_ = ns_->enter();
  if (!inside_) {
    failure_ = ns_->failure();
    return;
  }
  x_ = std::make_unique<XSession>(true);
  if (!x_->ok()) {
    failure_ = x_->failure();
    return;
  }
  // All three listen on port 9100, so only their hosts tell them apart; push_catalogue copies each
  // host() into the catalogue.
  cocina_ = std::make_unique<FakePrinter>(0, 9100);
  barra_ = std::make_unique<FakePrinter>(0, 9100);
  terraza_ = std::make_unique<FakePrinter>(0, 9100);
  // A folder that already exists is no error, and with the error code the call does not throw; the
  // outcome is not reported through failure().
  std::error_code ec;
  std::filesystem::create_directories(shots_, ec);
}

// Takes things down in the reverse of the order they were built: the program first, while its
// printers and display still exist, and the namespace last, after the run has left it. The data
// folder is a plain member and goes only after this body, so it outlives the program. After a
// set-up that stopped early the unset members are simply skipped.
TillRun::~TillRun() {
  program_.reset();
  terraza_.reset();
  barra_.reset();
  cocina_.reset();
  x_.reset();
  inside_.reset();
  ns_.reset();
}

// Follows from XDG_DATA_HOME in start_program, which points at data_; the rest of the path is the
// program's own folder there. If either changes, table_id, printer_id and lay_out look in the
// wrong place.
std::filesystem::path TillRun::database() const {
  return data_.path() / "tavolerina-tpv" / "tavolerina.db";
}

// Waits in three stages: the port, the window, then full screen. An empty string means ready. It
// can be called again after close_program or kill_program and finds the same data folder. The
// earlier program must have ended by then: the new one is started before the old object is
// replaced, and an old listener would satisfy the port check at once.
std::string TillRun::start_program() {
  program_ = std::make_unique<Program>(program_path(), std::vector<std::string>{},
                                       std::map<std::string, std::string>{
                                           {"DISPLAY", x_->display()},
                                           {"WAYLAND_DISPLAY", ""},
                                           {"XDG_DATA_HOME", data_.path().string()},
                                       },
                                       true);
  for (auto until = Clock::now() + 30s; !port_open(kApiPort);) {
    // The zero wait only polls, so a program that dies early is reported at once with its error
    // output instead of after 30 s. Any exit counts, with status 0 too, since the test is whether
    // there is a status at all.
    if (Clock::now() > until || program_->wait_exit(0ms)) {
      return "the local API did not open: " + program_->err();
    }
    std::this_thread::sleep_for(50ms);
  }
  auto window = wait_for_window(x_->display(), "Tavolerina Admin", 60s);
  if (!window) return "no window titled Tavolerina Admin: " + program_->err();
  // Allows up to 50 waits of 100 ms, about 5 s, for the window to go full screen. Running out is
  // not an error by itself; the size check after the loop decides.
  for (int i = 0; !window->fullscreen && i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    window = read_window(x_->display(), window->id);
    if (!window) return "the window went away";
  }
  if (window->width != 1280 || window->height != 800) return "the window is not 1280 x 800";
  window_ = window->id;
  // A full-screen window begins at the screen's corner, so step positions need no shift. Setting
  // this on each start also clears the offset that leave_fullscreen left for an earlier program.
  origin_x_ = origin_y_ = 0;
  return "";
}

std::string TillRun::leave_fullscreen() {
  // The qualified name is needed: inside the class a bare leave_fullscreen would find this member,
  // not the free function.
  if (!tav::test::leave_fullscreen(x_->display(), window_)) return "no request to the window";
  // What the window went through, each state once, for a failure to show.
  std::string seen;
  std::optional<XWindow> window;
  const auto start = Clock::now();
  for (auto until = start + 10s; Clock::now() < until;) {
    window = read_window(x_->display(), window_);
    if (!window) return "the window went away";
    const std::string state =
        std::to_string(window->width) + " x " + std::to_string(window->height) +
        (window->fullscreen ? " full screen" : "") + (window->fixed_size ? " fixed" : "");
    // The last state is whatever follows the final ": ", which no state text contains. With seen
    // as "0 ms: 1280 x 800 full screen, 140 ms: 800 x 600", the part compared is "800 x 600", so
    // an unchanged window adds nothing on the next pass.
    if (seen.empty() || seen.substr(seen.rfind(": ") + 2) != state) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
      seen += (seen.empty() ? "" : ", ") + std::to_string(ms.count()) + " ms: " + state;
    }
    if (!window->fullscreen && window->width == 800 && window->height == 600) break;
    std::this_thread::sleep_for(20ms);
  }
  // The loop ends either on the wanted state or on the 10 s limit, so the state is tested again
  // here to tell the two apart.
  if (window->fullscreen || window->width != 800 || window->height != 600) {
    return "the window is not 800 x 600 out of full screen; it went through " + seen;
  }
  // Read only once the size is right, because the window manager decides where the smaller window
  // stands. With an origin of (240, 100), a step at (100, 50) is clicked at (340, 150).
  auto origin = screen_origin(x_->display(), window_);
  if (!origin) return "the window went away";
  origin_x_ = origin->first;
  origin_y_ = origin->second;
  return "";
}

// A program that hangs and one that ends with another status are both failures, told apart in the
// message. program_ is kept afterwards, so its output can still be read.
std::string TillRun::close_program() {
  if (!request_close(x_->display(), window_)) return "the window could not be asked to close";
  auto status = program_->wait_exit(30s);
  if (!status) return "the program did not end after its window closed";
  if (*status != 0)
    return "the program ended with " + std::to_string(*status) + ": " + program_->err();
  return "";
}

void TillRun::kill_program() {
  if (program_) program_->kill_all();
}

// stored_values builds this same path for its own walk; the two have to change together.
std::filesystem::path TillRun::webview_data() const {
  return data_.path() / "tavolerina-tpv" / "webview";
}

std::string TillRun::push_catalogue(const std::vector<std::string>& disabled) {
  return push_catalogue_body(
      catalogue(cocina_->host(), barra_->host(), terraza_->host(), disabled));
}

// Needs a program that start_program has already seen listening. Only status 200 passes; any other
// answer is returned with its body, so the caller sees the program's own reason.
std::string TillRun::push_catalogue_body(const std::string& body) {
  HttpReply reply = http_exchange(
      kApiPort,
      make_request("POST", "/api/sync/full", kApiPort, "Content-Type: application/json\r\n", body));
  if (reply.status != 200) {
    return "the catalogue push answered " + std::to_string(reply.status) + ": " + reply.body;
  }
  return "";
}

namespace {

// The program's answers for the ticket history when the queue holds bills, for the history
// scenario to lay out its first card: the listing and each bill's records by id. With none the
// layout's page answers the history from the bills it pays.
std::string put_stored_bills(const db::DbHandle& db, json& answers) {
  auto listing = commands::get_all_registers(db);
  if (!listing.ok()) return "get_all_registers: " + listing.error().message();
  json listed = json::parse(*listing);
  // The listing is JSON inside JSON: the first parse gives a string, and that string holds the
  // object with "registers". The answer stored for the page stays in the string form, just as the
  // command gave it.
  const json bills = json::parse(listed.get<std::string>()).at("registers");
  if (bills.empty()) return "";
  answers["get_all_registers"] = listed;
  json orders = json::object();
  for (const auto& bill : bills) {
    const int64_t id = bill.at("id").get<int64_t>();
    auto records = commands::get_register_orders(db, id);
    if (!records.ok()) return "get_register_orders: " + records.error().message();
    // JSON object keys are strings, so bill 7 is filed under "7".
    orders[std::to_string(id)] = json::parse(*records);
  }
  answers["get_register_orders"] = orders;
  return "";
}

}  // namespace

// Works in four stages: collect the command answers, write them with the names to look for into a
// plan file, run the layout script on it, and read back the steps. The catalogue must have been
// pushed before, as the answers come from the database. `steps` is left untouched until the script
// has delivered a JSON array.
std::string TillRun::lay_out(const std::string& scenario, std::vector<TillStep>& steps,
                             const std::string& stored_printer, const std::string& open_order) {
  // The pages' answers, from the program's own commands on the pushed catalogue.
  auto conn = db::open_database_file(database());
  if (!conn.ok()) return "cannot open the database: " + conn.error().message();
  db::DbHandle db(conn.take());
  json answers;
  // Parses the command's text before storing it, so the answer nests in the plan as JSON and not
  // as a quoted string. The returned text is empty on success, which lets the calls below stop at
  // the first failure.
  auto put = [&](const char* cmd, Result<std::string> text) -> std::string {
    if (!text.ok()) return std::string(cmd) + ": " + text.error().message();
    answers[cmd] = json::parse(*text);
    return "";
  };
  std::string failed = put("get_zones_with_tables", commands::get_zones_with_tables(db));
  if (failed.empty())
    failed = put("get_menus_with_sections", commands::get_menus_with_sections(db));
  if (failed.empty()) failed = put("get_available_printers", commands::get_available_printers(db));
  if (failed.empty()) failed = put("get_establishment", commands::get_establishment(db));
  if (failed.empty() && scenario == "history") failed = put_stored_bills(db, answers);
  if (!failed.empty()) return failed;
  json plan = {{"scenario", scenario},
               {"answers", answers},
               {"table", kTableName},
               {"items", json::array({kCocinaItem, kBarraItem})},
               {"cashKeys", json::array({"1", "0"})},
               {"menu", kCombinedMenu},
               {"itemsTab", "Carta"},
               {"picks", json::array()}};
  for (const MenuSection& s : kMenuSections) {
    // Each entry is a section's name followed by its two dishes, such as ["Primero", ["Sopa
    // castellana", "Ensalada de la casa"]].
    plan["picks"].push_back(json::array({s.name, json::array({s.items[0].name, s.items[1].name})}));
  }
  // An empty argument leaves the key out of the plan altogether, so the script sees no value
  // rather than an empty one.
  if (!stored_printer.empty()) plan["storedPrinter"] = stored_printer;
  if (!open_order.empty()) plan["openOrder"] = open_order;
  std::filesystem::path plan_file = data_.path() / ("plan-" + scenario + ".json");
  std::filesystem::path steps_file = data_.path() / ("steps-" + scenario + ".json");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file. A named stream still open below could leave the script reading a partial plan.
  std::ofstream(plan_file) << plan.dump();

  Program layout(TAV_UI_DIR "/node_modules/.bin/vite-node",
                 {"--root", TAV_UI_DIR, TAV_UI_DIR "/e2e/support/windowLayout.ts",
                  plan_file.string(), steps_file.string()},
                 {});
  auto status = layout.wait_exit(180s);
  if (!status) {
    layout.stop();
    return "the layout in Chromium did not finish within 180 s";
  }
  if (*status != 0) return "the layout in Chromium failed: " + layout.out() + layout.err();
  std::error_code ec;
  // The original lies in the temporary data folder, so a copy goes beside the screenshots, which
  // are kept. It is only an aid: a failed copy goes into ec and does not fail the layout.
  std::filesystem::copy_file(steps_file, shots_ / ("steps-" + scenario + ".json"),
                             std::filesystem::copy_options::overwrite_existing, ec);
  std::ifstream in(steps_file);
  // With exceptions off, a missing or malformed file gives a discarded value instead of a throw.
  // That is not an array, so one check covers both cases.
  json read = json::parse(in, nullptr, false);
  if (!read.is_array()) return "the layout wrote no steps";
  steps.clear();
  for (const auto& s : read) {
    // Filled by position, so the values must follow the order of TillStep's fields: a box of [10,
    // 20, 200, 60] gives left 10, top 20, width 200, height 60. A key missing from a step makes
    // at() throw.
    steps.push_back(
        {s.at("name").get<std::string>(), s.at("x").get<int>(), s.at("y").get<int>(),
         s.at("px").get<int>(), s.at("py").get<int>(),
         Rgb{s.at("rgb")[0].get<int>(), s.at("rgb")[1].get<int>(), s.at("rgb")[2].get<int>()},
         s.at("box")[0].get<int>(), s.at("box")[1].get<int>(), s.at("box")[2].get<int>(),
         s.at("box")[3].get<int>()});
  }
  return "";
}

std::string TillRun::start_kill_run(const std::string& scenario, KillRun& kills) {
  if (!failure_.empty()) return failure_;
  std::string failed = start_program();
  if (failed.empty()) failed = push_catalogue();
  if (failed.empty()) failed = lay_out(scenario, kills.steps);
  if (!failed.empty()) return failed;
  // Asked for only after the push, since before it the database need not hold the table.
  kills.table_id = table_id();
  if (kills.table_id.empty()) return "the database holds no table " + std::string(kTableName);
  // The first of each name: the order's steps come before any of the same name again.
  auto first = [&](const std::string& name) -> const TillStep* {
    for (const TillStep& s : kills.steps) {
      if (s.name == name) return &s;
    }
    return nullptr;
  };
  kills.order.clear();
  // All five steps must be present, or the run is refused by name here rather than failing halfway
  // through a click sequence. "send" is kept out of the order list so that the caller can play the
  // first four and time the kill around the last one.
  for (const char* name : {"offline", "table", "item0", "item1", "send"}) {
    const TillStep* s = first(name);
    if (!s) return scenario + " has no step " + name;
    if (std::string(name) == "send") {
      kills.send = *s;
    } else {
      kills.order.push_back(*s);
    }
  }
  return "";
}

namespace {

// The id that `query` (which names the row by its ?1) gives; empty when there is none.
std::string id_of(const std::filesystem::path& file, const char* query, const std::string& name) {
  auto conn = db::open_database_file(file);
  if (!conn.ok()) return "";
  auto st = db::Statement::prepare(*conn, query);
  if (!st.ok() || !st->bind(1, name).ok()) return "";
  auto row = st->step();
  if (!row.ok() || !*row) return "";
  return std::to_string(*st->get_i64(0));
}

}  // namespace

std::string TillRun::table_id() const {
  return id_of(database(), "SELECT id FROM tables WHERE name = ?1", kTableName);
}

std::string TillRun::printer_id(const std::string& name) const {
  return id_of(database(), "SELECT id FROM printers WHERE name = ?1", name);
}

// The order matters: the probe's colour shows that the right page is up, the still screen that the
// target has stopped moving, and only then is the click sent. The probe and the click are separate
// points, both shifted by the window's origin.
std::string TillRun::play(const TillStep& step, Clock::time_point* clicked) {
  // WebKit and Chromium blend a little differently; a flat colour stays within this.
  const int px = step.px + origin_x_, py = step.py + origin_y_;
  PixelWait probe = wait_for_pixel(x_->display(), px, py, step.rgb, 24, 30s);
  if (!probe.matched) {
    // This waits for the screen to settle, so the picture can be slightly later than the colour
    // quoted in the message.
    screenshot("failed-" + step.name);
    std::ostringstream why;
    why << step.name << ": at (" << px << ", " << py << ") the window shows rgb(" << probe.seen.r
        << ", " << probe.seen.g << ", " << probe.seen.b << "), Chromium rgb(" << step.rgb.r << ", "
        << step.rgb.g << ", " << step.rgb.b << ")";
    return why.str();
  }
  // A matching probe vouches for one pixel only; the rest of the page may still be sliding or
  // loading, and a click sent then could land beside its target.
  if (!wait_until_still(x_->display(), 120ms, 10s)) return step.name + ": the screen never settled";
  std::string failed = click_at(x_->display(), step.x + origin_x_, step.y + origin_y_, clicked);
  return failed.empty() ? "" : step.name + ": " + failed;
}

// The wait comes after the turn, unlike in play, so that the next step meets the list where the
// scrolling has left it.
std::string TillRun::wheel_down(const TillStep& step, int notches) {
  std::string failed =
      wheel_down_at(x_->display(), step.x + origin_x_, step.y + origin_y_, notches);
  if (!failed.empty()) return step.name + ": " + failed;
  return wait_until_still(x_->display(), 120ms, 10s) ? ""
                                                     : step.name + ": the screen never settled";
}

// Uses the same point and tolerance as play, so a true answer means play would accept the colour
// too. It clicks nothing and takes no failure picture.
bool TillRun::shows(const TillStep& step, std::chrono::milliseconds limit) {
  return wait_for_pixel(x_->display(), step.px + origin_x_, step.py + origin_y_, step.rgb, 24,
                        limit)
      .matched;
}

void TillRun::screenshot(const std::string& name) {
  // The settled screen, not a frame half drawn; a screen that keeps changing is taken as is.
  wait_until_still(x_->display(), 120ms, 3s);
  // When the capture gives nothing, no file is written and the caller is not told.
  if (auto image = capture_screen(x_->display())) write_png(*image, shots_ / (name + ".png"));
}

// Returns -1 when the screen could not be captured, which a caller must keep apart from 0, a box
// with no text.
int TillRun::text_pixels(const TillStep& step) {
  wait_until_still(x_->display(), 120ms, 5s);
  auto image = capture_screen(x_->display());
  if (!image) return -1;
  const int left = step.left + origin_x_, top = step.top + origin_y_;
  const int mid = top + step.height / 2;
  // Sampled 4 px in from the left edge at half height, past the border and before the columns
  // counted below, which start at 6 px.
  const Rgb background = image->at(left + 4, mid);
  int count = 0;
  for (int y = top + 3; y < top + step.height - 3; ++y) {
    // The margins keep the border out, and 60 % of the width keeps the arrow out. A box of 200 x
    // 40 at (10, 20) is read from x 16 to 129 and y 23 to 56. Multiplying before dividing matters,
    // as 6 / 10 alone is 0 in integers.
    for (int x = left + 6; x < left + step.width * 6 / 10; ++x) {
      if (!close_to(image->at(x, y), background, 80)) ++count;
    }
  }
  return count;
}

// Compares the boxes at 7 x 5 = 35 small shifts and returns the lowest count, so a slight offset
// between equal texts does not count as a difference. -1 means no capture and must not be read as
// "nearly equal".
int TillRun::differing_pixels(const TillStep& a, const TillStep& b) {
  wait_until_still(x_->display(), 120ms, 5s);
  auto image = capture_screen(x_->display());
  if (!image) return -1;
  // Boxes of different sizes are compared only over the part they share from the top left corner;
  // what extends beyond it in the larger one is not counted.
  const int width = std::min(a.width, b.width), height = std::min(a.height, b.height);
  // Starts at the largest count possible, 8000 for a 200 x 40 box, so the first shift can only
  // keep or lower it.
  int fewest = width * height;
  // WebKit may set a row a pixel or two from where Chromium does.
  for (int dy = -3; dy <= 3; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      int count = 0;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const Rgb pa = image->at(a.left + origin_x_ + x, a.top + origin_y_ + y);
          // Only the second box is shifted; the first stays put as the reference.
          const Rgb pb = image->at(b.left + origin_x_ + x + dx, b.top + origin_y_ + y + dy);
          if (!close_to(pa, pb, 48)) ++count;
        }
      }
      fewest = std::min(fewest, count);
    }
  }
  return fewest;
}

// Gathers one entry per matching row over all the storage files, in whatever order the folder walk
// gives them. Files that cannot be opened or queried are skipped, so an empty result can also mean
// that nothing was readable.
std::vector<std::string> TillRun::stored_values(const std::string& key) const {
  // The web view keeps each origin's local storage in an SQLite file of its own (its name
  // depends on the WebKit version), the values as UTF-16 text.
  std::vector<std::string> values;
  std::error_code ec;
  std::filesystem::path root = data_.path() / "tavolerina-tpv" / "webview";
  // A folder that does not exist sets ec and ends the loop before it starts. increment(ec) is used
  // because ++ would throw on a folder that cannot be read.
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".localstorage" &&
        it->path().filename() != "localstorage.sqlite3")
      continue;
    auto conn = db::open_database_file(it->path());
    if (!conn.ok()) continue;
    auto st = db::Statement::prepare(*conn, "SELECT value FROM ItemTable WHERE key = ?1");
    if (!st.ok()) continue;
    if (!st->bind(1, key).ok()) continue;
    while (true) {
      auto more = st->step();
      if (!more.ok() || !*more) break;
      const char* data = static_cast<const char*>(sqlite3_column_blob(st->raw(), 0));
      // SQLite gives a null pointer for an empty value, hence the fallback. The length has to be
      // passed on, because ASCII in UTF-16 has a zero in every second byte and a plain C string
      // would end after one character.
      std::string utf16(data ? data : "", data ? sqlite3_column_bytes(st->raw(), 0) : 0);
      std::string text;
      // Reads pairs with the low byte first: 34 00 32 00 in hex becomes "42". The bound i + 1
      // leaves out an odd last byte instead of reading past the end.
      for (size_t i = 0; i + 1 < utf16.size(); i += 2) {
        // The stored values are printer ids: ASCII.
        text += utf16[i + 1] == 0 ? utf16[i] : '?';
      }
      values.push_back(text);
    }
  }
  return values;
}

}  // namespace tav::test
