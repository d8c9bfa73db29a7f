// The builder's native USB printer driver: bulk OUT transfers to a claimed printer.
#pragma once

#include <memory>

#include "platform/usb.h"
#include "printing/printer_driver.h"

namespace tav::printing {

class UsbDriver : public PrinterDriver {
 public:
  explicit UsbDriver(std::unique_ptr<platform::UsbPrinterHandle> device)
      : device_(std::move(device)) {}
  // Errors read "IO error: " and the reason ("IO error: USB device not found").
  static Result<std::unique_ptr<UsbDriver>> open(uint16_t vendor_id, uint16_t product_id);
  Result<void> write(std::span<const uint8_t> bytes) override;
  Result<void> flush() override { return success(); }

 private:
  std::unique_ptr<platform::UsbPrinterHandle> device_;
};

}  // namespace tav::printing
