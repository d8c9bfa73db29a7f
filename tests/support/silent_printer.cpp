// A loopback address that leaves connection attempts unanswered.
#include "support/silent_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>
#include <stdexcept>

namespace tav::test {

SilentPrinter::SilentPrinter(int host_byte, uint16_t port) {
  std::random_device rd;
  sockaddr_in a{};
  for (int attempt = 0; attempt < 50 && listen_fd_ < 0; ++attempt) {
    host_ = "127.0.0." + std::to_string(host_byte != 0 ? host_byte : 2 + rd() % 250);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host_.c_str(), &a.sin_addr);
    // A backlog of 0 leaves one place in the accept queue.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 0) == 0) {
      socklen_t len = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
      listen_fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  if (listen_fd_ < 0) throw std::runtime_error("silent printer cannot listen");
  filler_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (::connect(filler_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    throw std::runtime_error("silent printer cannot fill its queue");
  }
  // Never accepted: once the listener reads as ready, the queue is full.
  pollfd p{listen_fd_, POLLIN, 0};
  if (::poll(&p, 1, 5000) != 1) throw std::runtime_error("silent printer's queue stays empty");
}

SilentPrinter::~SilentPrinter() {
  ::close(filler_fd_);
  ::close(listen_fd_);
}

}  // namespace tav::test
