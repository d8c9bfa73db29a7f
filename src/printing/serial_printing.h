// Printing and the drawer kick over a serial port.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "printing/printer_driver.h"
#include "printing/ticket_images.h"
#include "printing/ticket_model.h"

namespace tav::printing {

// The builder's serial printer driver: complete writes, one drain at the flush.
class SerialDriver : public PrinterDriver {
 public:
  explicit SerialDriver(std::unique_ptr<platform::SerialPort> port) : port_(std::move(port)) {}
  static Result<std::unique_ptr<SerialDriver>> open(const std::string& port_name);
  Result<void> write(std::span<const uint8_t> bytes) override;
  Result<void> flush() override;

 private:
  std::unique_ptr<platform::SerialPort> port_;
};

// 9600 baud, 8N1, no flow control, 1-second time-out on each write.
platform::SerialSettings ticket_serial_settings();

Result<void> print_via_serial(const std::string& port_name,
                              const std::vector<TicketElement>& elements,
                              const TicketImages& images, size_t max_length);

Result<void> kick_drawer_serial(const std::string& port_name);

}  // namespace tav::printing
