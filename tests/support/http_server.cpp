// The loopback HTTP server of the tests.
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/lowercase.h"

namespace tav::test {

// Serves HTTP/1.1 from a background thread that the constructor starts once the socket listens.
// serve() waits on both the listener and a wake pipe, and hands each connection to answer(), which
// reads the head, records it in requests_ under mutex_, wakes the waiters on cv_ and only then
// calls the handler. A test can therefore see a request before its reply has been sent. With
// AtOnce, handlers can run on several threads together and must guard what they share.
std::string ServedRequest::header(std::string_view name) const {
  // The request line comes first, so every header name follows a "\r\n". With that and the colon
  // in the search, "Host" does not match inside "X-Host".
  const std::string wanted = "\r\n" + platform::ascii_lower(name) + ":";
  const size_t at = platform::ascii_lower(head).find(wanted);
  if (at == std::string::npos) return "";
  const size_t start = head.find_first_not_of(' ', at + wanted.size());
  if (start == std::string::npos) return "";
  // For the last header the find gives npos; the length is then still larger than what is left,
  // and substr stops at the end of the head.
  return head.substr(start, head.find("\r\n", start) - start);
}

HttpServer::HttpServer(Handler handler, uint16_t port, const std::string& host,
                       Connections connections)
    : handler_(std::move(handler)), host_(host), connections_(connections) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const int yes = 1;  // a fixed port may still have connections in TIME_WAIT
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  addr.sin_port = htons(port);
  socklen_t len = sizeof addr;
  // getsockname() writes the bound address back into addr, which is how a port of 0 becomes the
  // real one in port_.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    ::close(fd);
    return;
  }
  // Set only after every step worked, so ok() also means that the wake pipe exists, and set before
  // the thread starts because serve() reads it.
  listener_ = fd;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
  if (thread_.joinable()) {
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
    thread_.join();
  }
  // The serving thread has to be joined first, since it adds to this list. The descriptors are
  // closed only when no thread uses them any more.
  for (std::thread& t : connection_threads_) t.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) {
    if (fd >= 0) ::close(fd);
  }
}

void HttpServer::pace(size_t piece, std::chrono::milliseconds pause) {
  // Both values are atomics because answer() may be reading them on another thread while a reply
  // is going out.
  piece_ = piece;
  pause_ms_ = pause.count();
}

std::string HttpServer::url(const std::string& path) const {
  return "http://" + host_ + ":" + std::to_string(port_) + path;
}

size_t HttpServer::request_count() {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

std::optional<ServedRequest> HttpServer::wait_request(
    const std::function<bool(const ServedRequest&)>& matches, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<ServedRequest> found;
  // The predicate first checks the requests already kept, so one that came before the call is
  // found at once. It runs with mutex_ held, so `matches` must not call request_count() or
  // wait_request().
  cv_.wait_for(lock, limit, [&] {
    for (const ServedRequest& r : requests_) {
      if (matches(r)) {
        found = r;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::string HttpServer::reply(int status, std::string_view reason, std::string_view headers,
                              std::string_view body, std::optional<size_t> content_length) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  out += headers;
  out += "Content-Length: " + std::to_string(content_length.value_or(body.size())) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

void HttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // The wake byte is never read and is checked before the listener, so stopping wins over a
    // connection that is also waiting.
    if (fds[0].revents != 0) return;
    const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    if (connections_ == Connections::AtOnce) {
      connection_threads_.emplace_back([this, conn] { answer(conn); });
    } else {
      answer(conn);
    }
  }
}

void HttpServer::answer(int conn) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{conn, POLLIN, 0};
    // The 5 s apply to each wait for more bytes, not to the whole head. After a time-out or an
    // early close, whatever came is still recorded and answered.
    if (::poll(&p, 1, 5000) <= 0) break;
    const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  ServedRequest served;
  served.head = request.substr(0, request.find("\r\n\r\n"));
  const std::string line = served.head.substr(0, served.head.find("\r\n"));
  const size_t sp1 = line.find(' ');
  // For "GET /a HTTP/1.1" sp1 is 3 and sp2 is 6, so the target is the 2 characters from index 4.
  // Without a second space the target runs to the end of the line.
  const size_t sp2 = sp1 == std::string::npos ? sp1 : line.find(' ', sp1 + 1);
  served.method = line.substr(0, sp1);
  if (sp1 != std::string::npos) served.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(served);
  }
  cv_.notify_all();
  const std::string reply = handler_(served);
  const size_t piece = piece_ > 0 ? piece_.load() : reply.size();
  size_t sent = 0;
  while (sent < reply.size()) {
    if (sent > 0 && sent % piece == 0 && pause_ms_ > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms_));
    }
    // Sends up to the next multiple of `piece`. With pieces of 1000 and a send that stopped at
    // 1500, the next one ends at 2000 and no pause comes before it, because pauses fall only on
    // multiples.
    const size_t end = std::min(reply.size(), (sent / piece + 1) * piece);
    const ssize_t n = ::send(conn, reply.data() + sent, end - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  ::close(conn);
}

}  // namespace tav::test
