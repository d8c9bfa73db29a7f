// The handlers of the root, version, open-drawer and printer-list routes.
#pragma once

#include <functional>
#include <optional>

#include "server/api_records.h"
#include "server/reply.h"
#include "server/services.h"

namespace tav::server {

using Respond = std::function<void(Reply)>;

Reply handle_root();
Reply handle_version();

// The refusal of a drawer kick when no job of any printer could start now, decided from the
// head alone.
std::optional<Reply> drawer_refused_before_body(const Services& services);

// Runs one drawer job on the blocking pool; every outcome is a StatusReply with status 200.
void handle_open_drawer(const Services& services, DrawerRequest request, const Respond& respond);

// Lists the printers on the blocking pool: libusb transfers may take seconds each.
void handle_usb_printers(const Services& services, const Respond& respond);

}  // namespace tav::server
