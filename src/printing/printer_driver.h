// The printer-driver interface of the ESC/POS command builder, and its error kinds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "printing/command_queue.h"

namespace tav::printing {

// A connection that tickets are written to. Each driver is used by one job on one thread.
class PrinterDriver {
 public:
  virtual ~PrinterDriver() = default;
  virtual Result<void> write(std::span<const uint8_t> bytes) = 0;
  virtual Result<void> flush() = 0;
  // Every command of `queue` in order, the first failure ending the rest. One write per
  // command here; a driver that can hand consecutive commands to the system at once does.
  virtual Result<void> write_commands(const CommandQueue& queue) {
    for (size_t i = 0; i < queue.size(); ++i) TRY(write(queue.command(i)));
    return success();
  }
};

// The builder's error kinds as users see them.
inline Error io_error(std::string_view message) {
  return Error("IO error: " + std::string(message));
}
inline Error input_error(std::string_view message) {
  return Error("Input error: " + std::string(message));
}

// ESC p, pin 0, on 25, off 250: every drawer path sends exactly these bytes.
inline constexpr uint8_t kDrawerKick[] = {0x1B, 0x70, 0x00, 0x19, 0xFA};

}  // namespace tav::printing
