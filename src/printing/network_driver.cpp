// The builder's network printer driver: one TCP connection to a printer's raw port.
#include "printing/network_driver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/errno_error.h"

namespace tav::printing {
namespace {

Error errno_error(int err) { return io_error(platform::errno_error(err).message()); }

// The error the connection holds, 0 for none; reading it clears it.
int pending_error(int fd) {
  int err = 0;
  socklen_t len = sizeof(err);
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

// The sequence numbers sent that the printer has not acknowledged: the bytes, and once this end
// shut its side, one more for that end.
Result<int> unacknowledged(int fd) {
  int n = 0;
  if (::ioctl(fd, SIOCOUTQ, &n) != 0) return errno_error(errno);
  return n;
}

// The waits for acknowledgements start short, for a printer on the LAN answers within a
// millisecond, and grow to a few milliseconds for one that drains a large ticket slowly.
constexpr std::chrono::microseconds kFirstAckWait{100};
constexpr std::chrono::microseconds kLongestAckWait{10000};

// A connected socket, with the error that reset it while it connected (reading the error to
// learn whether the connect succeeded took it from the socket).
struct Connected {
  int fd = -1;
  int reset = 0;
};

// Connects a non-blocking socket within `timeout`, then makes it blocking again. A poll keeps
// the time to the millisecond; a send time-out, which bounds a blocking connect too, is a
// coarse kernel timer that gave up on 21 s after 22.3.
Result<Connected> connect_with_timeout(const sockaddr* addr, socklen_t len,
                                       std::chrono::milliseconds timeout) {
  int fd = ::socket(addr->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno_error(errno);
  Connected connected{fd};
  if (::connect(fd, addr, len) != 0) {
    if (errno != EINPROGRESS) {
      int err = errno;
      ::close(fd);
      return errno_error(err);
    }
    pollfd p{fd, POLLOUT, 0};
    int n;
    do {
      n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      int err = n == 0 ? ETIMEDOUT : errno;
      ::close(fd);
      return errno_error(err);
    }
    int soerr = 0;
    socklen_t slen = sizeof(soerr);
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &slen);
    // A reset can only come once the connection was made: as after a plain connect, the open
    // succeeds and the first write fails with it, however soon the printer dropped it.
    if (soerr != 0 && soerr != ECONNRESET) {
      ::close(fd);
      return errno_error(soerr);
    }
    connected.reset = soerr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return connected;
}

// Fills `ss` with the IP address literal `host` and `port`; false when `host` is not one.
bool literal_address(const std::string& host, uint16_t port, sockaddr_storage& ss, socklen_t& len) {
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof(*v4);
    return true;
  }
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof(*v6);
    return true;
  }
  return false;
}

Result<Connected> connect_literal(const std::string& host, uint16_t port,
                                  std::chrono::milliseconds timeout) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (!literal_address(host, port, ss, len)) return io_error("invalid IP address: " + host);
  return connect_with_timeout(reinterpret_cast<sockaddr*>(&ss), len, timeout);
}

Result<Connected> connect_resolved(const std::string& host, uint16_t port) {
  const std::chrono::milliseconds limit = NetworkDriver::system_connect_timeout();
  // A literal address connects as it is: the resolver would give back that one address, after
  // asking the kernel for the interface list on every call.
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (literal_address(host, port, ss, len)) {
    return connect_with_timeout(reinterpret_cast<sockaddr*>(&ss), len, limit);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  std::string service = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) return io_error(::gai_strerror(rc));
  Error last = io_error("could not resolve to any addresses");
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    auto connected = connect_with_timeout(ai->ai_addr, ai->ai_addrlen, limit);
    if (connected.ok()) {
      ::freeaddrinfo(list);
      return connected;
    }
    last = std::move(connected).error();
  }
  ::freeaddrinfo(list);
  return last;
}

std::atomic<int64_t> system_connect_timeout_ms{NetworkDriver::kSystemConnectTimeout.count()};

}  // namespace

Result<std::unique_ptr<NetworkDriver>> NetworkDriver::open(
    const std::string& host, uint16_t port,
    std::optional<std::chrono::milliseconds> connect_timeout) {
  const Connected c = connect_timeout ? TRY(connect_literal(host, port, *connect_timeout))
                                      : TRY(connect_resolved(host, port));
  int one = 1;
  ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return std::unique_ptr<NetworkDriver>(
      new NetworkDriver(c.fd, connect_timeout.value_or(std::chrono::seconds(5)), c.reset));
}

std::chrono::milliseconds NetworkDriver::system_connect_timeout() {
  return std::chrono::milliseconds(system_connect_timeout_ms.load(std::memory_order_relaxed));
}

void NetworkDriver::set_system_connect_timeout(std::chrono::milliseconds limit) {
  system_connect_timeout_ms.store(limit.count(), std::memory_order_relaxed);
}

NetworkDriver::~NetworkDriver() { ::close(fd_); }

Result<void> NetworkDriver::write(std::span<const uint8_t> bytes) {
  if (reset_ != 0) return errno_error(reset_);
  // The time-out is the same for every write of the connection: set once, it holds for all.
  if (!send_timeout_set_) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(send_timeout_.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((send_timeout_.count() % 1000) * 1000);
    if (::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv)) != 0) {
      return errno_error(errno);
    }
    send_timeout_set_ = true;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A send time-out shows as EAGAIN; say what happened.
      return errno == EAGAIN || errno == EWOULDBLOCK ? errno_error(ETIMEDOUT) : errno_error(errno);
    }
    if (n == 0) return io_error("failed to write whole buffer");
    done += static_cast<size_t>(n);
  }
  return success();
}

Result<void> NetworkDriver::write_commands(const CommandQueue& queue) {
  const std::string& bytes = queue.bytes();
  return write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

Result<void> NetworkDriver::flush() {
  using Clock = std::chrono::steady_clock;
  if (reset_ != 0) return errno_error(reset_);
  if (int err = pending_error(fd_)) return errno_error(err);
  if (::shutdown(fd_, SHUT_WR) != 0) {
    const int err = errno;
    const int held = pending_error(fd_);
    return errno_error(held != 0 ? held : err);
  }
  bool ended = false;
  int left = TRY(unacknowledged(fd_));
  auto moved = Clock::now();
  std::chrono::microseconds wait = kFirstAckWait;
  // Only the end of the stream may still wait for its acknowledgement: the printer's TCP holds
  // every byte.
  while (left > 1) {
    if (Clock::now() - moved >= send_timeout_) return errno_error(ETIMEDOUT);
    TRY(await_printer(wait, ended));
    wait = std::min(wait * 2, kLongestAckWait);
    const int now_left = TRY(unacknowledged(fd_));
    if (now_left < left) moved = Clock::now();
    left = now_left;
  }
  const auto until = Clock::now() + kResetWindow;
  for (auto now = Clock::now(); !ended && now < until; now = Clock::now()) {
    TRY(await_printer(std::chrono::ceil<std::chrono::microseconds>(until - now), ended));
  }
  if (int err = pending_error(fd_)) return errno_error(err);
  return success();
}

Result<void> NetworkDriver::await_printer(std::chrono::microseconds timeout, bool& ended) {
  const timespec ts{static_cast<time_t>(timeout.count() / 1000000),
                    static_cast<long>((timeout.count() % 1000000) * 1000)};
  // Once the printer closed its side its socket stays readable: only the time is waited for.
  pollfd p{fd_, POLLIN | POLLRDHUP, 0};
  const int n = ended ? ::ppoll(nullptr, 0, &ts, nullptr) : ::ppoll(&p, 1, &ts, nullptr);
  if (n < 0 && errno != EINTR) return errno_error(errno);
  if (int err = pending_error(fd_)) return errno_error(err);
  if (n <= 0 || ended) return success();
  // Bytes the printer sends (a status) are dropped: left unread, they would make the close a
  // reset.
  char buf[512];
  const ssize_t got = ::recv(fd_, buf, sizeof(buf), MSG_DONTWAIT);
  if (got == 0) ended = true;
  if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    return errno_error(errno);
  }
  return success();
}

}  // namespace tav::printing
