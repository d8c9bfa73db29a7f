// The handlers of the root, version, print, open-drawer and printer-list routes.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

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

// The place of the printer a print body names, read from the few fields that name it before
// the ticket is decoded, so a ticket its printer has no room for costs no more than its body.
struct PrintPlace {
  std::optional<printing::JobLimits::Slot> slot;  // none: the fields name no printer
  std::optional<Reply> refusal;                   // the printer has no place
};
PrintPlace take_print_place(const Services& services, std::string_view body);

// Prepares the pictures and runs one print job on the blocking pool; every outcome is a
// StatusReply, 200 when printed and 500 otherwise. `slot` is the printer's place, taken by
// take_print_place (none when the request names no printer, which fails on its connection
// fields); `held` is the picture budget's share that the request's text holds, kept until its
// job ends.
void handle_print(const Services& services, PrintRequest request, const Respond& respond,
                  std::optional<printing::JobLimits::Slot> slot,
                  pictures::DecodeBudget::Reservation held);

// The reply of a print that failed with `message`.
Reply print_failure_reply(const std::string& message);

// The refusal of a print or a drawer kick when no job of any printer could start now, decided
// from the head alone, so a burst of refused tickets costs no memory for their bodies.
std::optional<Reply> print_refused_before_body(const Services& services);
std::optional<Reply> drawer_refused_before_body(const Services& services);

// Runs one drawer job on the blocking pool; every outcome is a StatusReply with status 200.
void handle_open_drawer(const Services& services, DrawerRequest request, const Respond& respond);

// Lists the printers on the blocking pool: libusb transfers may take seconds each.
void handle_usb_printers(const Services& services, const Respond& respond);

}  // namespace tav::server
