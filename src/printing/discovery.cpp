// Installed printers, their pseudo USB ids, and the lookups of a printer by USB ids.
#include "printing/discovery.h"

#include "printing/printing_platform.h"
#include "printing/siphash.h"

namespace tav::printing {

// Both kinds of failure end as an error Result: TRY returns the spooler's own error at once, and a
// thrown std::exception becomes an Error with its text.
Result<std::vector<WindowsPrinter>> list_windows_printers() {
  std::vector<WindowsPrinter> out;
  try {
    auto installed = TRY(printing_platform().spooler->installed_printers());
    out.reserve(installed.size());
    for (auto& p : installed) out.push_back({std::move(p.name), std::move(p.driver_name)});
  } catch (const std::exception& e) {
    return Error(e.what());
  }
  return out;
}

// Packs the low 32 bits of the name's hash into two ids. For t = 0x12345678 the vendor is 0x1234 |
// 0x8000 = 0x9234 and the product 0x5678 | 1 = 0x5679.
PseudoUsbIds pseudo_usb_ids(std::string_view name) {
  std::string message(name);
  // This byte is part of the hashed message: without it, the ids that clients have stored would no
  // longer match.
  message.push_back('\xFF');
  auto t = static_cast<uint32_t>(siphash13(0, 0, message));
  return {static_cast<uint16_t>((t >> 16) | 0x8000), static_cast<uint16_t>((t & 0xFFFF) | 1)};
}

std::optional<std::string> find_spooler_printer_by_pseudo_ids(uint16_t vendor, uint16_t product) {
  auto printers = list_windows_printers();
  if (!printers) return std::nullopt;
  for (const auto& p : *printers) {
    PseudoUsbIds ids = pseudo_usb_ids(p.name);
    if (ids.vendor == vendor && ids.product == product) return p.name;
  }
  return std::nullopt;
}

std::optional<std::string> find_serial_port_by_usb_id(uint16_t vendor, uint16_t product) {
  auto ports = printing_platform().serial_ports->list();
  if (!ports) return std::nullopt;
  for (const auto& port : *ports) {
    if (port.is_usb && port.vendor_id == vendor && port.product_id == product) return port.name;
  }
  return std::nullopt;
}

}  // namespace tav::printing
