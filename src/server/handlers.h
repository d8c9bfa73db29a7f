// The handlers of the root, version, print, open-drawer and printer-list routes.
#pragma once

#include <functional>

#include "server/api_records.h"
#include "server/reply.h"
#include "server/services.h"

namespace tav::server {

using Respond = std::function<void(Reply)>;

inline constexpr const char* kDefaultPrinterHost = "192.168.1.220";
inline constexpr uint16_t kPrinterPort = 9100;
inline constexpr uint64_t kDefaultLineWidth = 50;

Reply handle_root();
Reply handle_version();

// Prepares the pictures and runs one print job on the blocking pool; every outcome is a
// StatusReply, 200 when printed and 500 otherwise.
void handle_print(const Services& services, PrintRequest request, const Respond& respond);

// Runs one drawer job on the blocking pool; every outcome is a StatusReply with status 200.
void handle_open_drawer(const Services& services, DrawerRequest request, const Respond& respond);

// Lists the printers on the blocking pool: libusb transfers may take seconds each.
void handle_usb_printers(const Services& services, const Respond& respond);

}  // namespace tav::server
