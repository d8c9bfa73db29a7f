// The printer-list reply from the spooler's printers and the USB devices.
#include "server/printer_list.h"

#include <gtest/gtest.h>

#include "json/record.h"

namespace tav::server {
namespace {

using platform::UsbPrinterDevice;
using platform::UsbStrings;

// Checks the reply that build_printer_list() makes from two inputs, each either a list or an
// error. The tests feed it made-up spooler printers and USB devices, then compare single fields or
// the JSON text. Together they pin the order of the entries, the fallback texts for missing USB
// strings, the result when an input failed, and the numbering of spooler printers.
TEST(PrinterList, SpoolerPrintersFirstThenUsbWithFallbacks) {
  std::vector<printing::WindowsPrinter> spooler = {{"Barra", "EPSON Ticket 80"},
                                                   {"Cocina", "Generic"}};
  std::vector<UsbPrinterDevice> usb = {
      {1, 4, 0x04B8, 0x0202, UsbStrings::kRead, "EPSON", "Ticket 80 II", "X1"},
      {1, 5, 1, 2, UsbStrings::kRead, "", std::nullopt, std::nullopt},
      {2, 6, 3, 4, UsbStrings::kCannotOpen, std::nullopt, std::nullopt, std::nullopt},
      {2, 7, 5, 6, UsbStrings::kNoLanguages, std::nullopt, std::nullopt, std::nullopt},
  };
  const PrinterListReply reply = build_printer_list(spooler, usb);
  // An ASSERT, so that the test stops before the indexing below could run past the end.
  ASSERT_EQ(reply.printers.size(), 6u);
  const auto barra = printing::pseudo_usb_ids("Barra");
  EXPECT_EQ(
      json::to_text(reply.printers[0]),
      R"({"bus_number":0,"device_address":1,"vendor_id":")" + std::to_string(barra.vendor) +
          R"(","product_id":")" + std::to_string(barra.product) +
          R"(","manufacturer":"EPSON Ticket 80","product":"Barra","serial_number":"Windows"})");
  // Spooler printers are numbered from 1 in list order, so the second one gets 2.
  EXPECT_EQ(reply.printers[1].device_address, 2);
  // Ids are written as decimal text: 0x04B8 becomes "1208" and 0x0202 becomes "514".
  EXPECT_EQ(
      json::to_text(reply.printers[2]),
      R"({"bus_number":1,"device_address":4,"vendor_id":"1208","product_id":"514","manufacturer":"EPSON","product":"Ticket 80 II","serial_number":"X1"})");
  // An empty string is a value; a missing one takes its fallback.
  EXPECT_EQ(reply.printers[3].manufacturer, "");
  EXPECT_EQ(reply.printers[3].product, "USB Printer");
  EXPECT_EQ(reply.printers[3].serial_number, "N/A");
  // Only the manufacturer tells a device that could not be opened from one without languages;
  // product and serial number fall back alike.
  EXPECT_EQ(reply.printers[4].manufacturer, "Unknown (Permission denied)");
  EXPECT_EQ(reply.printers[4].product, "USB Printer");
  EXPECT_EQ(reply.printers[4].serial_number, "N/A");
  EXPECT_EQ(reply.printers[5].manufacturer, "Unknown");
  EXPECT_EQ(reply.printers[5].product, "USB Printer");
  EXPECT_EQ(reply.printers[5].serial_number, "N/A");
}

TEST(PrinterList, EitherSideFailingLeavesTheOther) {
  const Result<std::vector<printing::WindowsPrinter>> no_spooler = Error("spooler down");
  const Result<std::vector<UsbPrinterDevice>> no_usb = Error("no libusb");
  // With both inputs failed the reply is still a valid, empty list rather than an error.
  EXPECT_EQ(json::to_text(build_printer_list(no_spooler, no_usb)), R"({"printers":[]})");
  std::vector<UsbPrinterDevice> usb = {{1, 2, 3, 4, UsbStrings::kRead, "M", "P", "S"}};
  EXPECT_EQ(build_printer_list(no_spooler, usb).printers.size(), 1u);
  std::vector<printing::WindowsPrinter> spooler = {{"A", "D"}};
  EXPECT_EQ(build_printer_list(spooler, no_usb).printers.size(), 1u);
}

// The address is the index plus one, modulo 256: index 254 gives 255, index 255 gives 0 and index
// 256 gives 1 again. The bus number stays 0 throughout, so addresses repeat in long lists.
TEST(PrinterList, DeviceAddressesOfSpoolerPrintersWrapAt256) {
  std::vector<printing::WindowsPrinter> many;
  for (int i = 0; i < 257; ++i) many.push_back({"P" + std::to_string(i), "D"});
  const PrinterListReply reply = build_printer_list(many, std::vector<UsbPrinterDevice>{});
  EXPECT_EQ(reply.printers[254].device_address, 255);
  EXPECT_EQ(reply.printers[255].device_address, 0);
  EXPECT_EQ(reply.printers[256].device_address, 1);
  for (const auto& p : reply.printers) EXPECT_EQ(p.bus_number, 0);
}

}  // namespace
}  // namespace tav::server
