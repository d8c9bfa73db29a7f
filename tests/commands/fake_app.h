// A stand-in for the running application: records events and exit requests with their times.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.h"

namespace tav::test {

// Takes the place of the application behind commands::AppHandle and keeps what it is sent instead
// of acting on it. emit and exit append under one mutex with a monotonic time, so they may be
// called from other threads while a test reads. The getters return copies made under that same
// lock, which stay valid while recording goes on.
class FakeApp : public commands::AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;
    std::chrono::steady_clock::time_point at;
  };

  void emit(const std::string& event, const std::string& payload_json) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({event, payload_json, std::chrono::steady_clock::now()});
  }
  void exit(int code) override {
    std::lock_guard<std::mutex> lock(mutex_);
    exits_.push_back(code);
    // A second exit overwrites this time, while exits_ keeps both codes.
    exit_at_ = std::chrono::steady_clock::now();
  }

  std::vector<Event> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::vector<int> exits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exits_;
  }
  std::optional<std::chrono::steady_clock::time_point> exit_at() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exit_at_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::vector<int> exits_;
  std::optional<std::chrono::steady_clock::time_point> exit_at_;
};

}  // namespace tav::test
