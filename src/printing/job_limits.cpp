// How many print and drawer jobs may wait on one printer, and on all printers, at once.
#include "printing/job_limits.h"

namespace tav::printing {

Result<JobLimits::Slot> JobLimits::take(const std::string& printer) {
  std::lock_guard lock(state_->mutex);
  if (state_->jobs >= overall_) return Error(kPrintersBusy);
  auto it = state_->per_printer.try_emplace(printer, 0).first;
  if (it->second >= per_printer_) return Error(kPrinterBusy);
  ++it->second;
  ++state_->jobs;
  return Slot(nullptr, [state = state_, printer](void*) {
    std::lock_guard lock(state->mutex);
    --state->jobs;
    auto mine = state->per_printer.find(printer);
    if (mine != state->per_printer.end() && --mine->second == 0) state->per_printer.erase(mine);
  });
}

bool JobLimits::all_taken() const {
  std::lock_guard lock(state_->mutex);
  return state_->jobs >= overall_;
}

}  // namespace tav::printing
