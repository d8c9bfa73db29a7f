// The program's own services behind the routes.
#include <memory>

#include "pictures/ticket_image_preparation.h"
#include "platform/console.h"
#include "printing/jobs.h"
#include "server/local_api_server_internal.h"
#include "server/printer_list.h"
#include "sync/sync_handlers.h"

namespace tav::server {
namespace {

// The handler has printed why it failed; the client is told only what the handler allows.
template <class T>
Outcome sync_outcome(const sync::SyncResult<T>& reply) {
  if (reply.ok()) return json_reply(*reply);
  switch (reply.failure_reply()) {
    case sync::FailureReply::BadRequest:
      return text_reply(400, reply.error().message());
    case sync::FailureReply::ServerError:
      return text_reply(500, reply.error().message());
    case sync::FailureReply::Silent:
      break;
  }
  return Rejection{};
}

// Each sync route keeps its own clone of the handle for the server's lifetime.
template <class Request, class Handler>
SyncRoute json_sync_route(db::DbHandle db, Handler handler) {
  return [db = std::move(db), handler](std::string body) -> Outcome {
    auto request = json::from_text<Request>(body);
    if (!request) return Rejection{Rejection::Json, request.error().message()};
    return sync_outcome(handler(*request, db));
  };
}

}  // namespace

// `done` only hands the outcome to its connection, which carries on on its own executor: it
// runs right after the job, on the same pool thread, which saves a hop through the io threads
// on every print.
RunBlocking run_on_blocking_pool(platform::Runtime& runtime) {
  return [&runtime](std::function<void()> job, std::function<void()> done) {
    runtime.blocking().submit([job = std::move(job), done = std::move(done)]() {
      try {
        job();
        done();
      } catch (...) {
        console::log_caught("a blocking job of the routes");
      }
    });
  };
}

std::shared_ptr<const Services> real_services(platform::Runtime& runtime, const db::DbHandle& db) {
  auto s = std::make_shared<Services>();
  s->run_blocking = run_on_blocking_pool(runtime);
  s->picture_budget = &pictures::decode_budget();
  s->prepare_ticket_images = [](const std::vector<printing::TicketElement>& ticket,
                                pictures::DecodeBudget::Share& share) {
    return pictures::prepare_ticket_images(ticket, share);
  };
  s->print_network_job = printing::print_network_job;
  s->print_usb_job = printing::print_usb_job;
  s->open_drawer_network_job = printing::open_drawer_network_job;
  s->open_drawer_usb_job = printing::open_drawer_usb_job;
  s->list_printers = list_printers_now;
  s->full_sync = json_sync_route<sync::AndroidFullSyncData>(db, sync::handle_full_sync);
  s->printers_sync = json_sync_route<sync::PrintersData>(db, sync::handle_printers_sync);
  s->pending_sync = [db](const std::string&) -> Outcome {
    return sync_outcome(sync::handle_pending_sync(db));
  };
  s->confirm_sync = json_sync_route<sync::ConfirmSyncRequest>(db, sync::handle_confirm_sync);
  return s;
}

}  // namespace tav::server
