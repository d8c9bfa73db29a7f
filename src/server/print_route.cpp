// The print route: the printer's place from the body's printer fields, the ticket, its pictures
// on the blocking pool, then one print job there.
#include "server/print_route.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "json/record.h"
#include "pictures/picture_download.h"
#include "server/printer_jobs.h"

namespace tav::server {
namespace {

constexpr const char* kPrinted = "Printed successfully";
constexpr const char* kPrintFailed = "Failed to print: ";
constexpr const char* kPrintTaskFailed = "Failed to execute printing task";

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

// The place of the printer a print body names, read from the few fields that name it before
// the ticket is decoded, so a ticket its printer has no room for costs no more than its body.
struct PrintPlace {
  std::optional<printing::JobLimits::Slot> slot;  // none: the fields name no printer
  std::optional<Reply> refusal;                   // the printer has no place
};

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
  // The share goes with the job, not with the pool's hold on its captures.
  job = holding(slot ? std::move(*slot) : printing::JobLimits::Slot(),
                [job = std::move(job),
                 held = std::make_shared<pictures::DecodeBudget::Reservation>(std::move(held))]() {
                  auto result = job();
                  held->release();
                  return result;
                });
  off_thread<Result<void>>(services, std::move(job), [respond](std::optional<Result<void>> result) {
    if (!result) return (void)print_failure(respond, kPrintTaskFailed);
    if (!result->ok()) {
      return (void)print_failure(respond, result->error().message());
    }
    respond(json_reply(StatusReply{kPrinted}));
  });
}

// Prepares the pictures and runs one print job on the blocking pool; every outcome is a
// StatusReply, 200 when printed and 500 otherwise. `slot` is the printer's place, taken by
// take_print_place (none when the request names no printer, which fails on its connection
// fields); `held` is the picture budget's share that the request's text holds, kept until its
// job ends.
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

// What a parsed print keeps of its body's text: its pictures' (a ticket's words are few).
size_t picture_text_bytes(const PrintRequest& request) {
  size_t bytes = 0;
  for (const printing::TicketElement& e : request.ticket_data) {
    if (const auto* image = std::get_if<printing::Image>(&e.value)) {
      if (image->url) bytes += image->url->size();
      if (image->base64_data) bytes += image->base64_data->size();
    }
  }
  return bytes;
}

// The printer's place is taken from the body's printer fields before the ticket is decoded.
void place_and_print(const Services& s, RequestBody body, const RespondOutcome& respond) {
  PrintPlace place = take_print_place(s, body.text);
  if (place.refusal) return respond(std::move(*place.refusal));
  auto request = json::from_text<PrintRequest>(body.text);
  if (!request) return respond(Rejection{Rejection::Json, request.error().message()});
  std::string().swap(body.text);
  body.share.shrink_to(picture_text_bytes(*request));
  handle_print(
      s, request.take(), [respond](Reply r) { respond(std::move(r)); }, std::move(place.slot),
      std::move(body.share));
}

}  // namespace

Reply print_failure_reply(const std::string& message) {
  return json_reply(StatusReply{kPrintFailed + message}, 500);
}

std::optional<Reply> print_refused_before_body(const Services& services) {
  if (!services.job_limits->all_taken()) return std::nullopt;
  return print_failure_reply(std::string(printing::kPrintersBusy));
}

// A body that the picture budget counts is large: it is read on the pool, off the io threads,
// once the budget holds room for the copy of its texts that decoding makes beside it (a body
// of told length took that room before it was read).
void print_route(const Services& s, RequestBody body, const RespondOutcome& respond) {
  if (body.share.bytes() == 0 || s.picture_budget == nullptr) {
    return place_and_print(s, std::move(body), respond);
  }
  struct Pending {
    RequestBody body;
    Result<void> room;
  };
  auto pending = std::make_shared<Pending>(Pending{std::move(body), success()});
  s.run_blocking(
      [&s, pending] {
        RequestBody& b = pending->body;
        const size_t both = 2 * b.text.size();
        if (both > b.share.bytes()) {
          pending->room = s.picture_budget->grow_letting_go_until(
              b.share, both - b.share.bytes(),
              pictures::DecodeBudget::Clock::now() + pictures::kPictureTimeLimit);
        }
      },
      [&s, pending, respond] {
        if (!pending->room.ok()) {
          return respond(print_failure_reply(pending->room.error().message()));
        }
        place_and_print(s, std::move(pending->body), respond);
      });
}

}  // namespace tav::server
