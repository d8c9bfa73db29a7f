// A fake receipt printer on 127.0.0.<n>:9100, the port the print route always uses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tav::test {

class Printer9100 {
 public:
  // Binds port 9100 on a loopback address picked at random (127.0.0.2 to 127.0.0.254) among
  // those free; throws when none is.
  Printer9100();
  ~Printer9100();
  Printer9100(const Printer9100&) = delete;
  Printer9100& operator=(const Printer9100&) = delete;

  const std::string& host() const { return host_; }
  // The bytes of the next connection that closed, or none after `wait`.
  std::optional<std::string> next_ticket(std::chrono::milliseconds wait = std::chrono::seconds(10));
  int connections() const;

 private:
  void serve();
  std::string host_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> done_;
  int accepted_ = 0;
};

}  // namespace tav::test
