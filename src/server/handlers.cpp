// Root, version, print, open-drawer and printer-list handlers.
#include "server/handlers.h"

#include <build_settings.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "json/record.h"
#include "platform/console.h"

namespace tav::server {
namespace {

// The version route names the product with its own text, not the window's product name.
constexpr const char* kVersionRouteProductName = "Tavolerina Admin T";
constexpr const char* kPrinted = "Printed successfully";
constexpr const char* kPrintFailed = "Failed to print: ";
constexpr const char* kDrawerOpened = "Drawer opened successfully";
constexpr const char* kDrawerFailed = "Failed to open drawer: ";
constexpr const char* kInvalidConnectionType = "Invalid connection type";
constexpr const char* kMissingVendorId = "Missing vendor_id for USB connection";
constexpr const char* kMissingProductId = "Missing product_id for USB connection";
constexpr const char* kPrintTaskFailed = "Failed to execute printing task";
constexpr const char* kDrawerTaskFailed = "Failed to execute drawer command";

// Runs `job` on the blocking pool and hands `done` its result, or nothing when the job threw.
template <class R>
void off_thread(const Services& services, std::function<R()> job,
                std::function<void(std::optional<R>)> done) {
  auto slot = std::make_shared<std::optional<R>>();
  services.run_blocking(
      [slot, job = std::move(job)]() {
        try {
          slot->emplace(job());
        } catch (...) {
          console::log_caught("a print, drawer or printer-list job");
        }
      },
      [slot, done = std::move(done)]() { done(std::move(*slot)); });
}

// Jobs are told apart by the printer they go to.
std::string network_printer(const std::string& host) {
  return host + ":" + std::to_string(kPrinterPort);
}
std::string usb_printer(uint16_t vendor, uint16_t product) {
  return "usb " + std::to_string(vendor) + ":" + std::to_string(product);
}

// `job` holds `slot` (and the picture budget's share `held`) until it returns, not until the
// pool lets go of the job's captures.
std::function<Result<void>()> holding(printing::JobLimits::Slot slot,
                                      std::function<Result<void>()> job,
                                      pictures::DecodeBudget::Reservation held = {}) {
  return [slot = std::move(slot), job = std::move(job),
          held = std::make_shared<pictures::DecodeBudget::Reservation>(std::move(held))]() mutable {
    auto result = job();
    slot.reset();
    held->release();
    return result;
  };
}

Reply print_failure(const Respond& respond, const std::string& message) {
  Reply r = print_failure_reply(message);
  respond(r);
  return r;
}

// The printer a print names, when its connection fields name one; a request that names none
// fails on those fields once its pictures are prepared.
std::optional<std::string> print_target(const DrawerRequest& request) {
  const auto kind = connection_kind(request.connection_type);
  if (kind == ConnectionKind::Network) {
    return network_printer(request.ip_address.value_or(kDefaultPrinterHost));
  }
  if (kind == ConnectionKind::Usb && request.vendor_id && request.product_id) {
    return usb_printer(*request.vendor_id, *request.product_id);
  }
  return std::nullopt;
}

// `slot` is the printer's place, taken before the pictures were prepared; none when the
// request names no printer, which fails here.
void run_print_job(const Services& services, PrintRequest request, printing::TicketImages images,
                   std::optional<printing::JobLimits::Slot> slot,
                   pictures::DecodeBudget::Reservation held, const Respond& respond) {
  const auto kind = connection_kind(request.connection_type);
  const size_t width = request.max_length.value_or(kDefaultLineWidth);
  std::function<Result<void>()> job;
  if (kind == ConnectionKind::Network) {
    job = [&services, host = request.ip_address.value_or(kDefaultPrinterHost),
           elements = std::move(request.ticket_data), images = std::move(images), width]() mutable {
      return services.print_network_job(host, kPrinterPort, std::nullopt, std::move(elements),
                                        std::move(images), width);
    };
  } else if (kind == ConnectionKind::Usb) {
    if (!request.vendor_id) return (void)print_failure(respond, kMissingVendorId);
    if (!request.product_id) return (void)print_failure(respond, kMissingProductId);
    job = [&services, elements = std::move(request.ticket_data), images = std::move(images), width,
           vendor = *request.vendor_id, product = *request.product_id]() mutable {
      return services.print_usb_job(std::move(elements), std::move(images), width, vendor, product);
    };
  } else {
    return (void)print_failure(respond, kInvalidConnectionType);
  }
  job = holding(slot ? std::move(*slot) : printing::JobLimits::Slot(), std::move(job),
                std::move(held));
  off_thread<Result<void>>(services, std::move(job), [respond](std::optional<Result<void>> result) {
    if (!result) return (void)print_failure(respond, kPrintTaskFailed);
    if (!result->ok()) {
      return (void)print_failure(respond, result->error().message());
    }
    respond(json_reply(StatusReply{kPrinted}));
  });
}

void drawer_outcome(const Respond& respond, const Result<void>& result) {
  if (result.ok()) {
    respond(json_reply(StatusReply{kDrawerOpened}));
  } else {
    respond(json_reply(StatusReply{kDrawerFailed + result.error().message()}));
  }
}

}  // namespace

Reply print_failure_reply(const std::string& message) {
  return json_reply(StatusReply{kPrintFailed + message}, 500);
}

Reply handle_root() { return html_reply("server is running!"); }

Reply handle_version() { return json_reply(AppInfo{settings::kVersion, kVersionRouteProductName}); }

std::optional<Reply> print_refused_before_body(const Services& services) {
  if (!services.job_limits->all_taken()) return std::nullopt;
  return print_failure_reply(std::string(printing::kPrintersBusy));
}

std::optional<Reply> drawer_refused_before_body(const Services& services) {
  if (!services.job_limits->all_taken()) return std::nullopt;
  return json_reply(StatusReply{kDrawerFailed + std::string(printing::kPrintersBusy)});
}

PrintPlace take_print_place(const Services& services, std::string_view body) {
  // The open-drawer record holds exactly the fields that name a printer; the ticket is skipped
  // over, not built. A body it cannot read is left to the ticket's own decoding to report.
  auto fields = json::from_text<DrawerRequest>(body);
  if (!fields) return {};
  const std::optional<std::string> printer = print_target(*fields);
  if (!printer) return {};
  auto taken = services.job_limits->take(*printer);
  if (!taken) {
    return {std::nullopt, print_failure_reply(taken.error().message())};
  }
  return {taken.take(), std::nullopt};
}

void handle_print(const Services& services, PrintRequest request, const Respond& respond,
                  std::optional<printing::JobLimits::Slot> slot,
                  pictures::DecodeBudget::Reservation held) {
  const bool has_pictures = std::any_of(request.ticket_data.begin(), request.ticket_data.end(),
                                        [](const printing::TicketElement& e) {
                                          return std::holds_alternative<printing::Image>(e.value);
                                        });
  // Without pictures there is nothing to fetch or decode: the job starts at once.
  if (!has_pictures) {
    return run_print_job(services, std::move(request), {}, std::move(slot), std::move(held),
                         respond);
  }
  // The ticket, its place and its share are shared between the picture step and the job step;
  // the job takes them over.
  struct Held {
    PrintRequest request;
    std::optional<printing::JobLimits::Slot> slot;
    pictures::DecodeBudget::Reservation share;
  };
  auto shared = std::make_shared<Held>(Held{std::move(request), std::move(slot), std::move(held)});
  // Downloads block, so the pictures are prepared on the pool too.
  off_thread<Result<printing::TicketImages>>(
      services,
      [&services, shared]() {
        return services.prepare_ticket_images(shared->request.ticket_data, shared->share);
      },
      [&services, shared, respond](std::optional<Result<printing::TicketImages>> images) {
        if (!images) return (void)print_failure(respond, kPrintTaskFailed);
        if (!images->ok()) return (void)print_failure(respond, images->error().message());
        run_print_job(services, std::move(shared->request), images->take(), std::move(shared->slot),
                      std::move(shared->share), respond);
      });
}

void handle_open_drawer(const Services& services, DrawerRequest request, const Respond& respond) {
  const auto kind = connection_kind(request.connection_type);
  std::function<Result<void>()> job;
  Result<printing::JobLimits::Slot> slot = Error("");
  if (kind == ConnectionKind::Network) {
    std::string host = request.ip_address.value_or(kDefaultPrinterHost);
    slot = services.job_limits->take(network_printer(host));
    job = [&services, host = std::move(host)]() {
      return services.open_drawer_network_job(host, kPrinterPort, std::nullopt);
    };
  } else if (kind == ConnectionKind::Usb) {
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
  off_thread<Result<void>>(services, std::move(job), [respond](std::optional<Result<void>> result) {
    if (!result) return drawer_outcome(respond, Error(kDrawerTaskFailed));
    drawer_outcome(respond, *result);
  });
}

void handle_usb_printers(const Services& services, const Respond& respond) {
  off_thread<PrinterListReply>(
      services, [&services]() { return services.list_printers(); },
      [respond](std::optional<PrinterListReply> list) {
        respond(json_reply(list ? *list : PrinterListReply{}));
      });
}

}  // namespace tav::server
