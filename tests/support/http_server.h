// The tests' one small HTTP server on loopback: one request per connection, read up to the end
// of its head, answered with the bytes the test's handler returns, then closed. Every request
// is kept, so a test can wait for one and look at its headers.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tav::test {

struct ServedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string head;    // the request line and the header lines
  // The first header of that name (ASCII case ignored) without its leading blanks; "" when
  // the request had none.
  std::string header(std::string_view name) const;
};

class HttpServer {
 public:
  // Returns the whole reply, status line to body, exactly as it is to be sent.
  using Handler = std::function<std::string(const ServedRequest&)>;
  // One connection after another, or each on a thread of its own (replies sent side by side).
  enum class Connections { OneAtATime, AtOnce };

  // Listens on `host`:`port` (a free port when 0); ok() is false when it cannot listen.
  explicit HttpServer(Handler handler, uint16_t port = 0, const std::string& host = "127.0.0.1",
                      Connections connections = Connections::OneAtATime);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool ok() const { return listener_ >= 0; }
  // Sends each reply `piece` bytes at a time with `pause` between, so that replies sent at once
  // arrive side by side at the same rate.
  void pace(size_t piece, std::chrono::milliseconds pause);
  uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  size_t request_count();

  // The first request, in arrival order, that `matches`, once one came within `limit`.
  std::optional<ServedRequest> wait_request(
      const std::function<bool(const ServedRequest&)>& matches, std::chrono::milliseconds limit);

  // "HTTP/1.1 <status> <reason>", the given header lines (each ending in "\r\n"), the body's
  // length unless `content_length` says another, "Connection: close", then the body.
  static std::string reply(int status, std::string_view reason, std::string_view headers,
                           std::string_view body, std::optional<size_t> content_length = {});

 private:
  void serve();
  void answer(int conn);

  Handler handler_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::string host_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<ServedRequest> requests_;
  Connections connections_;
  std::atomic<size_t> piece_{0};  // 0: the whole reply in one go
  std::atomic<std::chrono::milliseconds::rep> pause_ms_{0};
  std::thread thread_;
  std::vector<std::thread> connection_threads_;  // only the serving thread adds to it
};

}  // namespace tav::test
