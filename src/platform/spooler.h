// The system print spooler: installed printers and raw print jobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tav::platform {

struct InstalledPrinter {
  std::string name;         // the name the spooler accepts
  std::string driver_name;  // its driver (make and model)
};

// One opened printer. Its steps mirror a spooler job: document, page, data, page end,
// document end. Releasing it closes the printer and abandons an unfinished document.
class SpoolerPrinter {
 public:
  virtual ~SpoolerPrinter() = default;
  // Starts a RAW document titled `title`.
  virtual Result<void> start_document(const std::string& title) = 0;
  virtual Result<void> start_page() = 0;
  // Returns the count the spooler reports as written.
  virtual Result<size_t> write(std::span<const uint8_t> bytes) = 0;
  virtual void end_page() = 0;
  // Where the spooler accepts the job: a failure here means the job was not printed.
  virtual Result<void> end_document() = 0;
};

class Spooler {
 public:
  virtual ~Spooler() = default;
  virtual Result<std::vector<InstalledPrinter>> installed_printers() = 0;
  virtual Result<std::unique_ptr<SpoolerPrinter>> open_printer(const std::string& name) = 0;
};

// The backend of this system (CUPS).
Spooler& system_spooler();

}  // namespace tav::platform
