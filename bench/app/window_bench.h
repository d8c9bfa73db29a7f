// What the benches of the till in the program's window share: their rounds argument and the
// steps of a scenario laid out for the run.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "till_run.h"

namespace tav::bench {

// The rounds asked for on the command line, `fallback` when none; 0 (after the usage line) when
// the argument is not a count of at least one.
inline int rounds_argument(int argc, char** argv, int fallback) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : fallback;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: %s [ROUNDS]   (ROUNDS at least 1, %d when not given)\n", argv[0],
                 fallback);
    return 0;
  }
  return rounds;
}

// The steps of `scenario` laid out for `run`, by name, into `at`; the failure, or "" when every
// one of `needed` is there.
inline std::string lay_out_steps(test::TillRun& run, const std::string& scenario,
                                 const std::vector<const char*>& needed,
                                 std::map<std::string, test::TillStep>& at) {
  std::vector<test::TillStep> steps;
  if (std::string failed = run.lay_out(scenario, steps); !failed.empty()) return failed;
  for (const auto& s : steps) at[s.name] = s;
  for (const char* name : needed) {
    if (!at.count(name)) return std::string("the layout has no step ") + name;
  }
  return "";
}

}  // namespace tav::bench
