// The blocking print and drawer jobs that the print and open-drawer routes start.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "printing/ticket_images.h"
#include "printing/ticket_model.h"

namespace tav::printing {

// Each runs on the runtime's pool for blocking work and returns success or an error whose
// outermost message the route shows.
Result<void> print_network_job(const std::string& host, uint16_t port,
                               std::optional<std::chrono::milliseconds> connect_timeout,
                               const std::vector<TicketElement>& elements,
                               const TicketImages& images, size_t max_length);
Result<void> print_usb_job(const std::vector<TicketElement>& elements, const TicketImages& images,
                           size_t max_length, uint16_t vendor_id, uint16_t product_id);
Result<void> open_drawer_network_job(const std::string& host, uint16_t port,
                                     std::optional<std::chrono::milliseconds> connect_timeout);
Result<void> open_drawer_usb_job(uint16_t vendor_id, uint16_t product_id);

}  // namespace tav::printing
