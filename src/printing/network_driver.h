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
  // The connect time-out of the platform the till was made for, which gives up on a host
  // that does not answer after three tries of 3, 6 and 12 s. Linux's own retries last 127 s,
  // two minutes in which a kitchen order for a printer that is off looks as if it printed.
  static constexpr std::chrono::milliseconds kSystemConnectTimeout{21000};

  // Without a connect time-out `host` may be a name: every resolved address is tried with the
  // system's connect time-out. With one, `host` must be an IP address literal.
  static Result<std::unique_ptr<NetworkDriver>> open(
      const std::string& host, uint16_t port,
      std::optional<std::chrono::milliseconds> connect_timeout);
  ~NetworkDriver() override;

  // The system's connect time-out, kSystemConnectTimeout unless a test set a shorter one for
  // the whole process.
  static std::chrono::milliseconds system_connect_timeout();
  static void set_system_connect_timeout(std::chrono::milliseconds limit);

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
