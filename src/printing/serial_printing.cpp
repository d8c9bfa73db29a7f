// Printing and the drawer kick over a serial port.
#include "printing/serial_printing.h"

#include <thread>

#include "platform/console.h"
#include "printing/printing_platform.h"
#include "printing/ticket_renderer.h"

namespace tav::printing {

platform::SerialSettings ticket_serial_settings() { return {9600, std::chrono::seconds(1)}; }

Result<std::unique_ptr<SerialDriver>> SerialDriver::open(const std::string& port_name) {
  auto port = printing_platform().serial_ports->open(port_name, ticket_serial_settings());
  if (!port) return io_error(port.error().message());
  return std::make_unique<SerialDriver>(port.take());
}

Result<void> SerialDriver::write(std::span<const uint8_t> bytes) {
  auto r = port_->write_all(bytes);
  if (!r) return io_error(r.error().message());
  return success();
}

Result<void> SerialDriver::flush() {
  auto r = port_->drain();
  if (!r) return io_error(r.error().message());
  return success();
}

Result<void> print_via_serial(const std::string& port_name,
                              const std::vector<TicketElement>& elements,
                              const TicketImages& images, size_t max_length) {
  platform::SerialPorts& ports = *printing_platform().serial_ports;
  // The probe is a temporary: it is closed again before the driver opens the port.
  bool probe_opened = ports.open(port_name, ticket_serial_settings()).ok();
  if (probe_opened) {
    auto driver = SerialDriver::open(port_name);
    if (!driver) return std::move(driver).error().context("Failed to create serial driver");
    return print_ticket(**driver, elements, images, max_length);
  }
  auto second = ports.open(port_name, ticket_serial_settings());
  if (!second) {
    return Error("Failed to open COM port for direct commands: " + second.error().message());
  }
  // The port did open this time: print the ticket on it rather than report a ticket printed
  // that never was.
  SerialDriver driver(second.take());
  return print_ticket(driver, elements, images, max_length);
}

Result<void> kick_drawer_serial(const std::string& port_name) {
  console::out("Intentando abrir cajón por puerto COM: " + port_name + "\n");
  auto opened = printing_platform().serial_ports->open(port_name, ticket_serial_settings());
  if (!opened) {
    const std::string& why = opened.error().message();
    console::out("Error abriendo puerto COM " + port_name + ": " + why + "\n");
    return Error("Failed to open COM port for drawer command: " + why);
  }
  std::unique_ptr<platform::SerialPort> port = opened.take();
  if (auto w = port->write_all(kDrawerKick); !w) {
    return std::move(w).error().context("Failed to write drawer command to COM port");
  }
  if (auto f = port->drain(); !f) return std::move(f).error().context("Failed to flush COM port");
  // The drawer's solenoid needs the line held a moment before the port closes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  console::out("Comando de cajón enviado exitosamente por COM\n");
  return success();
}

}  // namespace tav::printing
