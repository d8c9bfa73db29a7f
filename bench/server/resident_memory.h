// The memory benches' readings: this process's resident size, and its peak while a storm runs.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/console.h"

namespace tav::bench {

// The benches print their own lines; the server's console lines would only slow the storm.
struct DiscardConsole : console::Sink {
  void write(int, std::string_view) override {}
};

inline long resident_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0;
  long resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// Samples the resident size every `every` from its construction until `stop`, which answers
// the highest reading.
class PeakSampler {
 public:
  explicit PeakSampler(std::chrono::milliseconds every)
      : peak_(resident_mib()), thread_([this, every] {
          while (running_) {
            peak_ = std::max(peak_.load(), resident_mib());
            std::this_thread::sleep_for(every);
          }
        }) {}
  ~PeakSampler() { stop(); }
  PeakSampler(const PeakSampler&) = delete;
  PeakSampler& operator=(const PeakSampler&) = delete;

  long stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> running_{true};
  std::atomic<long> peak_;
  std::thread thread_;
};

}  // namespace tav::bench
