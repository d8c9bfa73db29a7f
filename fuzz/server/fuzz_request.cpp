// Request bytes in, reply bytes out: the header parser, the gate, the routes and the body
// readers, with jobs that succeed at once and no network.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "pictures/ticket_image_preparation.h"
#include "platform/console.h"
#include "server/byte_exchange.h"
#include "sync/sync_records.h"

namespace {

using namespace tav;
using namespace tav::server;

// Stands in for a sync route with only its body reader: a malformed body becomes a Json rejection
// with the reader's message, and one that decodes gets a default Rejection. Nothing is stored.
template <class Record>
SyncRoute decode_only() {
  return [](std::string body) -> Outcome {
    auto r = json::from_text<Record>(body);
    if (!r) return Rejection{Rejection::Json, r.error().message()};
    return Rejection{};
  };
}

// The refusals' log lines would cost more than the requests that cause them.
class Silence : public console::Sink {
 public:
  void write(int, std::string_view) override {}
};

std::shared_ptr<ServerState> make_state() {
  // Static because the console keeps using it after this function returns.
  static Silence silence;
  console::set_sink(&silence);
  auto s = std::make_shared<Services>();
  // Runs the job and then its completion on the calling thread, so no work is left over when an
  // input ends.
  s->run_blocking = [](std::function<void()> job, std::function<void()> done) {
    job();
    done();
  };
  // Inline pictures are decoded for real; addresses are never fetched.
  s->prepare_ticket_images = [](const std::vector<printing::TicketElement>& elements,
                                pictures::DecodeBudget::Share&) -> Result<printing::TicketImages> {
    printing::TicketImages images;
    // The key uses the position among all elements, not among images: one text followed by one
    // picture gives base64_image_1.
    for (size_t n = 0; n < elements.size(); ++n) {
      const auto* image = std::get_if<printing::Image>(&elements[n].value);
      if (image == nullptr) continue;
      // Checked first, so an image with both an address and inline data fails as an unreachable
      // address would.
      if (image->url) return Error("Failed to send request");
      if (!image->base64_data) return Error("Image element must have either url or base64_data");
      images["base64_image_" + std::to_string(n)] =
          TRY(pictures::prepare_base64_image(*image->base64_data));
    }
    return images;
  };
  // The arguments are ignored; reaching a print or drawer job is enough to succeed.
  s->print_network_job = [](const std::string&, uint16_t, std::optional<std::chrono::milliseconds>,
                            std::vector<printing::TicketElement>, printing::TicketImages,
                            size_t) { return success(); };
  s->print_usb_job = [](std::vector<printing::TicketElement>, printing::TicketImages, size_t,
                        uint16_t, uint16_t) { return success(); };
  s->open_drawer_network_job = [](const std::string&, uint16_t,
                                  std::optional<std::chrono::milliseconds>) { return success(); };
  s->open_drawer_usb_job = [](uint16_t, uint16_t) { return success(); };
  s->list_printers = [] { return PrinterListReply{}; };
  s->full_sync = decode_only<sync::AndroidFullSyncData>();
  s->printers_sync = decode_only<sync::PrintersData>();
  s->pending_sync = [](std::string) -> Outcome { return Rejection{}; };
  s->confirm_sync = decode_only<sync::ConfirmSyncRequest>();
  return std::make_shared<ServerState>(std::move(s), 5173);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for the later ones, which saves the setup but lets changes
  // to the state carry over between inputs.
  static const auto state = make_state();
  (void)answer_request_bytes(*state, std::string_view(reinterpret_cast<const char*>(data), size));
  // Tells libFuzzer the input may join the corpus; failures show up as crashes, not as a return
  // value.
  return 0;
}
