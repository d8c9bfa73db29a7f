// A kitchen order for a printer that never answers its connection, in the built program's own
// window at full screen and at its 800 x 600: the bar's line says "Enviando a cocina" while the
// connection hangs and "Comanda no impresa" once the program gives up on it, about 21 s after
// "Enviar", while the kitchen's line, printed at once, shows printed. The alert that follows
// comes after the words are painted. The two sizes run side by side, so that their waits for
// the printer fall together.
#include <gtest/gtest.h>

#include <barrier>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/fake_printer.h"
#include "support/http_client.h"
#include "till_run.h"

namespace tav::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The pushed catalogue's bar printer moved to `host`, where nothing answers.
std::string move_bar_printer(const std::string& host) {
  const nlohmann::json body = {{"printers", nlohmann::json::array({{{"id", "p2"},
                                                                    {"name", "Barra"},
                                                                    {"ip", host},
                                                                    {"vendorId", nullptr},
                                                                    {"productId", nullptr},
                                                                    {"printerType", "network"},
                                                                    {"disabled", false},
                                                                    {"workSpaces", {"barra"}}}})}};
  HttpReply reply =
      http_exchange(5173, make_request("POST", "/api/sync/printers", 5173,
                                       "Content-Type: application/json\r\n", body.dump()));
  return reply.status == 200 ? "" : "the printer push answered " + std::to_string(reply.status);
}

// Where the runs side by side wait for each other once set up, so that neither's timed part
// falls beside the other's layout in Chromium. A run that fails before then stops counting.
class SetUp {
 public:
  explicit SetUp(std::barrier<>& together) : together_(together) {}
  ~SetUp() {
    if (!arrived_) together_.arrive_and_drop();
  }
  SetUp(const SetUp&) = delete;
  SetUp& operator=(const SetUp&) = delete;
  void done() {
    arrived_ = true;
    together_.arrive_and_wait();
  }

 private:
  std::barrier<>& together_;
  bool arrived_ = false;
};

void run_kitchen_order(bool windowed, std::barrier<>& together) {
  const std::string scenario = windowed ? "kitchen-small" : "kitchen";
  SetUp set_up(together);
  TillRun run;
  ASSERT_EQ(run.failure(), "");
  // Inside the run's network namespace, on the print route's port.
  FakePrinter bar(0, 9100);
  bar.never_answer();
  ASSERT_EQ(run.start_program(), "");
  ASSERT_EQ(run.push_catalogue(), "");
  ASSERT_EQ(move_bar_printer(bar.host()), "");
  std::vector<TillStep> steps;
  ASSERT_EQ(run.lay_out(scenario, steps), "");
  ASSERT_EQ(steps.size(), 7u);
  const TillStep& sending = steps[5];
  const TillStep& not_printed = steps[6];
  ASSERT_EQ(sending.name, "sending");
  ASSERT_EQ(not_printed.name, "not-printed");
  if (windowed) ASSERT_EQ(run.leave_fullscreen(), "");
  set_up.done();

  Clock::time_point sent;
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_EQ(run.play(steps[i], steps[i].name == "send" ? &sent : nullptr), "") << steps[i].name;
  }
  ASSERT_TRUE(run.shows(sending, 10s)) << "the bar's line does not say \"Enviando a cocina\"";
  run.screenshot(scenario + "-sending");
  EXPECT_GE(run.text_pixels(sending), 20) << "the line's notice shows no words";
  auto kitchen = run.cocina().next_timed_ticket(15s);
  ASSERT_TRUE(kitchen.has_value()) << "no kitchen order at the kitchen's printer";

  // The words while the connection hangs, until they change (to the failure's words, or to the
  // alert that follows them over a small window).
  Clock::time_point last_sending = sent;
  std::optional<Clock::time_point> changed;
  for (auto until = sent + 40s; Clock::now() < until && !changed;) {
    const auto seen = Clock::now();
    if (run.shows(sending, 0ms)) {
      last_sending = seen;
      std::this_thread::sleep_for(50ms);
    } else {
      changed = seen;
    }
  }
  ASSERT_TRUE(changed) << "the bar's line still says \"Enviando a cocina\" after 40 s";
  const bool words_first = run.shows(not_printed, 0ms);
  std::printf(
      "[ kitchen window %s ] \"Enviando a cocina\" until %.1f s after Enviar, then %s "
      "at %.1f s\n",
      windowed ? "800 x 600" : "full screen", seconds(last_sending - sent),
      words_first ? "\"Comanda no impresa\"" : "the alert", seconds(*changed - sent));
  EXPECT_GE(*changed - sent, 21s) << "the line stopped saying it is on its way too early";
  EXPECT_LT(*changed - sent, 25s) << "the program gave up on the printer too late";
  // At full screen the alert stands clear of the cart: the words show before it.
  if (!windowed) EXPECT_TRUE(words_first) << "the alert came before the line's words changed";

  // The alert, over the words already painted; answered with its default button.
  run.screenshot(scenario + "-alert");
  ASSERT_EQ(press_keys(run.display(), {"Return"}), "") << "no alert to answer";
  EXPECT_TRUE(run.shows(not_printed, 5s));
  EXPECT_GE(run.text_pixels(not_printed), 20) << "the line's notice shows no words";
  run.screenshot(scenario + "-not-printed");
  ASSERT_EQ(run.close_program(), "");
}

// Each size in a thread of its own, and so in a network namespace and on a display of its own.
TEST(KitchenWindow, AtFullScreenAndAt800x600ALineSaysItIsSentUntilItsPrinterIsGivenUp) {
  std::barrier together(2);
  std::thread full([&] {
    SCOPED_TRACE("at full screen");
    run_kitchen_order(false, together);
  });
  std::thread windowed([&] {
    SCOPED_TRACE("at 800 x 600");
    run_kitchen_order(true, together);
  });
  full.join();
  windowed.join();
}

}  // namespace
}  // namespace tav::test
