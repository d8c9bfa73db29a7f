// In-process fakes of the spooler, the serial ports and USB, recording what printing sends.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/spooler.h"
#include "platform/usb.h"
#include "printing/printing_platform.h"

namespace tav::test {

// One document as printed; `bytes` joins all of its writes in order.
struct SpoolerJob {
  std::string printer;
  std::string title;
  std::string bytes;
};

// A test fills the public fields before printing and reads them afterwards. There is no lock, so
// the test must not touch them while a print is running on another thread.
class FakeSpooler : public platform::Spooler {
 public:
  std::vector<platform::InstalledPrinter> printers;
  // Affects the listing only; open_printer still finds the entries in `printers`.
  bool list_fails = false;
  // A step that fails: "start_document", "start_page", "write", "end_document"; or throws
  // when `throw_in` names it.
  std::string fail_at;
  std::string throw_in;
  std::optional<size_t> reported_written;  // what write reports instead of the full count
  std::vector<SpoolerJob> jobs;            // finished documents
  // Counts attempts, including those that fail or throw.
  int opens = 0;

  Result<std::vector<platform::InstalledPrinter>> installed_printers() override {
    if (list_fails) return Error("print server unavailable");
    return printers;
  }

  Result<std::unique_ptr<platform::SpoolerPrinter>> open_printer(const std::string& name) override;
};

// Builds its job step by step and hands it to the spooler only in end_document, so an abandoned
// document leaves no trace in `jobs`. It keeps a reference, so the FakeSpooler must outlive it.
class FakeSpoolerPrinter : public platform::SpoolerPrinter {
 public:
  FakeSpoolerPrinter(FakeSpooler& s, std::string name) : s_(s) { job_.printer = std::move(name); }
  Result<void> start_document(const std::string& title) override {
    // The throw comes before the check of fail_at, so a step named in both fields throws.
    step("start_document");
    job_.title = title;
    if (s_.fail_at == "start_document") return Error("refused");
    return success();
  }
  Result<void> start_page() override {
    step("start_page");
    if (s_.fail_at == "start_page") return Error("refused");
    return success();
  }
  Result<size_t> write(std::span<const uint8_t> bytes) override {
    step("write");
    if (s_.fail_at == "write") return Error("refused");
    job_.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Imitates a short write: with reported_written at 3, a write of 10 bytes returns 3 while all
    // 10 are recorded.
    return s_.reported_written.value_or(bytes.size());
  }
  void end_page() override {}
  Result<void> end_document() override {
    step("end_document");
    if (s_.fail_at == "end_document") return Error("refused");
    // Reached only when ending is not refused, so each entry in `jobs` is a document that was
    // finished.
    s_.jobs.push_back(job_);
    return success();
  }

 private:
  // Throws a real exception, to exercise callers against a spooler that crashes as well as one
  // that returns an Error.
  void step(const std::string& name) {
    if (s_.throw_in == name) throw std::runtime_error("spooler crashed");
  }
  FakeSpooler& s_;
  SpoolerJob job_;
};

inline Result<std::unique_ptr<platform::SpoolerPrinter>> FakeSpooler::open_printer(
    const std::string& name) {
  ++opens;
  // "open" works for throw_in only. To make opening fail without a throw, leave the name out of
  // `printers`.
  if (throw_in == "open") throw std::runtime_error("spooler crashed");
  for (const auto& p : printers) {
    if (p.name == name)
      return std::unique_ptr<platform::SpoolerPrinter>(new FakeSpoolerPrinter(*this, name));
  }
  return Error("no such printer");
}

class FakeSerialPorts : public platform::SerialPorts {
 public:
  std::vector<platform::SerialPortInfo> ports;
  bool list_fails = false;
  // Outcomes of the next opens in order: none opens, a text fails with that description.
  std::deque<std::optional<std::string>> open_script;
  // Kept here and not in the port object, so bytes add up over several opens of the same name.
  std::map<std::string, std::string> written;  // bytes per port name
  int opens = 0;
  int drains = 0;
  // Stays in force for every write until the test clears it, unlike the script for opens, and a
  // failed write records nothing.
  std::optional<std::string> write_error;

  Result<std::vector<platform::SerialPortInfo>> list() override {
    if (list_fails) return Error("no ports");
    return ports;
  }
  Result<std::unique_ptr<platform::SerialPort>> open(const std::string& name,
                                                     const platform::SerialSettings&) override;
};

class FakeSerialPort : public platform::SerialPort {
 public:
  FakeSerialPort(FakeSerialPorts& p, std::string name) : p_(p), name_(std::move(name)) {}
  Result<void> write_all(std::span<const uint8_t> bytes) override {
    if (p_.write_error) return Error(*p_.write_error);
    p_.written[name_].append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return success();
  }
  Result<void> drain() override {
    ++p_.drains;
    return success();
  }

 private:
  FakeSerialPorts& p_;
  std::string name_;
};

// Neither the settings nor the name are checked: a port that is not in `ports` opens just as well.
inline Result<std::unique_ptr<platform::SerialPort>> FakeSerialPorts::open(
    const std::string& name, const platform::SerialSettings&) {
  ++opens;
  if (!open_script.empty()) {
    // Copied before pop_front, which destroys the element.
    auto outcome = open_script.front();
    open_script.pop_front();
    if (outcome) return Error(*outcome);
  }
  return std::unique_ptr<platform::SerialPort>(new FakeSerialPort(*this, name));
}

class FakeUsb : public platform::Usb {
 public:
  struct Device {
    uint16_t vendor_id;
    uint16_t product_id;
    // One entry per bulk_write, so a test can see how the data was split.
    std::vector<std::string> transfers;
    std::optional<std::string> open_error;
    std::optional<std::string> write_error;
  };
  // Open handles refer to elements of this vector, so it must not grow or shrink while one is in
  // use.
  std::vector<Device> devices;
  // Independent of `devices`: a printer can be listed without being openable, and the other way
  // round.
  std::vector<platform::UsbPrinterDevice> listed;
  int opens = 0;

  Result<std::vector<platform::UsbPrinterDevice>> list_printers() override { return listed; }
  Result<std::unique_ptr<platform::UsbPrinterHandle>> open_printer(uint16_t v, uint16_t p) override;
};

class FakeUsbHandle : public platform::UsbPrinterHandle {
 public:
  explicit FakeUsbHandle(FakeUsb::Device& d) : d_(d) {}
  Result<void> bulk_write(std::span<const uint8_t> bytes) override {
    if (d_.write_error) return Error(*d_.write_error);
    d_.transfers.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return success();
  }

 private:
  FakeUsb::Device& d_;
};

inline Result<std::unique_ptr<platform::UsbPrinterHandle>> FakeUsb::open_printer(uint16_t v,
                                                                                 uint16_t p) {
  ++opens;
  // By reference, because the handle records into the element itself; a copy would lose the
  // transfers. With duplicate ids the first entry wins.
  for (auto& d : devices) {
    if (d.vendor_id == v && d.product_id == p) {
      if (d.open_error) return Error(*d.open_error);
      return std::unique_ptr<platform::UsbPrinterHandle>(new FakeUsbHandle(d));
    }
  }
  return Error("USB device not found");
}

// All three fakes installed for the life of a test.
struct FakePlatform {
  FakeSpooler spooler;
  FakeSerialPorts serial;
  FakeUsb usb;
  // Must stay the last member: it is then built after the fakes it points to and destroyed before
  // them.
  printing::ScopedPrintingPlatform scope{{&spooler, &serial, &usb}};
};

}  // namespace tav::test
