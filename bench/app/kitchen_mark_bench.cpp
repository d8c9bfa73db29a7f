// Prints, for a kitchen order to two printers in the built program's own window, the time from
// each printer's answer (the program ending its connection to the fake printer, the ticket
// whole) to the first read of the table's stored record that holds its line's mark: the median
// and the worst of several sends, with both printers answering together and a second apart.
// The record is read back to back from the database file while the program writes it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "stored_marks.h"
#include "till_run.h"

namespace {

using namespace std::chrono_literals;
using tav::bench::median;
using tav::bench::ms;
using tav::test::KillRun;
using tav::test::TillRun;

int fail(const std::string& why) {
  std::fprintf(stderr, "kitchen mark bench: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const int sends = argc > 1 ? std::atoi(argv[1]) : 6;
  struct Case {
    const char* name;
    std::chrono::milliseconds cocina_hold, barra_hold;
  };
  const std::vector<Case> cases = {{"both printers at once", 0ms, 0ms},
                                   {"the bar a second after the kitchen", 0ms, 300ms}};
  TillRun run;
  if (!run.failure().empty()) return fail(run.failure());
  KillRun kills;
  if (auto failed = run.start_kill_run("sending", kills); !failed.empty()) return fail(failed);
  std::map<std::string, std::vector<double>> times;
  std::map<std::string, int> gone_back;
  for (int i = 0; i < sends; ++i) {
    for (const Case& c : cases) {
      tav::test::WatchedSend sent = tav::test::watch_send(run, kills, c.cocina_hold, c.barra_hold);
      if (!sent.failure.empty()) return fail(std::string(c.name) + ": " + sent.failure);
      if (!sent.cocina || !sent.barra) return fail(std::string(c.name) + ": a ticket is missing");
      gone_back[c.name] += static_cast<int>(tav::test::marks_gone_back(sent.changes).size());
      const std::pair<const char*, const tav::test::FakePrinter::Ticket*> lines[] = {
          {tav::test::kCocinaItem, &*sent.cocina}, {tav::test::kBarraItem, &*sent.barra}};
      for (const auto& [line, ticket] : lines) {
        auto stored = tav::test::first_decided(sent.changes, line);
        if (!stored) return fail(std::string(c.name) + ": a line was never stored decided");
        times[c.name].push_back(ms(*stored - ticket->closed));
      }
    }
  }
  if (auto closed = run.close_program(); !closed.empty()) return fail(closed);
  for (const Case& c : cases) {
    const std::vector<double>& t = times[c.name];
    std::printf(
        "[ kitchen mark ] %s: printer's answer to stored mark median %.1f ms, worst %.1f ms "
        "(%zu lines); marks gone back %d\n",
        c.name, median(t), *std::max_element(t.begin(), t.end()), t.size(), gone_back[c.name]);
  }
  std::printf("[ kitchen mark ] load %s\n", tav::bench::load().c_str());
  return 0;
}
