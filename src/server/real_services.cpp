// The program's own services behind the routes.
#include <memory>

#include "server/local_api_server_internal.h"
#include "printing/jobs.h"
#include "server/printer_list.h"
#include "server/ticket_image_preparation.h"

namespace tav::server {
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
  s->print_network_job = printing::print_network_job;
  s->print_usb_job = printing::print_usb_job;
  s->open_drawer_network_job = printing::open_drawer_network_job;
  s->open_drawer_usb_job = printing::open_drawer_usb_job;
  s->list_printers = list_printers_now;
  const SyncRoute not_found = [](std::string) -> Outcome { return Rejection{}; };
  (void)db;
  s->full_sync = not_found;
  s->printers_sync = not_found;
  s->pending_sync = not_found;
  s->confirm_sync = not_found;
  return s;
}

}  // namespace tav::server
