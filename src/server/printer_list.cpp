// Building the printer-list reply, with the fallback texts of USB devices.
#include "server/printer_list.h"

#include "printing/printing_platform.h"

namespace tav::server {
namespace {

// Vendor and product ids go out as decimal text, so an id of 0x0010 is sent as "16".
UsbDeviceInfo usb_entry(const platform::UsbPrinterDevice& d) {
  UsbDeviceInfo e;
  e.bus_number = d.bus_number;
  e.device_address = d.device_address;
  e.vendor_id = std::to_string(d.vendor_id);
  e.product_id = std::to_string(d.product_id);
  switch (d.strings) {
    case platform::UsbStrings::kCannotOpen:
      e.manufacturer = "Unknown (Permission denied)";
      e.product = "USB Printer";
      e.serial_number = "N/A";
      break;
    case platform::UsbStrings::kNoLanguages:
      e.manufacturer = "Unknown";
      e.product = "USB Printer";
      e.serial_number = "N/A";
      break;
    // Even when the strings were read, each one can be absent by itself, so each falls back
    // separately: a device without a serial number keeps its own product name and shows "N/A".
    case platform::UsbStrings::kRead:
      e.manufacturer = d.manufacturer.value_or("Unknown");
      e.product = d.product.value_or("USB Printer");
      e.serial_number = d.serial_number.value_or("N/A");
      break;
  }
  return e;
}

}  // namespace

PrinterListReply build_printer_list(const Result<std::vector<printing::WindowsPrinter>>& spooler,
                                    const Result<std::vector<platform::UsbPrinterDevice>>& usb) {
  PrinterListReply reply;
  if (spooler.ok()) {
    unsigned n = 0;
    for (const auto& p : spooler.value()) {
      // Counting starts at 1 and the address keeps only the remainder by 256: the 255th printer
      // gets 255, the 256th gets 0 and the 257th gets 1 again.
      ++n;
      const auto ids = printing::pseudo_usb_ids(p.name);
      // These values fill the entry by position, so they must follow the order of its fields.
      reply.printers.push_back({0, static_cast<uint8_t>(n % 256), std::to_string(ids.vendor),
                                std::to_string(ids.product), p.driver_name, p.name, "Windows"});
    }
  }
  if (usb.ok()) {
    for (const auto& d : usb.value()) reply.printers.push_back(usb_entry(d));
  }
  return reply;
}

// The reply's order comes from build_printer_list alone, since C++ does not fix which argument is
// evaluated first.
PrinterListReply list_printers_now() {
  return build_printer_list(printing::list_windows_printers(),
                            printing::printing_platform().usb->list_printers());
}

}  // namespace tav::server
