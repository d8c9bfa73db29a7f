// A stand-in for the cloud admin service on loopback: its health check and its admin page,
// with the path and Origin header of every request it got.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tav::test {

struct CloudRequest {
  std::string target;  // path and query
  std::string origin;  // the Origin header, "" when none
};

class FakeCloud {
 public:
  // Listens on 127.0.0.1:`port`; ok() is false when the port cannot be had.
  explicit FakeCloud(int port);
  ~FakeCloud();
  FakeCloud(const FakeCloud&) = delete;
  FakeCloud& operator=(const FakeCloud&) = delete;

  bool ok() const { return listener_ >= 0; }
  // The first request whose target begins with `prefix`, once it came within `limit`.
  std::optional<CloudRequest> wait_request(const std::string& prefix,
                                           std::chrono::milliseconds limit);

 private:
  void serve();
  void answer(int conn, const std::string& request);
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<CloudRequest> requests_;
  std::thread thread_;
};

}  // namespace tav::test
