// What the print and drawer routes share: the connection fields' errors, the names that tell
// printers apart, and a job on the blocking pool that holds its printer's place.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/result.h"
#include "printing/job_limits.h"
#include "server/api_records.h"
#include "server/services.h"

namespace tav::server {

inline constexpr const char* kDefaultPrinterHost = "192.168.1.220";
inline constexpr uint16_t kPrinterPort = 9100;
inline constexpr const char* kInvalidConnectionType = "Invalid connection type";
inline constexpr const char* kMissingVendorId = "Missing vendor_id for USB connection";
inline constexpr const char* kMissingProductId = "Missing product_id for USB connection";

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
inline std::string network_printer(const std::string& host) {
  return host + ":" + std::to_string(kPrinterPort);
}
inline std::string usb_printer(uint16_t vendor, uint16_t product) {
  return "usb " + std::to_string(vendor) + ":" + std::to_string(product);
}

// `job` with what it holds (a printer's place, or a print with its place, ticket and pictures):
// the job takes it over when it starts and gives it up as it returns or throws, before the
// reply, not when the pool lets go of the job's captures.
inline std::function<Result<void>()> holding(std::shared_ptr<void> held,
                                             std::function<Result<void>()> job) {
  return [held = std::move(held), job = std::move(job)]() mutable {
    const std::shared_ptr<void> mine = std::move(held);
    return job();
  };
}

}  // namespace tav::server
