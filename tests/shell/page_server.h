// A loopback HTTP server for window tests: serves one page of a foreign origin and records the
// query text of the page's reports.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tav::test {

class PageServer {
 public:
  // Listens on 127.0.0.1 (a free port); GET /<anything but /report> answers `html`.
  explicit PageServer(std::string html);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::string url(const std::string& path) const;
  // The decoded query of the first GET /report?..., once it came within `limit`.
  std::optional<std::string> wait_report(std::chrono::milliseconds limit);
  // The Origin header of the first request for `target` ("" when it had none), once it came.
  std::optional<std::string> wait_request(const std::string& target,
                                          std::chrono::milliseconds limit);
  bool requested(const std::string& target);

 private:
  void serve();
  std::string html_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<std::string> report_;
  std::map<std::string, std::string> origins_;  // target -> Origin header of its first request
  std::thread thread_;
};

}  // namespace tav::test
