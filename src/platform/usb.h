// USB devices: the printer-class devices with their strings, and bulk access to a printer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tav::platform {

// How far the strings of a device could be read.
enum class UsbStrings {
  kRead,         // the device opened and its language list was read
  kCannotOpen,   // the device could not be opened (permissions, mostly)
  kNoLanguages,  // the device opened but its language list was unreadable or empty
};

// One printer-class device (device class 7, or an interface alternate setting of class 7 in
// its active configuration), in the order of the system's device list.
struct UsbPrinterDevice {
  uint8_t bus_number = 0;
  uint8_t device_address = 0;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  UsbStrings strings = UsbStrings::kRead;
  // Each is none when its index is 0, its read failed, or `strings` is not kRead. An empty
  // text is a string the device reported as empty.
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<std::string> serial_number;
};

// A claimed printer interface. Released, it frees the interface and closes the device.
class UsbPrinterHandle {
 public:
  virtual ~UsbPrinterHandle() = default;
  // One bulk OUT transfer of every byte, waited for without a time-out.
  virtual Result<void> bulk_write(std::span<const uint8_t> bytes) = 0;
};

class Usb {
 public:
  virtual ~Usb() = default;
  // Fails only when the USB library or its device list is unavailable; devices that cannot
  // be examined are left out.
  virtual Result<std::vector<UsbPrinterDevice>> list_printers() = 0;
  // Opens the first device with both ids and claims the first interface of its active
  // configuration (detaching the kernel's driver), which must hold bulk OUT and bulk IN
  // endpoints. Errors: "USB device not found", "no suitable input or output endpoints found
  // for USB device", "no suitable interface number found for USB device", or the library's.
  virtual Result<std::unique_ptr<UsbPrinterHandle>> open_printer(uint16_t vendor_id,
                                                                 uint16_t product_id) = 0;
};

// The backend of this system (libusb-1.0).
Usb& system_usb();

// String descriptor parsing, apart from the transfers so it can be tested on bytes.
// The language ids of descriptor 0; none when the reply is malformed.
std::optional<std::vector<uint16_t>> parse_language_list(std::span<const uint8_t> reply);
// The UTF-8 text of a string descriptor; none when malformed or not valid UTF-16.
std::optional<std::string> parse_string_descriptor(std::span<const uint8_t> reply);

}  // namespace tav::platform
