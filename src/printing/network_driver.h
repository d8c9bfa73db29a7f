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

  // How long after the printer acknowledged the last byte its reset still fails the flush.
  // A printer that read the ticket to its end and closed its side ends the wait at once, so
  // only one that keeps the connection open pays it, once a ticket. A printer on the LAN
  // answers within a millisecond; but when its processor is busy the reset comes later: of
  // 16 prints at once to a loopback printer that resets, on a machine loaded twice over, a
  // wait of 10 ms let 8 resets in 2000 past, one of 20 ms none in 8000.
  static constexpr std::chrono::milliseconds kResetWindow{20};

  // Sends every byte; each write has a send time-out (the connect time-out, else 5 seconds).
  Result<void> write(std::span<const uint8_t> bytes) override;
  // The queue's commands lie back to back in one buffer: they go out as one write, so a
  // ticket costs a few system calls and packets instead of a few per command.
  Result<void> write_commands(const CommandQueue& queue) override;
  // Ends what is sent: tells the printer no byte follows and answers once its TCP acknowledged
  // every byte, with the connection's error when it resets or fails before then or within
  // kResetWindow after. Until the acknowledgement the bytes may be in this end's buffers only,
  // where a reset, once they are written, reaches nothing but the close. The wait gives up when
  // the printer takes nothing for the send time-out, as a write does. Nothing is written after.
  Result<void> flush() override;

 private:
  NetworkDriver(int fd, std::chrono::milliseconds send_timeout, int reset)
      : fd_(fd), send_timeout_(send_timeout), reset_(reset) {}
  // Waits up to `timeout` for the printer; `ended` once it closed its side.
  Result<void> await_printer(std::chrono::microseconds timeout, bool& ended);
  int fd_;
  std::chrono::milliseconds send_timeout_;
  bool send_timeout_set_ = false;
  int reset_;  // the printer reset the connection while it was made
};

}  // namespace tav::printing
