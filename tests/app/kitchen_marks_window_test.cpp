// A send to the kitchen's and the bar's printers in the built program's own window, the
// printers answering together and a second apart, with the table's stored record read back to
// back while it changes: a line once stored as printed never goes back to awaiting its ticket,
// so that a power cut at any moment after its ticket printed restarts it as printed.
#include <gtest/gtest.h>

#include "stored_marks.h"
#include "till_run.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

TEST(KitchenMarksWindow, AStoredMarkNeverGoesBackWhicheverPrinterAnswersFirst) {
  struct Round {
    const char* name;
    std::chrono::milliseconds cocina_hold, barra_hold;
  };
  const std::vector<Round> rounds = {
      {"both printers at once", 0ms, 0ms},
      {"the bar a second after the kitchen", 0ms, 300ms},
      {"the kitchen a second after the bar", 300ms, 0ms},
      {"both printers at once, again", 0ms, 0ms},
  };
  TillRun run;
  KillRun kills;
  ASSERT_EQ(run.start_kill_run("sending", kills), "");
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.name);
    WatchedSend sent = watch_send(run, kills, round.cocina_hold, round.barra_hold);
    std::string seen;
    for (const StoredMarks& change : sent.changes) {
      std::string marks;
      for (const auto& [line, mark] : change.marks) marks += (marks.empty() ? "" : ", ") + mark;
      seen += "[" + marks + "] ";
    }
    ASSERT_EQ(sent.failure, "") << "the record went through " << seen;
    ASSERT_TRUE(sent.cocina && sent.barra) << "a printer had no ticket";
    const std::vector<std::string> back = marks_gone_back(sent.changes);
    for (const std::string& line : back) ADD_FAILURE() << "a stored mark went back: " << line;
    EXPECT_EQ(sent.changes.back().marks, (std::map<std::string, std::string>{
                                             {kCocinaItem, "printed"}, {kBarraItem, "printed"}}));
    std::printf("[ kitchen marks ] %s: %zu changes in %ld reads: %s\n", round.name,
                sent.changes.size(), sent.reads, seen.c_str());
  }
  ASSERT_EQ(run.close_program(), "");
}

}  // namespace
}  // namespace tav::test
