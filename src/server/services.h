// What the routes call outside the server: the printing jobs, the picture preparation, the
// printer listing, the sync handlers and the pool for blocking work. Tests pass fakes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pictures/decode_budget.h"
#include "platform/result.h"
#include "printing/job_limits.h"
#include "printing/ticket_images.h"
#include "printing/ticket_model.h"
#include "server/api_records.h"
#include "server/reply.h"

namespace tav::platform {
class Runtime;
}

namespace tav::server {

// Takes the raw body (empty for GET routes) and answers the route's outcome: the decoded
// record's reply, a JSON rejection, or not-found when the handler gave up.
using SyncRoute = std::function<Outcome(std::string body)>;

using RunBlocking = std::function<void(std::function<void()> job, std::function<void()> done)>;

struct Services {
  // Runs `job` off the io threads, then `done`, on any thread: `done` only hands an outcome
  // to its connection or starts the next job. `job` must not throw; what `done` holds lives
  // until it has run, so `job` may use it.
  RunBlocking run_blocking;

  // The budget that print bodies beyond the first megabyte, and their pictures' work, draw
  // on (null: nothing is counted, and only a preparation that needs no budget can serve).
  pictures::DecodeBudget* picture_budget = nullptr;
  // Grows `share`, the print's share of `picture_budget` that holds its pictures' text, by each
  // picture's work, and leaves it as it found it.
  std::function<Result<printing::TicketImages>(const std::vector<printing::TicketElement>&,
                                               pictures::DecodeBudget::Share& share)>
      prepare_ticket_images;

  std::function<Result<void>(const std::string& host, uint16_t port,
                             std::optional<std::chrono::milliseconds> connect_timeout,
                             std::vector<printing::TicketElement> elements,
                             printing::TicketImages images, size_t max_length)>
      print_network_job;
  std::function<Result<void>(std::vector<printing::TicketElement> elements,
                             printing::TicketImages images, size_t max_length, uint16_t vendor_id,
                             uint16_t product_id)>
      print_usb_job;
  std::function<Result<void>(const std::string& host, uint16_t port,
                             std::optional<std::chrono::milliseconds> connect_timeout)>
      open_drawer_network_job;
  std::function<Result<void>(uint16_t vendor_id, uint16_t product_id)> open_drawer_usb_job;

  std::function<PrinterListReply()> list_printers;

  // Shared by the print and drawer jobs of every connection.
  std::shared_ptr<printing::JobLimits> job_limits = std::make_shared<printing::JobLimits>();

  SyncRoute full_sync;
  SyncRoute printers_sync;
  SyncRoute pending_sync;
  SyncRoute confirm_sync;
};

// run_blocking on the runtime's pool for blocking work, `done` right after the job on the same
// thread.
RunBlocking run_on_blocking_pool(platform::Runtime& runtime);

}  // namespace tav::server
