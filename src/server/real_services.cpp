// The program's own services behind the routes.
#include <memory>

#include "server/local_api_server_internal.h"
#include "server/ticket_image_preparation.h"

namespace tav::server {
namespace {

Error not_available() { return Error("Printing is not available in this build"); }

}  // namespace

std::shared_ptr<const Services> real_services(platform::Runtime& runtime, db::DbHandle db) {
  auto s = std::make_shared<Services>();
  s->run_blocking = [&runtime](std::function<void()> job, std::function<void()> done) {
    runtime.run_blocking(
        [job = std::move(job)]() {
          job();
          return 0;
        },
        [done = std::move(done)](std::optional<int>) { done(); });
  };
  s->prepare_ticket_images = prepare_ticket_images;
  s->print_network_job = [](const std::string&, uint16_t, std::optional<std::chrono::milliseconds>,
                            std::vector<printing::TicketElement>, printing::TicketImages,
                            size_t) -> Result<void> { return not_available(); };
  s->print_usb_job = [](std::vector<printing::TicketElement>, printing::TicketImages, size_t,
                        uint16_t, uint16_t) -> Result<void> { return not_available(); };
  s->open_drawer_network_job = [](const std::string&, uint16_t,
                                  std::optional<std::chrono::milliseconds>) -> Result<void> {
    return not_available();
  };
  s->open_drawer_usb_job = [](uint16_t, uint16_t) -> Result<void> { return not_available(); };
  s->list_printers = [] { return PrinterListReply{}; };
  const SyncRoute not_found = [](std::string) -> Outcome { return Rejection{}; };
  (void)db;
  s->full_sync = not_found;
  s->printers_sync = not_found;
  s->pending_sync = not_found;
  s->confirm_sync = not_found;
  return s;
}

}  // namespace tav::server
