// The operating-system services that printing uses, chosen in this one place.
#pragma once

#include "platform/serial_port.h"
#include "platform/spooler.h"
#include "platform/usb.h"

namespace tav::printing {

struct PrintingPlatform {
  platform::Spooler* spooler;
  platform::SerialPorts* serial_ports;
  platform::Usb* usb;
};

// The system's backends unless a test installed others.
const PrintingPlatform& printing_platform();

// Installs other backends while it lives (tests). Not for use while jobs run.
class ScopedPrintingPlatform {
 public:
  explicit ScopedPrintingPlatform(PrintingPlatform replacement);
  ~ScopedPrintingPlatform();
  ScopedPrintingPlatform(const ScopedPrintingPlatform&) = delete;
  ScopedPrintingPlatform& operator=(const ScopedPrintingPlatform&) = delete;

 private:
  PrintingPlatform previous_;
};

}  // namespace tav::printing
