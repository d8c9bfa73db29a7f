// The raw loopback HTTP client of the server tests.
#include "support/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/errno_error.h"
#include "platform/lowercase.h"

namespace tav::test {
// Speaks HTTP/1.1 over a plain loopback socket. All of RawConnection's reads go through fill(),
// which appends what arrives to pending_; read_reply() cuts one reply off its front and leaves the
// rest, so replies that arrive together come out of successive calls. Each reading call turns its
// wait into one deadline shared by all its fills. Once fill() has seen the end of the stream or a
// receive error, eof_ stays set and the socket is not read again.
std::optional<std::string> HttpReply::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (platform::ascii_iequals(k, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> HttpReply::header_names() const {
  std::vector<std::string> names;
  for (const auto& h : headers) names.push_back(platform::ascii_lower(h.first));
  return names;
}

RawConnection::RawConnection(uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    throw std::runtime_error(platform::errno_error(errno, "connect failed").message());
  }
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void RawConnection::send(const std::string& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would by default end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;  // the server may close early; the reply tells
    off += static_cast<size_t>(n);
  }
}

bool RawConnection::fill(std::chrono::steady_clock::time_point deadline) {
  if (eof_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The cast drops fractions, so less than 1 ms left counts as expired. A negative value must not
  // reach poll(), which would take it as no time limit.
  if (left.count() <= 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // A time-out leaves eof_ unset, which is how closed_by_peer() tells a silent server from one
  // that closed.
  if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
  char buf[65536];
  const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) {
    eof_ = true;
    return false;
  }
  pending_.append(buf, static_cast<size_t>(n));
  return true;
}

HttpReply RawConnection::read_reply(bool head_request, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  HttpReply r;
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill(deadline)) {
      ADD_FAILURE() << "no whole reply header; got: " << pending_;
      return r;
    }
  }
  const std::string head = pending_.substr(0, end);
  pending_.erase(0, end + 4);
  size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the version and its space take 9 characters, so the code is the 3
  // characters from index 9.
  r.status = std::stoi(status_line.substr(9, 3));
  while (line_end != std::string::npos) {
    const size_t start = line_end + 2;
    // The blank line was cut off with the head, so the last header has no "\r\n" after it; npos
    // here marks it as the last and ends the loop.
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    r.headers.emplace_back(line.substr(0, colon), value);
  }
  // A 100 reply has no body, and the final reply stays for the next read_reply() call.
  if (r.status == 100 || head_request) return r;
  // Only Content-Length bounds the body: without that header the body comes back empty and any
  // bytes that follow stay in pending_.
  const size_t length = std::stoul(r.header("Content-Length").value_or("0"));
  while (pending_.size() < length) {
    if (!fill(deadline)) {
      ADD_FAILURE() << "body shorter than Content-Length";
      return r;
    }
  }
  r.body = pending_.substr(0, length);
  pending_.erase(0, length);
  return r;
}

bool RawConnection::closed_by_peer(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (!eof_) {
    // fill() returns false both on time-out and at the end of the stream; only the first means
    // that the connection is still open. Bytes read on the way stay in pending_ for a later read.
    if (!fill(deadline) && !eof_) return false;
  }
  return true;
}

std::string RawConnection::read_available(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  // Bytes that arrive do not end the look early: it lasts the full wait unless the stream ends.
  while (fill(deadline)) {
  }
  return std::exchange(pending_, {});
}

HttpReply http_exchange(uint16_t port, const std::string& request, bool head_request) {
  RawConnection c(port);
  c.send(request);
  return c.read_reply(head_request);
}

std::string make_request(const std::string& method, const std::string& target, uint16_t port,
                         const std::string& extra_headers, std::optional<std::string> body) {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\n" + extra_headers;
  // A body that is set but empty still gets "Content-Length: 0"; one that is not set gets no such
  // line.
  if (body) r += "Content-Length: " + std::to_string(body->size()) + "\r\n";
  r += "\r\n";
  if (body) r += *body;
  return r;
}

}  // namespace tav::test
