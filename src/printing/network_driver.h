// The builder's network printer driver: one TCP connection to a printer's raw port.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "printing/printer_driver.h"

namespace tav::printing {

class NetworkDriver : public PrinterDriver {
 public:
  // Without a connect time-out `host` may be a name: every resolved address is tried with the
  // system's own connect time-out. With one, `host` must be an IP address literal.
  static Result<std::unique_ptr<NetworkDriver>> open(
      const std::string& host, uint16_t port,
      std::optional<std::chrono::milliseconds> connect_timeout);
  ~NetworkDriver() override;

  // Sends every byte; each write has a send time-out (the connect time-out, else 5 seconds).
  Result<void> write(std::span<const uint8_t> bytes) override;
  // The queue's commands lie back to back in one buffer: they go out as one write, so a
  // ticket costs a few system calls and packets instead of a few per command.
  Result<void> write_commands(const CommandQueue& queue) override;
  Result<void> flush() override;

 private:
  NetworkDriver(int fd, std::chrono::milliseconds send_timeout)
      : fd_(fd), send_timeout_(send_timeout) {}
  int fd_;
  std::chrono::milliseconds send_timeout_;
  bool send_timeout_set_ = false;
};

}  // namespace tav::printing
