// The built program's offline till driven in its own window: a private network namespace
// (no cloud service answers, port 5173 is the run's own), an Xvfb display with a window
// manager, two fake network printers at 127.0.0.x:9100, a temporary data folder, a catalogue
// pushed to the local API, and clicks at positions laid out by Chromium from the same build.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_printer.h"
#include "support/net_namespace.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "support/x_screen.h"
#include "support/x_session.h"

namespace tav::test {

// One click of the run: where to click, and the probe to wait for before it.
struct TillStep {
  std::string name;
  int x = 0, y = 0;
  int px = 0, py = 0;
  Rgb rgb;
  // The target's box, for reading what the window paints in it.
  int left = 0, top = 0, width = 0, height = 0;
};

// The two items the catalogue offers in its first menu, as pushed.
inline constexpr const char* kCocinaItem = "Jam\xC3\xB3n\x1B ib\xC3\xA9rico";  // 12.50, 10 %
inline constexpr const char* kBarraItem =
    "Ca\xC3\xB1"
    "a";  // 2.50, 21 %
inline constexpr const char* kTableName = "Mesa 1";
// The combined menu (12.00 a diner, 10 %), with two items in each of its three sections
// ("Primero", "Segundo", "Postre").
inline constexpr const char* kCombinedMenu =
    "Men\xC3\xBA del d\xC3\xAD"
    "a";

// Where a run that kills the program starts from: a scenario's steps, the table's local id
// (its open order's key), and the order's steps to "Enviar".
struct KillRun {
  std::vector<TillStep> steps;  // as the layout walked them
  std::string table_id;
  std::vector<TillStep> order;  // "offline", "table", "item0", "item1"
  TillStep send;
};

class TillRun {
 public:
  // Sets everything up but the program; failure() says what is missing (never skipped).
  TillRun();
  ~TillRun();

  const std::string& failure() const { return failure_; }
  const std::string& display() const { return x_->display(); }
  FakePrinter& cocina() { return *cocina_; }
  FakePrinter& barra() { return *barra_; }
  // A third printer for no work space: listed, never sent a kitchen order.
  FakePrinter& terraza() { return *terraza_; }
  std::filesystem::path database() const;
  // Where screenshots of the run go (a folder under the build tree, kept after the run).
  std::filesystem::path shots() const { return shots_; }

  // Starts the program on the data folder, waits for its local API and its window.
  std::string start_program();
  // Asks the window to close and waits for the program to end with 0.
  std::string close_program();
  // Kills the program and every process it started (its web processes too) at once, as a
  // power cut would.
  void kill_program();
  // The web view's storage folder in the data folder.
  std::filesystem::path webview_data() const;
  Program* program() { return program_.get(); }

  // POST /api/sync/full without an Origin header; the printers named in `disabled` are pushed
  // as disabled in the admin (kept, with their ids, but no longer listed).
  std::string push_catalogue(const std::vector<std::string>& disabled = {});
  // The same with a catalogue of the caller's own.
  std::string push_catalogue_body(const std::string& body);
  // The steps of `scenario` (one of those that e2e/support/windowLayout.ts walks, each named
  // and described in its table) laid out in Chromium from the program's own command answers.
  // `stored_printer`, when given, is the selected printer's id the layout's page starts with.
  // `open_order`, when given, is an open order the program holds for the plan's table: the
  // layout's page starts with it too.
  std::string lay_out(const std::string& scenario, std::vector<TillStep>& steps,
                      const std::string& stored_printer = "", const std::string& open_order = "");
  // The set-up of a run that kills the program: the program started on the pushed catalogue,
  // `scenario` (one that sends the service's order) laid out and its first steps picked out.
  std::string start_kill_run(const std::string& scenario, KillRun& kills);
  // The local id of the catalogue's table, as its open order is stored under; empty when the
  // database does not hold it.
  std::string table_id() const;
  // The local id of the pushed printer of that name (a full push stores them under new ids).
  std::string printer_id(const std::string& name) const;

  // Takes the window out of full screen, to its own 800 x 600; the steps then land where it
  // stands on the screen.
  std::string leave_fullscreen();

  // Waits for the step's probe and a still screen, then clicks, and returns as soon as the
  // display has taken the click. `clicked` gets the click's own moment (see click_at).
  std::string play(const TillStep& step, std::chrono::steady_clock::time_point* clicked = nullptr);
  // Turns the wheel down `notches` times over the step's point, and waits for a still screen.
  std::string wheel_down(const TillStep& step, int notches);
  // Whether the window paints the step's probe colour at its probe within `limit`.
  bool shows(const TillStep& step, std::chrono::milliseconds limit = std::chrono::seconds(15));
  void screenshot(const std::string& name);
  // How many pixels of the left part of the step's box (a closed selector's shown text, clear
  // of its arrow) stand out from the box's own background, on the settled screen.
  int text_pixels(const TillStep& step);

  // How many pixels the box of `a` shows unlike the box of `b`, on the settled screen, laid
  // over each other from their top left corners as well as they fit (within a few pixels each
  // way): two boxes of the same words in the same look show next to none.
  int differing_pixels(const TillStep& a, const TillStep& b);

  // The values the window's pages keep under `key` in their local storage, as the web view
  // wrote them to the data folder (read with the program closed, when they are all written).
  std::vector<std::string> stored_values(const std::string& key) const;

 private:
  std::string failure_;
  std::unique_ptr<NetNamespace> ns_;
  std::optional<NetNamespace::Inside> inside_;
  std::unique_ptr<XSession> x_;
  std::unique_ptr<FakePrinter> cocina_;
  std::unique_ptr<FakePrinter> barra_;
  std::unique_ptr<FakePrinter> terraza_;
  TempDir data_;
  std::filesystem::path shots_;
  std::unique_ptr<Program> program_;
  unsigned long window_ = 0;
  // The window's top left corner on the screen.
  int origin_x_ = 0, origin_y_ = 0;
};

}  // namespace tav::test
