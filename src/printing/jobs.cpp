// The blocking print and drawer jobs that the print and open-drawer routes start.
#include "printing/jobs.h"

#include <initializer_list>
#include <string_view>

#include "platform/console.h"
#include "platform/lowercase.h"
#include "printing/discovery.h"
#include "printing/network_driver.h"
#include "printing/serial_printing.h"
#include "printing/spooler_driver.h"
#include "printing/ticket_renderer.h"
#include "printing/usb_driver.h"

namespace tav::printing {
namespace {

using Words = std::vector<std::string_view>;

// Words looked for in the printer names when nothing better reached the printer.
Words print_brand_words(uint16_t vendor) {
  // The words must be lower case, since choose_by_brand lowers the printer's name but not the
  // words.
  switch (vendor) {
    case 0x03F0:
      return {"hp", "hewlett"};
    case 0x04A9:
      return {"canon"};
    case 0x04B8:
      return {"epson"};
    case 0x04E8:
      return {"samsung"};
    case 0x0D3A:
      return {"posiflex"};
    default:
      // With no words nothing can match, so choose_by_brand falls back to the first printer.
      return {};
  }
}

Words drawer_brand_words(uint16_t vendor) {
  // This vendor id has words for drawers only; a print job with it gets an empty list from
  // print_brand_words.
  if (vendor == 0x1FC9) return {"nfc9", "pos"};
  return print_brand_words(vendor);
}

// The first printer whose lower-cased name holds any of the words, else the first printer.
const WindowsPrinter& choose_by_brand(const std::vector<WindowsPrinter>& printers,
                                      const Words& words, bool* matched) {
  // The order of the printers outranks the order of the words: with {"nfc9", "pos"} and the
  // printers "POS-80", "NFC9", the first is chosen through "pos". A word matches anywhere in the
  // name, even inside a longer word.
  for (const auto& p : printers) {
    std::string lower = platform::unicode_lower(p.name);
    for (std::string_view w : words) {
      if (lower.find(w) != std::string::npos) {
        *matched = true;
        return p;
      }
    }
  }
  *matched = false;
  // The list must not be empty; both callers return before this when it is. The reference points
  // into the caller's vector, which has to outlive it.
  return printers.front();
}

// The flush waits until the printer's TCP has acknowledged the bytes, so a connection lost after
// the write still fails the job. It also ends the sending side, so nothing can be written after
// it.
Result<void> kick_drawer_network(NetworkDriver& driver) {
  TRY(driver.write(kDrawerKick));
  return driver.flush();
}

Result<void> kick_drawer_usb(UsbDriver& driver) { return driver.write(kDrawerKick); }

}  // namespace

Result<void> print_network_job(const std::string& host, uint16_t port,
                               std::optional<std::chrono::milliseconds> connect_timeout,
                               const std::vector<TicketElement>& elements,
                               const TicketImages& images, size_t max_length) {
  auto driver = NetworkDriver::open(host, port, connect_timeout);
  // Only a failed open gets this context; an error while printing is returned as print_ticket
  // gives it.
  if (!driver) return std::move(driver).error().context("Failed to open network driver");
  return print_ticket(**driver, elements, images, max_length);
}

Result<void> open_drawer_network_job(const std::string& host, uint16_t port,
                                     std::optional<std::chrono::milliseconds> connect_timeout) {
  auto driver = NetworkDriver::open(host, port, connect_timeout);
  if (!driver) return std::move(driver).error().context("Failed to open network driver");
  return kick_drawer_network(**driver);
}

// Tries the spooler printer with these pseudo ids, then the USB device, then a serial port, then
// an installed printer chosen by brand. The first one found or opened settles the job: if printing
// there fails, the error is returned and no later way is tried, so a partly printed ticket is not
// started again elsewhere.
Result<void> print_usb_job(const std::vector<TicketElement>& elements, const TicketImages& images,
                           size_t max_length, uint16_t vendor_id, uint16_t product_id) {
  if (auto name = find_spooler_printer_by_pseudo_ids(vendor_id, product_id)) {
    return print_via_spooler(*name, elements, images, max_length);
  }
  auto usb = UsbDriver::open(vendor_id, product_id);
  if (usb) return print_ticket(**usb, elements, images, max_length);
  // Kept because the USB failure is reported only if the serial and spooler lookups below find
  // nothing either.
  std::string usb_error = usb.error().message();

  if (auto port = find_serial_port_by_usb_id(vendor_id, product_id)) {
    return print_via_serial(*port, elements, images, max_length);
  }
  auto printers = list_windows_printers();
  // A failed listing and an empty one end alike, and the message carries the USB error, not the
  // listing's.
  if (!printers || printers->empty()) {
    return Error("USB failed and no Windows printer available: " + usb_error);
  }
  bool matched = false;
  const WindowsPrinter& chosen = choose_by_brand(*printers, print_brand_words(vendor_id), &matched);
  return print_via_spooler(chosen.name, elements, images, max_length);
}

// Looks for the printer in the same order as print_usb_job, but falls back on the drawer's brand
// words and logs its progress to the console. A kick that fails on the way chosen is returned, not
// retried on another.
Result<void> open_drawer_usb_job(uint16_t vendor_id, uint16_t product_id) {
  console::out("Intentando abrir cajón por USB - VID: " + std::to_string(vendor_id) +
               ", PID: " + std::to_string(product_id) + "\n");
  if (auto name = find_spooler_printer_by_pseudo_ids(vendor_id, product_id)) {
    console::out("Encontrada impresora Windows por hash: " + *name + "\n");
    return kick_drawer_spooler(*name);
  }
  auto usb = UsbDriver::open(vendor_id, product_id);
  if (usb) {
    console::out("USB directo abierto correctamente\n");
    return kick_drawer_usb(**usb);
  }
  std::string usb_error = usb.error().message();
  console::out("USB directo falló: " + usb_error + "\n");

  if (auto port = find_serial_port_by_usb_id(vendor_id, product_id)) {
    return kick_drawer_serial(*port);
  }
  console::out("Puerto COM no encontrado, intentando impresora Windows\n");
  auto printers = list_windows_printers();
  if (!printers || printers->empty()) {
    console::out("No se encontró ningún método para abrir el cajón\n");
    return Error("USB failed, no COM port, and no Windows printer available: " + usb_error);
  }
  bool matched = false;
  // `chosen` refers into `printers`, so that list has to stay alive until the kick below has used
  // the name.
  const WindowsPrinter& chosen =
      choose_by_brand(*printers, drawer_brand_words(vendor_id), &matched);
  // The match changes only the wording of the log; the kick goes to the chosen printer either way.
  console::out(
      (matched ? "Encontrada impresora Windows: " : "Usando primera impresora disponible: ") +
      chosen.name + "\n");
  return kick_drawer_spooler(chosen.name);
}

}  // namespace tav::printing
