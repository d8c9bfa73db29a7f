// Root, version, open-drawer and printer-list handlers.
#include "server/handlers.h"

#include <build_settings.h>

#include <optional>
#include <string>

#include "server/printer_jobs.h"

namespace tav::server {
namespace {

// The version route names the product with its own text, not the window's product name.
constexpr const char* kVersionRouteProductName = "Tavolerina Admin T";
constexpr const char* kDrawerOpened = "Drawer opened successfully";
constexpr const char* kDrawerFailed = "Failed to open drawer: ";
constexpr const char* kDrawerTaskFailed = "Failed to execute drawer command";

// Success and failure both leave as a StatusReply; a failure's text is put behind the fixed
// prefix, so callers pass only the bare reason.
void drawer_outcome(const Respond& respond, const Result<void>& result) {
  if (result.ok()) {
    respond(json_reply(StatusReply{kDrawerOpened}));
  } else {
    respond(json_reply(StatusReply{kDrawerFailed + result.error().message()}));
  }
}

}  // namespace

Reply handle_root() { return html_reply("server is running!"); }

// The same bytes for every request, written once.
Reply handle_version() {
  static const Reply reply = json_reply(AppInfo{settings::kVersion, kVersionRouteProductName});
  return reply;
}

std::optional<Reply> drawer_refused_before_body(const Services& services) {
  // Only an early look that takes no slot: a request let through here can still be refused when
  // handle_open_drawer takes its own.
  if (!services.job_limits->all_taken()) return std::nullopt;
  return json_reply(StatusReply{kDrawerFailed + std::string(printing::kPrintersBusy)});
}

void handle_open_drawer(const Services& services, DrawerRequest request, const Respond& respond) {
  const auto kind = connection_kind(request.connection_type);
  std::function<Result<void>()> job;
  // A placeholder: the network and USB branches overwrite it before it is tested, and the other
  // paths return first.
  Result<printing::JobLimits::Slot> slot = Error("");
  if (kind == ConnectionKind::Network) {
    std::string host = request.ip_address.value_or(kDefaultPrinterHost);
    // The slot is taken before the job is built, because the capture below moves the host away.
    slot = services.job_limits->take(network_printer(host));
    job = [&services, host = std::move(host)]() {
      return services.open_drawer_network_job(host, kPrinterPort, std::nullopt);
    };
  } else if (kind == ConnectionKind::Usb) {
    // Both ids are checked before a slot is taken and before they are dereferenced; with both
    // missing, the vendor id is the one reported.
    if (!request.vendor_id) return drawer_outcome(respond, Error(kMissingVendorId));
    if (!request.product_id) return drawer_outcome(respond, Error(kMissingProductId));
    slot = services.job_limits->take(usb_printer(*request.vendor_id, *request.product_id));
    job = [&services, vendor = *request.vendor_id, product = *request.product_id]() {
      return services.open_drawer_usb_job(vendor, product);
    };
  } else {
    return drawer_outcome(respond, Error(kInvalidConnectionType));
  }
  if (!slot) return drawer_outcome(respond, slot.error());
  job = holding(slot.take(), std::move(job));
  // An empty optional means the job gave no result at all, unlike a Result that holds an error;
  // the client then reads "Failed to open drawer: Failed to execute drawer command". The callback
  // copies respond, since the reference may be gone when it runs.
  off_thread<Result<void>>(services, std::move(job), [respond](std::optional<Result<void>> result) {
    if (!result) return drawer_outcome(respond, Error(kDrawerTaskFailed));
    drawer_outcome(respond, *result);
  });
}

void handle_usb_printers(const Services& services, const Respond& respond) {
  // The job holds services by reference, so services must outlive it.
  off_thread<PrinterListReply>(
      services, [&services]() { return services.list_printers(); },
      [respond](std::optional<PrinterListReply> list) {
        // A listing that gave no result is answered with a default PrinterListReply, not with an
        // error.
        respond(json_reply(list ? *list : PrinterListReply{}));
      });
}

}  // namespace tav::server
