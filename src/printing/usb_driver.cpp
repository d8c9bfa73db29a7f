// The builder's native USB printer driver: bulk OUT transfers to a claimed printer.
#include "printing/usb_driver.h"

#include "printing/printing_platform.h"

namespace tav::printing {

Result<std::unique_ptr<UsbDriver>> UsbDriver::open(uint16_t vendor_id, uint16_t product_id) {
  auto device = printing_platform().usb->open_printer(vendor_id, product_id);
  if (!device) return io_error(device.error().message());
  return std::make_unique<UsbDriver>(device.take());
}

Result<void> UsbDriver::write(std::span<const uint8_t> bytes) {
  auto r = device_->bulk_write(bytes);
  if (!r) return io_error(r.error().message());
  return success();
}

}  // namespace tav::printing
