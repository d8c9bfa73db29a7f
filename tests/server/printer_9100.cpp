// The port-9100 fake printer: one thread polls the listener and every open connection.
#include "printer_9100.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <random>
#include <stdexcept>
#include <vector>

namespace tav::test {

// Binds and listens on a loopback address, then starts a thread in serve() that gathers the bytes
// of each connection until it ends and queues them as one ticket. Tests take the tickets through
// next_ticket(), in the order the connections ended. The mutex guards the ticket queue and the
// accept count, while the buffers of open connections are local to the thread. The destructor
// writes to a pipe that the thread polls and joins it before closing the descriptors it uses.
Printer9100::Printer9100() {
  std::random_device rd;
  std::mt19937 gen(rd());
  std::uniform_int_distribution<int> pick(2, 254);
  for (int attempt = 0; attempt < 50 && listen_fd_ < 0; ++attempt) {
    const int n = pick(gen);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9100);
    addr.sin_addr.s_addr = htonl(0x7F000000u | static_cast<uint32_t>(n));
    // An address already in use fails here, and the next round draws another, up to 50 draws.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::listen(fd, 128) == 0) {
      listen_fd_ = fd;
      host_ = "127.0.0." + std::to_string(n);
    } else {
      ::close(fd);
    }
  }
  if (listen_fd_ < 0) throw std::runtime_error("no free loopback address for port 9100");
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
  // Started last, since serve() reads the listener and the pipe without a lock.
  thread_ = std::thread([this] { serve(); });
}

Printer9100::~Printer9100() {
  const char c = 0;
  (void)!::write(wake_[1], &c, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void Printer9100::serve() {
  std::map<int, std::string> open;
  for (;;) {
    // Slots 0 and 1 are fixed, so connections start at index 2 below.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    for (const auto& [fd, _] : open) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // Creates an empty buffer, so a connection that sends nothing still yields an empty
        // ticket.
        open[fd];
        std::lock_guard<std::mutex> lock(mutex_);
        ++accepted_;
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      char buf[65536];
      const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n > 0) {
        open[fds[i].fd].append(buf, static_cast<size_t>(n));
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(std::move(open[fds[i].fd]));
      }
      cv_.notify_all();
      ::close(fds[i].fd);
      open.erase(fds[i].fd);
    }
  }
  for (const auto& [fd, _] : open) ::close(fd);
}

std::optional<std::string> Printer9100::next_ticket(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cv_.wait_for(lock, wait, [this] { return !done_.empty(); })) return std::nullopt;
  std::string t = std::move(done_.front());
  done_.pop_front();
  return t;
}

int Printer9100::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

}  // namespace tav::test
