// Printing through the system spooler: a driver that sends a ticket as one RAW job, and the
// drawer kick as a job of its own.
#include "printing/spooler_driver.h"

#include "platform/console.h"
#include "printing/printing_platform.h"
#include "printing/ticket_renderer.h"

namespace tav::printing {
namespace {

// One RAW job: the written count the spooler reports, or the text of the step that failed.
// The printer is closed on every path once it opened.
Result<size_t> send_job(const std::string& name, const char* title, std::span<const uint8_t> bytes,
                        const char* write_failure) {
  auto opened = printing_platform().spooler->open_printer(name);
  if (!opened) return Error("Failed to open printer: " + name);
  std::unique_ptr<platform::SpoolerPrinter> printer = opened.take();
  if (!printer->start_document(title)) return Error("Failed to start print job");
  if (!printer->start_page()) return Error("Failed to start page");
  Result<size_t> written = printer->write(bytes);
  printer->end_page();
  // A document whose data did not all go is abandoned when the printer is released, not
  // ended: ending it would print a partial ticket that was reported as failed.
  if (!written) return Error(write_failure);
  // The spooler takes the job when the document ends, so a failure there is a failed write.
  if (!printer->end_document()) return Error(write_failure);
  return written.value();
}

}  // namespace

Result<void> SpoolerDriver::write(std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  return success();
}

Result<void> SpoolerDriver::flush() {
  std::vector<uint8_t> bytes;
  {
    std::lock_guard lock(mutex_);
    if (buffer_.empty()) return success();
    bytes.swap(buffer_);
  }
  bytes.push_back(0x0A);
  if (printer_name_.empty()) return io_error("Printer name cannot be empty");
  try {
    auto sent = send_job(printer_name_, kTicketJobTitle, bytes, "Failed to write to printer");
    if (!sent) return io_error(sent.error().message());
  } catch (...) {
    console::log_caught("the spooler print");
    return io_error("Windows API operation panicked - printer may be disconnected");
  }
  return success();
}

Result<void> print_via_spooler(const std::string& printer_name,
                               const std::vector<TicketElement>& elements,
                               const TicketImages& images, size_t max_length) {
  SpoolerDriver driver(printer_name);
  return print_ticket(driver, elements, images, max_length);
}

Result<void> kick_drawer_spooler(const std::string& printer_name) {
  console::out("Intentando abrir cajón por impresora Windows: " + printer_name + "\n");
  size_t written = 0;
  try {
    auto sent =
        send_job(printer_name, kDrawerJobTitle, kDrawerKick, "Failed to write drawer command");
    if (!sent) return std::move(sent).error();
    written = sent.value();
  } catch (...) {
    console::log_caught("the spooler drawer kick");
    return Error("Windows API operation panicked");
  }
  console::out("Comando de cajón enviado exitosamente por impresora Windows (" +
               std::to_string(written) + " bytes)\n");
  return success();
}

}  // namespace tav::printing
