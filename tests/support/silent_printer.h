// A network printer that is switched off behind a switch: a loopback address whose connection
// attempts are never answered, so a connect waits until its own time-out.
#pragma once

#include <cstdint>
#include <string>

namespace tav::test {

class SilentPrinter {
 public:
  // Listens on 127.0.0.<host_byte> (0: a random one) at `port` (0: a free one) with an
  // accept queue of one place, which a connection of its own takes: the kernel then drops
  // every further SYN unanswered, as the wire does to a host that is off.
  explicit SilentPrinter(int host_byte = 0, uint16_t port = 0);
  ~SilentPrinter();
  SilentPrinter(const SilentPrinter&) = delete;
  SilentPrinter& operator=(const SilentPrinter&) = delete;

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }

 private:
  std::string host_;
  uint16_t port_ = 0;
  int listen_fd_ = -1;
  int filler_fd_ = -1;
};

}  // namespace tav::test
