// Recording fakes of the services behind the routes.
#include "fake_services.h"

#include <stdexcept>

#include "json/record.h"
#include "pictures/ticket_image_preparation.h"

namespace tav::test {

// The swap happens under the lock, so a call recorded at the same moment lands either in this
// batch or in the next, never in both. The list is left empty, which restarts the count that
// wait_for_calls looks at.
std::vector<std::string> FakeJobs::take_calls() {
  std::lock_guard<std::mutex> lock(mutex);
  return std::exchange(calls, {});
}

// The predicate is tested before any sleep, so calls recorded earlier count and no notification is
// missed. A false result means the limit passed with fewer than `n` calls in the list.
bool FakeJobs::wait_for_calls(size_t n, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex);
  return recorded.wait_for(lock, limit, [&] { return calls.size() >= n; });
}

std::shared_ptr<server::Services> fake_services(platform::Runtime& runtime,
                                                std::shared_ptr<FakeJobs> jobs) {
  auto s = std::make_shared<server::Services>();
  s->run_blocking = server::run_on_blocking_pool(runtime);
  s->picture_budget = &pictures::decode_budget();
  s->prepare_ticket_images = [](const std::vector<printing::TicketElement>& ticket,
                                pictures::DecodeBudget::Share& share) {
    return pictures::prepare_ticket_images(ticket, share);
  };
  // Shared by the four print and drawer jobs, which hold `jobs` by shared pointer and so may
  // outlive the test's own reference.
  auto record = [jobs](const std::string& line) {
    std::shared_future<void> hold;
    {
      std::lock_guard<std::mutex> lock(jobs->mutex);
      jobs->calls.push_back(line);
      jobs->recorded.notify_all();
      // The line is already stored and announced here, so a test can wait for a job that then
      // fails. The throw releases the lock and skips the hold.
      if (jobs->throw_in_job) throw std::runtime_error("job fault");
      hold = jobs->hold;
    }
    // Waiting on the copy outside the lock lets other jobs record and the test take calls
    // meanwhile. A default shared_future is not valid and must not be waited on.
    if (hold.valid()) hold.wait();
  };
  s->print_network_job = [jobs, record](const std::string& host, uint16_t port,
                                        std::optional<std::chrono::milliseconds> timeout,
                                        std::vector<printing::TicketElement> elements,
                                        printing::TicketImages images, size_t width) {
    std::string keys;
    for (const auto& [k, v] : images) keys += " " + k;
    record("print_network " + host + ":" + std::to_string(port) +
           (timeout ? " timeout" : " no-timeout") + " width=" + std::to_string(width) +
           " elements=" + std::to_string(elements.size()) +
           " images=" + std::to_string(images.size()) + keys);
    // Read only after the hold ends, so a result set while the job is held is the one it returns.
    std::lock_guard<std::mutex> lock(jobs->mutex);
    return jobs->print_result;
  };
  s->print_usb_job = [jobs, record](std::vector<printing::TicketElement> elements,
                                    printing::TicketImages images, size_t width, uint16_t vendor,
                                    uint16_t product) {
    // The ids are written in decimal: vendor 0x0416 appears as 1046.
    record("print_usb " + std::to_string(vendor) + ":" + std::to_string(product) +
           " width=" + std::to_string(width) + " elements=" + std::to_string(elements.size()) +
           " images=" + std::to_string(images.size()));
    std::lock_guard<std::mutex> lock(jobs->mutex);
    return jobs->print_result;
  };
  s->open_drawer_network_job = [jobs, record](const std::string& host, uint16_t port,
                                              std::optional<std::chrono::milliseconds> timeout) {
    record("drawer_network " + host + ":" + std::to_string(port) +
           (timeout ? " timeout" : " no-timeout"));
    std::lock_guard<std::mutex> lock(jobs->mutex);
    return jobs->drawer_result;
  };
  s->open_drawer_usb_job = [jobs, record](uint16_t vendor, uint16_t product) {
    record("drawer_usb " + std::to_string(vendor) + ":" + std::to_string(product));
    std::lock_guard<std::mutex> lock(jobs->mutex);
    return jobs->drawer_result;
  };
  s->list_printers = [] {
    server::PrinterListReply r;
    r.printers.push_back({0, 1, "33333", "4445", "Driver", "Counter", "Windows"});
    return r;
  };
  // Sync calls don't go through `record`, so `throw_in_job` and `hold` have no effect on them.
  auto sync = [jobs](std::string name) {
    return [jobs, name](std::string body) -> server::Outcome {
      {
        std::lock_guard<std::mutex> lock(jobs->mutex);
        jobs->calls.push_back(name + " " + body);
        jobs->recorded.notify_all();
      }
      if (body == "fail") return server::Rejection{};
      json::Value v = json::Value::object();
      // The body is echoed as one string, without being parsed.
      v["echo"] = body;
      return server::Reply{200, "application/json", json::write(v), std::nullopt, false};
    };
  };
  s->full_sync = sync("full_sync");
  s->printers_sync = sync("printers_sync");
  s->pending_sync = sync("pending_sync");
  s->confirm_sync = sync("confirm_sync");
  return s;
}

}  // namespace tav::test
