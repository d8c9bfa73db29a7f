// A raw HTTP/1.1 client over loopback for the server tests: bytes out, one parsed reply in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tav::test {

struct HttpReply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;

  // The value of the header named `name` (any case), or none.
  std::optional<std::string> header(const std::string& name) const;
  // Header names, lower-cased, in order.
  std::vector<std::string> header_names() const;
};

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`; throws on failure.
  explicit RawConnection(uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  void send(const std::string& bytes);
  // Reads one reply; `head_request` means no body follows its header. Fails the test and
  // returns status 0 when nothing whole arrives within `wait`.
  HttpReply read_reply(bool head_request = false,
                       std::chrono::milliseconds wait = std::chrono::seconds(10));
  // Whether the server closed the connection (end of stream) within `wait`.
  bool closed_by_peer(std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Bytes that arrive within `wait` (a short look at what the server sent).
  std::string read_available(std::chrono::milliseconds wait);

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);
  int fd_ = -1;
  std::string pending_;
  bool eof_ = false;
};

// One request on a fresh connection.
HttpReply http_exchange(uint16_t port, const std::string& request, bool head_request = false);

// A request text with the Host header of the port, the given extra header lines (each ending
// in "\r\n") and a body with its Content-Length when `body` is set.
std::string make_request(const std::string& method, const std::string& target, uint16_t port,
                         const std::string& extra_headers = "",
                         std::optional<std::string> body = std::nullopt);

}  // namespace tav::test
