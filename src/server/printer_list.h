// The printer list of the printer-list route: spooler printers under pseudo ids, then the
// USB printer-class devices.
#pragma once

#include <vector>

#include "platform/result.h"
#include "platform/usb.h"
#include "printing/discovery.h"
#include "server/api_records.h"

namespace tav::server {

// A failed listing on either side contributes nothing; the other side still shows.
PrinterListReply build_printer_list(const Result<std::vector<printing::WindowsPrinter>>& spooler,
                                    const Result<std::vector<platform::UsbPrinterDevice>>& usb);

// Lists both sides on the calling thread.
PrinterListReply list_printers_now();

}  // namespace tav::server
