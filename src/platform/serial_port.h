// Serial ports: the list with the USB ids behind each port, and raw 8N1 access.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tav::platform {

struct SerialPortInfo {
  std::string name;  // as listed, e.g. /dev/ttyUSB0
  bool is_usb = false;
  uint16_t vendor_id = 0;   // only when is_usb
  uint16_t product_id = 0;  // only when is_usb
};

// An open port, exclusively held until released.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Writes every byte; fails when no byte is taken within the port's time-out.
  virtual Result<void> write_all(std::span<const uint8_t> bytes) = 0;
  // Waits until the system has passed the written bytes on.
  virtual Result<void> drain() = 0;
};

struct SerialSettings {
  uint32_t baud_rate = 9600;  // always 8 data bits, no parity, 1 stop bit, no flow control
  std::chrono::milliseconds timeout{1000};
};

class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  virtual Result<std::vector<SerialPortInfo>> list() = 0;
  // Errors carry the system's description of the failure as their message.
  virtual Result<std::unique_ptr<SerialPort>> open(const std::string& name,
                                                   const SerialSettings& settings) = 0;
};

// The backend of this system (libserialport listing, termios access).
SerialPorts& system_serial_ports();

}  // namespace tav::platform
