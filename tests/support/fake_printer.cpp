// A fake ESC/POS printer: a loopback TCP listener that records every byte of each connection.
#include "support/fake_printer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/hex_digit.h"

namespace tav::test {

// Plays a network printer on a loopback address and keeps what clients send as tickets. One
// thread, serve, accepts, reads and closes; the test's thread changes its behaviour through fields
// under mutex_ and a byte in the wake_ pipe, and waits on cv_ for results. A connection that ends
// by itself becomes a ticket in done_, while one cut by the printer is noted in resets_ instead. A
// hold fills the listening queue with the printer's own connection, the plug, so that clients get
// no answer until it is lifted.
FakePrinter::FakePrinter(int host_byte, uint16_t port) {
  std::random_device rd;
  for (int attempt = 0; attempt < 50 && listen_fd_ < 0; ++attempt) {
    int b = host_byte != 0 ? host_byte : 2 + static_cast<int>(rd() % 250);
    host_ = "127.0.0." + std::to_string(b);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A fixed port may be taken again soon after an earlier printer used it, while old connections
    // still linger; without the option bind would refuse it.
    if (port != 0) {
      int one = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && ::listen(fd, 128) == 0) {
      socklen_t len = sizeof(a);
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      // With port 0 the kernel chose the port in bind, so the real one is read back.
      port_ = ntohs(a.sin_port);
      listen_fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  if (listen_fd_ < 0) throw std::runtime_error("fake printer cannot listen");
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Started last, because serve uses the listening socket and the pipe at once.
  thread_ = std::thread([this] { serve(); });
}

FakePrinter::~FakePrinter() {
  {
    std::lock_guard lock(mutex_);
    // Set before the wake byte is written, so the thread that wakes finds it.
    stopping_ = true;
  }
  char c = 0;
  (void)!::write(wake_[1], &c, 1);
  // The thread uses the descriptors until it ends, so they are closed only after the join.
  thread_.join();
  if (plug_ >= 0) ::close(plug_);
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void FakePrinter::hold_connections(std::chrono::milliseconds hold) {
  hold_connections_until(std::chrono::steady_clock::now() + hold);
}

void FakePrinter::hold_connections_until(std::chrono::steady_clock::time_point until) {
  {
    std::lock_guard lock(mutex_);
    // Replaces an earlier hold, so a later call can shorten or lift it: a time already past ends
    // it on the next turn. The wake byte makes the thread look at once.
    hold_until_ = until;
  }
  char c = 1;
  (void)!::write(wake_[1], &c, 1);
}

// Returns only when the plug is in place, so a client that connects afterwards meets the hold. The
// mutex is taken after hold_connections_until, which locks it itself.
void FakePrinter::never_answer() {
  hold_connections_until(std::chrono::steady_clock::time_point::max());
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, std::chrono::seconds(5), [&] { return plugged_; })) {
    throw std::runtime_error("the fake printer's hold did not come into place");
  }
}

void FakePrinter::reset_connections(size_t after_bytes) {
  // Inherited by the connections accepted from now on, and announced in their first answer.
  const int smallest = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest);
  std::lock_guard lock(mutex_);
  // Zero cuts a connection right after it is accepted, before anything is read.
  reset_after_ = after_bytes;
}

int FakePrinter::resets() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(resets_.size());
}

// Connections are numbered from 0 in the order of accepting. The entry stays, so asking again
// gives the same time.
std::optional<std::chrono::steady_clock::time_point> FakePrinter::reset_time(
    int connection, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [&] { return resets_.count(connection) != 0; })) {
    return std::nullopt;
  }
  return resets_.at(connection);
}

// A listening socket whose queue allows no connection beyond the one it holds drops the
// others' first packet, as a host that does not answer does; the plug, opened from the
// printer's own thread (so from its network namespace), is that one connection. The
// connections that came before are taken first.
std::vector<int> FakePrinter::start_hold() {
  // The hold is already in place; serve calls this on every turn while it lasts.
  if (plug_ >= 0) return {};
  std::vector<int> earlier;
  // A zero timeout takes only what is queued now and never blocks.
  for (pollfd p{listen_fd_, POLLIN, 0}; ::poll(&p, 1, 0) == 1; p.revents = 0) {
    int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) break;
    earlier.push_back(c);
  }
  ::listen(listen_fd_, 0);
  plug_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  ::inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
  // The socket does not block, so connect is normally still in progress; up to 1 s is allowed for
  // the plug to settle in the queue.
  if (::connect(plug_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EINPROGRESS) {
    pollfd p{plug_, POLLOUT, 0};
    ::poll(&p, 1, 1000);
  }
  return earlier;
}

std::vector<int> FakePrinter::end_hold() {
  // No hold to lift, the usual case on a turn of serve.
  if (plug_ < 0) return {};
  sockaddr_in plug{};
  socklen_t len = sizeof plug;
  ::getsockname(plug_, reinterpret_cast<sockaddr*>(&plug), &len);
  ::close(plug_);
  plug_ = -1;
  // The plug's other end is dropped; a client's connection that came before the plug into the
  // queue is the serving loop's.
  std::vector<int> others;
  for (pollfd p{listen_fd_, POLLIN, 0}; ::poll(&p, 1, 0) == 1; p.revents = 0) {
    sockaddr_in peer{};
    socklen_t peer_len = sizeof peer;
    int c = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
    if (c < 0) break;
    // The address and port of the plug's own side, read before it was closed, pick its other end
    // out of the queue.
    if (peer.sin_port == plug.sin_port && peer.sin_addr.s_addr == plug.sin_addr.s_addr) {
      ::close(c);
      // What is queued behind the plug stays there for the normal accept in serve.
      break;
    }
    others.push_back(c);
  }
  ::listen(listen_fd_, 128);
  return others;
}

// Works in turns: read the wishes under the lock, bring the hold in line, poll, then serve what is
// ready. open and order belong to this thread alone and need no lock; the fields the test reads
// are changed under mutex_ and followed by a notification where someone waits.
void FakePrinter::serve() {
  using Clock = std::chrono::steady_clock;
  std::map<int, Ticket> open;
  std::map<int, int> order;  // each open connection's place in the order of accepting
  // A close with a zero linger time sends a reset in place of the end of the stream. Its time
  // is taken once the close sent it.
  auto reset = [&](int c) {
    linger hard{1, 0};
    ::setsockopt(c, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(c);
    {
      std::lock_guard lock(mutex_);
      // order must still hold the connection here, so it is erased only afterwards.
      resets_[order[c]] = Clock::now();
    }
    cv_.notify_all();
    open.erase(c);
    order.erase(c);
  };
  auto reset_after = [&] {
    // Read afresh, since the test may change the limit while connections are open.
    std::lock_guard lock(mutex_);
    return reset_after_;
  };
  auto take = [&](int c) {
    {
      std::lock_guard lock(mutex_);
      // The first connection gets 0, the number that reset_time takes.
      order[c] = accepted_++;
    }
    // Such a connection is not entered in open and so is not polled.
    if (reset_after() == size_t{0}) return reset(c);
    open[c];
  };
  for (;;) {
    int timeout = 1000;
    bool holding = false;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      if (hold_until_ && Clock::now() >= *hold_until_) hold_until_.reset();
      holding = hold_until_.has_value();
      if (holding) {
        // Rounded up, so 0.4 ms left gives a timeout of 1 and not a busy loop of zeros. The clamp
        // to 1000 comes before the cast, as the endless hold of never_answer would not fit an int.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*hold_until_ - Clock::now());
        timeout =
            static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 1, 1000));
      }
    }
    // Both calls return the clients found in the queue beside the plug, and they are served as
    // usual, even during a hold.
    for (int c : holding ? start_hold() : end_hold()) take(c);
    {
      std::lock_guard lock(mutex_);
      // Published after the hold was started or ended; never_answer waits for this.
      plugged_ = plug_ >= 0;
    }
    cv_.notify_all();
    // During a hold the plug keeps the listener readable. Polling for it would make the loop spin
    // and accept the plug, which would free the queue.
    const short listening = holding ? 0 : POLLIN;
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listen_fd_, listening, 0}};
    for (auto& [fd, _] : open) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) < 0) continue;
    // A stop or a hold: the next turn sees which.
    if (fds[0].revents != 0) {
      char c;
      (void)!::read(wake_[0], &c, 1);
    }
    if (fds[1].revents & POLLIN) {
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      // A new connection is not in fds yet, so its bytes are read on the next turn.
      if (c >= 0) take(c);
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      const int fd = fds[i].fd;
      // A reference into open: reset erases the entry, so the ticket must not be touched after it.
      Ticket& ticket = open[fd];
      // A printer that resets after some bytes reads no further than them.
      const std::optional<size_t> limit = reset_after();
      // Catches a connection that had already reached the limit when the limit was set.
      if (limit && ticket.bytes.size() >= *limit) {
        reset(fd);
        continue;
      }
      char buf[65536];
      // With a limit of 10 and 4 bytes recorded, at most 6 are read, so the ticket cannot pass the
      // limit.
      const size_t want = limit ? std::min(sizeof buf, *limit - ticket.bytes.size()) : sizeof buf;
      ssize_t n = ::read(fd, buf, want);
      if (n > 0) {
        // Only the first bytes count as a start; a connection that sends nothing does not appear
        // in started_.
        if (ticket.bytes.empty()) {
          ticket.first_byte = Clock::now();
          {
            std::lock_guard lock(mutex_);
            started_.push_back(ticket.first_byte);
          }
          cv_.notify_all();
        }
        ticket.bytes.append(buf, static_cast<size_t>(n));
        if (limit && ticket.bytes.size() >= *limit) reset(fd);
        continue;
      }
      // Reached at the end of the stream and on a read error alike. A connection that sent nothing
      // still gives a ticket, with empty bytes.
      open[fds[i].fd].closed = Clock::now();
      {
        std::lock_guard lock(mutex_);
        done_.push_back(std::move(ticket));
      }
      cv_.notify_all();
      ::close(fd);
      open.erase(fd);
      order.erase(fd);
    }
  }
  // Connections still open at the stop are closed without a ticket.
  for (auto& [fd, _] : open) ::close(fd);
}

std::optional<std::string> FakePrinter::next_ticket(std::chrono::milliseconds timeout) {
  auto ticket = next_timed_ticket(timeout);
  if (!ticket) return std::nullopt;
  return std::move(ticket->bytes);
}

// Hands out tickets in the order their connections ended, which may differ from the order of
// accepting. A ticket is given once, and the call blocks until one is there or the time is up.
std::optional<FakePrinter::Ticket> FakePrinter::next_timed_ticket(
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, timeout, [this] { return !done_.empty(); })) return std::nullopt;
  Ticket t = std::move(done_.front());
  done_.pop_front();
  return t;
}

int FakePrinter::connections() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

int FakePrinter::started() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(started_.size());
}

std::optional<std::chrono::steady_clock::time_point> FakePrinter::wait_started(
    int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The count starts at 1, so zero or less would index before the first entry.
  if (count <= 0) return std::nullopt;
  if (!cv_.wait_for(lock, timeout, [&] { return static_cast<int>(started_.size()) >= count; })) {
    return std::nullopt;
  }
  // Entries are only added, so this is the time of the count-th start even when more followed.
  return started_[static_cast<size_t>(count) - 1];
}

// Makes a readable message for byte strings too long to print whole. If one text is the beginning
// of the other, the difference lies at the shorter one's end.
std::string first_difference(const std::string& expected, const std::string& actual) {
  size_t i = 0;
  while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
  if (i == expected.size() && i == actual.size()) return "equal";
  auto dump = [i](const std::string& s) {
    std::string out;
    size_t from = i >= 8 ? i - 8 : 0;
    // Shows up to 8 bytes before the difference and 15 after it: for i = 20 bytes 12 to 35, with
    // byte 20 in brackets. A text that ends at i has no bracket.
    for (size_t k = from; k < s.size() && k < i + 16; ++k) {
      char b[4];
      std::snprintf(b, sizeof(b), "%02X", static_cast<unsigned char>(s[k]));
      out += (k == i ? "[" : "") + std::string(b) + (k == i ? "] " : " ");
    }
    return out;
  };
  return "first difference at byte " + std::to_string(i) + " (expected " +
         std::to_string(expected.size()) + " bytes, got " + std::to_string(actual.size()) +
         ")\n  expected: " + dump(expected) + "\n  actual:   " + dump(actual);
}

// Joins hex digits in pairs and skips other characters, so "1B 40" and "1B40" both give the bytes
// 0x1B and 0x40. A skipped character does not break a pair, and a last digit without a partner
// adds nothing.
std::string hex_bytes(const std::string& hex) {
  std::string out;
  int hi = -1;
  for (char c : hex) {
    const int v = platform::hex_digit_value(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<char>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

}  // namespace tav::test
