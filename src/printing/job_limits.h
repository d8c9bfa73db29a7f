// How many print and drawer jobs may wait on one printer, and on all printers, at once.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/result.h"

namespace tav::printing {

inline constexpr const char* kPrinterBusy = "Too many jobs waiting for this printer";
inline constexpr const char* kPrintersBusy = "Too many print and drawer jobs at once";

// A job holds a thread and a connection while it waits, and a printer that never accepts
// holds it until the system's connect time-out, about two minutes. Without a bound a burst of
// requests to such a printer takes every descriptor of the program. 64 per printer lets the
// busiest till's bursts through (every client of a loaded local API printing on one printer);
// 128 in all keeps the printer sockets well inside the descriptors the listener leaves free.
// A request that finds no room is refused at once.
inline constexpr size_t kJobsPerPrinter = 64;
inline constexpr size_t kJobsOverall = 128;

class JobLimits {
 public:
  explicit JobLimits(size_t per_printer = kJobsPerPrinter, size_t overall = kJobsOverall)
      : per_printer_(per_printer), overall_(overall) {}

  // One job's place; given back when dropped.
  using Slot = std::shared_ptr<void>;

  // `printer` names the printer (its address and port, or its USB ids). Fails with
  // kPrinterBusy or kPrintersBusy when there is no room.
  Result<Slot> take(const std::string& printer);
  // Whether every place is taken, whatever the printer: a request can be refused before it is
  // read to learn which printer it names.
  bool all_taken() const;

 private:
  // Shared with the slots, which may outlive the limits.
  struct State {
    std::mutex mutex;
    std::map<std::string, size_t> per_printer;
    size_t jobs = 0;
  };
  const size_t per_printer_;
  const size_t overall_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tav::printing
