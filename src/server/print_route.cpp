// The print route: the printer's place from the body's printer fields, the ticket, its pictures
// on the blocking pool, then one print job there.
#include "server/print_route.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "json/record.h"
#include "platform/console.h"
#include "server/printer_jobs.h"

namespace tav::server {
namespace {

constexpr const char* kPrinted = "Printed successfully";
constexpr const char* kPrintFailed = "Failed to print: ";
constexpr const char* kPrintTaskFailed = "Failed to execute printing task";

void print_failure(const Respond& respond, const std::string& message) {
  respond(print_failure_reply(message));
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

// One print from its ticket to its job's end, with one holder at a time: the ticket's elements,
// the printer's place and the request's share of the picture budget (its pictures' text, grown
// by each picture's work while it is made) are held here, and given up together when the job
// ends, or as soon as the print fails before it.
struct Print {
  PrintRequest request;
  std::optional<printing::JobLimits::Slot> slot;  // none: the request names no printer
  pictures::DecodeBudget::Share share;
  printing::TicketImages images;
};
using PrintPtr = std::shared_ptr<Print>;

// The printer job with the ticket and its pictures, holding the print; an error when the
// connection fields name no printer.
Result<std::function<Result<void>()>> printer_job(const Services& services, PrintPtr& print) {
  Print* const p = print.get();
  const auto kind = connection_kind(p->request.connection_type);
  const size_t width = p->request.max_length.value_or(kDefaultLineWidth);
  if (kind == ConnectionKind::Network) {
    return holding(std::move(print), [&services, p, width] {
      return services.print_network_job(
          p->request.ip_address.value_or(kDefaultPrinterHost), kPrinterPort, std::nullopt,
          std::move(p->request.ticket_data), std::move(p->images), width);
    });
  }
  if (kind != ConnectionKind::Usb) return Error(kInvalidConnectionType);
  if (!p->request.vendor_id) return Error(kMissingVendorId);
  if (!p->request.product_id) return Error(kMissingProductId);
  return holding(std::move(print), [&services, p, width] {
    return services.print_usb_job(std::move(p->request.ticket_data), std::move(p->images), width,
                                  *p->request.vendor_id, *p->request.product_id);
  });
}

void run_print_job(const Services& services, PrintPtr print, const Respond& respond) {
  auto job = printer_job(services, print);
  if (!job) {
    print.reset();
    return print_failure(respond, job.error().message());
  }
  off_thread<Result<void>>(services, job.take(), [respond](std::optional<Result<void>> result) {
    if (!result) return print_failure(respond, kPrintTaskFailed);
    if (!result->ok()) return print_failure(respond, result->error().message());
    respond(json_reply(StatusReply{kPrinted}));
  });
}

// Prepares the pictures and runs one print job on the blocking pool; every outcome is a
// StatusReply, 200 when printed and 500 otherwise.
void handle_print(const Services& services, PrintPtr print, const Respond& respond) {
  const std::vector<printing::TicketElement>& ticket = print->request.ticket_data;
  const bool has_pictures = std::any_of(ticket.begin(), ticket.end(), [](const auto& e) {
    return std::holds_alternative<printing::Image>(e.value);
  });
  // Without pictures there is nothing to fetch or decode: the job starts at once.
  if (!has_pictures) return run_print_job(services, std::move(print), respond);
  // Downloads block, so the pictures are prepared on the pool too. The step after holds the
  // print meanwhile (a job's next step outlives it).
  Print* const preparing = print.get();
  off_thread<Result<printing::TicketImages>>(
      services,
      [&services, preparing] {
        return services.prepare_ticket_images(preparing->request.ticket_data, preparing->share);
      },
      [&services, print, respond](std::optional<Result<printing::TicketImages>> images) mutable {
        if (images && images->ok()) {
          print->images = images->take();
          return run_print_job(services, std::move(print), respond);
        }
        print.reset();
        print_failure(respond, images ? images->error().message() : kPrintTaskFailed);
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

// The print a body holds, or what answers it at once: its printer has no place (taken from the
// body's printer fields before the ticket is decoded), or the body is no print request.
using ReadPrint = std::variant<PrintPtr, Outcome>;

ReadPrint read_print(const Services& s, RequestBody body) {
  PrintPlace place = take_print_place(s, body.text);
  if (place.refusal) return std::move(*place.refusal);
  auto request = json::from_text<PrintRequest>(body.text);
  if (!request) return Rejection{Rejection::Json, request.error().message()};
  std::string().swap(body.text);
  auto print = std::make_shared<Print>(
      Print{request.take(), std::move(place.slot), std::move(body.share), {}});
  // The body's share covered the body and its decoded copy; the copy's pictures' text is what
  // stays. A small body was counted nowhere: its pictures' work still is.
  if (print->share.bytes() == 0 && s.picture_budget != nullptr) {
    print->share = s.picture_budget->share();
  }
  print->share.give_back_to(picture_text_bytes(print->request));
  return print;
}

}  // namespace

Reply print_failure_reply(const std::string& message) {
  return json_reply(StatusReply{kPrintFailed + message}, 500);
}

std::optional<Reply> print_refused_before_body(const Services& services) {
  if (!services.job_limits->all_taken()) return std::nullopt;
  return print_failure_reply(std::string(printing::kPrintersBusy));
}

void print_route(const Services& s, RequestBody body, const RespondOutcome& respond) {
  auto go_on = [&s, respond](ReadPrint read) {
    if (auto* answer = std::get_if<Outcome>(&read)) return respond(std::move(*answer));
    handle_print(s, std::get<PrintPtr>(std::move(read)),
                 [respond](Reply r) { respond(std::move(r)); });
  };
  if (body.share.bytes() == 0) return go_on(read_print(s, std::move(body)));
  // A body that the picture budget counts is large: it is decoded on the pool, off the io
  // threads. Its share covers the copy of its texts that decoding makes beside it already.
  auto pending = std::make_shared<RequestBody>(std::move(body));
  auto read = std::make_shared<std::optional<ReadPrint>>();
  s.run_blocking(
      [&s, pending, read] {
        try {
          read->emplace(read_print(s, std::move(*pending)));
        } catch (...) {
          console::log_caught("reading a print body");
          read->emplace(print_failure_reply(kPrintTaskFailed));
        }
      },
      [read, go_on] { go_on(std::move(**read)); });
}

}  // namespace tav::server
