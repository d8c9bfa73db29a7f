// Prints, for the built program's offline till in its own window, the time from the click on
// "Enviar" to the first byte of the first kitchen order at a fake printer, and from the click
// on "Confirmar Pago" to the first byte of the customer ticket: the median of several rounds
// of one order paid whole by card. The synthetic click's own delay is included.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "till_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using tav::test::TillRun;
using tav::test::TillStep;

using tav::bench::median;
using tav::bench::ms;

int fail(const std::string& why) {
  std::fprintf(stderr, "till window bench: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  TillRun run;
  if (!run.failure().empty()) return fail(run.failure());
  std::string failed = run.start_program();
  if (failed.empty()) failed = run.push_catalogue();
  std::vector<TillStep> steps;
  if (failed.empty()) failed = run.lay_out("round", steps);
  if (failed.empty() && (steps.size() != 8 || steps[0].name != "offline")) failed = "bad layout";
  if (failed.empty()) failed = run.play(steps[0]);
  if (!failed.empty()) return fail(failed);

  std::vector<double> send_ms, pay_ms;
  for (int r = 0; r < rounds; ++r) {
    Clock::time_point sent, confirmed;
    for (size_t i = 1; i < steps.size(); ++i) {
      Clock::time_point* at = steps[i].name == "send"      ? &sent
                              : steps[i].name == "confirm" ? &confirmed
                                                           : nullptr;
      failed = run.play(steps[i], at);
      if (!failed.empty()) return fail("round " + std::to_string(r + 1) + ": " + failed);
      if (steps[i].name == "send") {
        auto kitchen = run.cocina().next_timed_ticket(15s);
        auto bar = run.barra().next_timed_ticket(15s);
        if (!kitchen || !bar) return fail("a kitchen order did not arrive");
        send_ms.push_back(ms(std::min(kitchen->first_byte, bar->first_byte) - sent));
      }
    }
    auto receipt = run.cocina().next_timed_ticket(15s);
    if (!receipt) return fail("the customer ticket did not arrive");
    pay_ms.push_back(ms(receipt->first_byte - confirmed));
  }
  failed = run.close_program();
  if (!failed.empty()) return fail(failed);

  auto line = [](const char* what, const std::vector<double>& v) {
    std::printf("%-48s median %7.1f ms  (min %.1f, max %.1f, %zu runs; target < 300 ms)\n", what,
                median(v), *std::min_element(v.begin(), v.end()),
                *std::max_element(v.begin(), v.end()), v.size());
  };
  line("Enviar -> first kitchen order byte", send_ms);
  line("Confirmar Pago -> first customer ticket byte", pay_ms);
  return 0;
}
