// Printing through the system spooler: a driver that sends a ticket as one RAW job, and the
// drawer kick as a job of its own.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "printing/printer_driver.h"
#include "printing/ticket_images.h"
#include "printing/ticket_model.h"

namespace tav::printing {

inline constexpr char kTicketJobTitle[] = "Tavolerina Print Job";
inline constexpr char kDrawerJobTitle[] = "Drawer Command";

// Collects what the renderer writes; the flush sends it, plus one line feed, as one job.
class SpoolerDriver : public PrinterDriver {
 public:
  explicit SpoolerDriver(std::string printer_name) : printer_name_(std::move(printer_name)) {}
  Result<void> write(std::span<const uint8_t> bytes) override;
  Result<void> flush() override;

 private:
  std::string printer_name_;
  std::mutex mutex_;
  std::vector<uint8_t> buffer_;
};

Result<void> print_via_spooler(const std::string& printer_name,
                               const std::vector<TicketElement>& elements,
                               const TicketImages& images, size_t max_length);

Result<void> kick_drawer_spooler(const std::string& printer_name);

}  // namespace tav::printing
