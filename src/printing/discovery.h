// Installed printers, their pseudo USB ids, and the lookups of a printer by USB ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tav::printing {

struct WindowsPrinter {
  std::string name;
  std::string driver_name;
};

// The printers installed in the system spooler, in the spooler's order.
Result<std::vector<WindowsPrinter>> list_windows_printers();

struct PseudoUsbIds {
  uint16_t vendor;   // top bit always set
  uint16_t product;  // always odd
};

// Stable across runs and machines: clients store these ids and send them back later.
PseudoUsbIds pseudo_usb_ids(std::string_view name);

// The first installed printer whose pseudo ids are the pair; a failing list is no match.
std::optional<std::string> find_spooler_printer_by_pseudo_ids(uint16_t vendor, uint16_t product);

// The first USB serial port that reports both ids; a failing port list is no match.
std::optional<std::string> find_serial_port_by_usb_id(uint16_t vendor, uint16_t product);

}  // namespace tav::printing
