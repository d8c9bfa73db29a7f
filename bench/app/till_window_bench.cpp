// Prints, for the built program's offline till in its own window, the time from the click on
// "Enviar" to the first byte of the first kitchen order at a fake printer, from the click on
// "Confirmar Pago" to the first byte of the customer ticket, and from the click on a product
// to the first grab of the screen that shows its new cart row: the median of several rounds
// of one order of two products paid whole by card. Each is timed from the click's own moment,
// its release reaching the display (sent there directly, no helper program in between), so
// the two times to paper can be held against the paint of the cart row.
//
// A click that the window takes no notice of (on a loaded machine one now and then is lost
// between the X server and the window) is clicked again: a step counts as taken once what it
// sets off shows (its cart row, its ticket, or the next step's target), and a round goes on
// from there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "till_run.h"
#include "window_bench.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tav::test::TillRun;
using tav::test::TillStep;

using tav::bench::median;
using tav::bench::ms;

// Takes every ticket the printer holds.
void drain(tav::test::FakePrinter& printer) {
  while (printer.next_timed_ticket(0ms)) {
  }
}

int fail(const std::string& why) {
  std::fprintf(stderr, "till window bench: %s\n", why.c_str());
  return 1;
}

// Grabs of one small box on a connection of the bench's own, polled back to back: a cart row
// shows within a frame, finer than a whole screen's capture can tell.
class BoxWatch {
 public:
  explicit BoxWatch(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}
  ~BoxWatch() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  BoxWatch(const BoxWatch&) = delete;
  BoxWatch& operator=(const BoxWatch&) = delete;
  bool ok() const { return dpy_ != nullptr; }

  std::vector<uint32_t> grab(const TillStep& box) {
    std::vector<uint32_t> px;
    XImage* img = XGetImage(dpy_, DefaultRootWindow(dpy_), box.left, box.top, box.width, box.height,
                            AllPlanes, ZPixmap);
    if (!img) return px;
    px.reserve(size_t(box.width) * box.height);
    for (int y = 0; y < box.height; ++y)
      for (int x = 0; x < box.width; ++x) px.push_back(XGetPixel(img, x, y) & 0xffffff);
    XDestroyImage(img);
    return px;
  }

 private:
  Display* dpy_;
};

// Pixels that stand out from the same pixel before: a row's amount is inked text where the
// empty cart showed its plain background.
size_t inked(const std::vector<uint32_t>& now, const std::vector<uint32_t>& before) {
  if (now.size() != before.size()) return 0;
  size_t n = 0;
  for (size_t i = 0; i < now.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      int d = int((now[i] >> shift) & 0xff) - int((before[i] >> shift) & 0xff);
      if (d > 48 || d < -48) {
        ++n;
        break;
      }
    }
  }
  return n;
}
// A few glyphs' worth: "12.50€" inks a few hundred.
constexpr size_t kInked = 40;

// How long a click may take to show before it counts as lost, and how often it is clicked.
constexpr auto kNoticed = 5s;
constexpr int kClicks = 3;

}  // namespace

int main(int argc, char** argv) {
  const int rounds = tav::bench::rounds_argument(argc, argv, 7);
  if (rounds == 0) return 2;
  std::printf("load before: %s\n", tav::bench::load().c_str());
  TillRun run;
  if (!run.failure().empty()) return fail(run.failure());
  std::string failed = run.start_program();
  if (failed.empty()) failed = run.push_catalogue();
  std::map<std::string, TillStep> at;
  if (failed.empty()) {
    failed = tav::bench::lay_out_steps(
        run, "round",
        {"offline", "table", "item0", "row0", "item1", "row1", "send", "charge", "card", "confirm"},
        at);
  }
  if (failed.empty()) failed = run.play(at["offline"]);
  if (!failed.empty()) return fail(failed);
  BoxWatch watch(run.display());
  if (!watch.ok()) return fail("cannot open the display");

  int lost = 0;
  // Clicks the step until `taken` tells that the window acted on the click; `clicked` gets the
  // start of the click that was taken.
  auto tap = [&](const TillStep& step, const std::function<bool(Clock::time_point)>& taken,
                 const std::function<void()>& before = {}) -> std::string {
    for (int click = 1;; ++click) {
      // A ticket of an earlier click (one judged lost that was only slow) would be taken for
      // this click's.
      drain(run.cocina());
      drain(run.barra());
      if (before) before();
      Clock::time_point clicked;
      if (std::string f = run.play(step, &clicked); !f.empty()) return f;
      if (taken(clicked)) return "";
      if (click == kClicks)
        return step.name + ": nothing came of " + std::to_string(kClicks) + " clicks";
      run.screenshot("lost-" + step.name + "-" + std::to_string(++lost));
      std::fprintf(stderr, "till window bench: %s: the click was lost, clicked again\n",
                   step.name.c_str());
    }
  };
  // An untimed step is taken once the next step's target shows.
  auto leads_to = [&](const TillStep& next) {
    return [&run, &next](Clock::time_point) { return run.shows(next, kNoticed); };
  };
  // A product tap is taken once its row's amount is inked.
  std::vector<double> row_ms, send_ms, pay_ms;
  auto product = [&](const TillStep& item, const TillStep& row) {
    std::vector<uint32_t> empty;
    return tap(
        item,
        [&](Clock::time_point clicked) {
          while (Clock::now() - clicked < kNoticed) {
            if (inked(watch.grab(row), empty) >= kInked) {
              row_ms.push_back(ms(Clock::now() - clicked));
              return true;
            }
          }
          return false;
        },
        [&] {
          // The box as it is before the click, once nothing moves any more.
          tav::test::wait_until_still(run.display(), 120ms, 10s);
          empty = watch.grab(row);
        });
  };
  // "Enviar" is taken once either kitchen order arrives; both must.
  auto send = [&]() -> std::string {
    std::optional<tav::test::FakePrinter::Ticket> first, second;
    std::string f = tap(at["send"], [&](Clock::time_point clicked) {
      first = run.cocina().next_timed_ticket(kNoticed);
      if (!first) return false;
      second = run.barra().next_timed_ticket(15s);
      if (second) send_ms.push_back(ms(std::min(first->first_byte, second->first_byte) - clicked));
      return true;
    });
    if (f.empty() && !second) f = "the bar's kitchen order did not arrive";
    return f;
  };
  auto confirm = [&]() {
    return tap(at["confirm"], [&](Clock::time_point clicked) {
      auto receipt = run.cocina().next_timed_ticket(kNoticed);
      if (receipt) pay_ms.push_back(ms(receipt->first_byte - clicked));
      return receipt.has_value();
    });
  };

  for (int r = 0; r < rounds && failed.empty(); ++r) {
    failed = tap(at["table"], leads_to(at["item0"]));
    if (failed.empty()) failed = product(at["item0"], at["row0"]);
    if (failed.empty()) failed = product(at["item1"], at["row1"]);
    if (failed.empty()) failed = send();
    if (failed.empty()) failed = tap(at["charge"], leads_to(at["card"]));
    if (failed.empty()) failed = tap(at["card"], leads_to(at["confirm"]));
    if (failed.empty()) failed = confirm();
    if (!failed.empty()) failed = "round " + std::to_string(r + 1) + ": " + failed;
  }
  if (failed.empty()) failed = run.close_program();
  if (!failed.empty()) return fail(failed);

  auto line = [](const char* what, const std::vector<double>& v, const std::string& target) {
    if (v.empty()) {
      std::printf("%-48s -\n", what);
      return;
    }
    std::printf("%-48s median %7.1f ms  (min %.1f, max %.1f, %zu runs%s)\n", what, median(v),
                *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()),
                v.size(), target.c_str());
  };
  const double row = median(row_ms);
  char target[64];
  std::snprintf(target, sizeof target, "; target <= %.1f ms, the cart row's", row);
  line("product tap -> its cart row painted", row_ms, "");
  line("Enviar -> first kitchen order byte", send_ms, target);
  line("Confirmar Pago -> first customer ticket byte", pay_ms, target);
  std::printf("lost clicks clicked again: %d\n", lost);
  std::printf("load after: %s\n", tav::bench::load().c_str());
  return 0;
}
