// The ticket renderer: ticket elements into one ESC/POS stream over one printer connection.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/result.h"
#include "printing/command_queue.h"
#include "printing/printer_driver.h"
#include "printing/ticket_images.h"
#include "printing/ticket_model.h"

namespace tav::printing {

// Queues every command of the ticket, from the initialisation to the paper cut. Nothing is
// sent, so a failure here leaves the printer untouched.
Result<CommandQueue> render_ticket(const std::vector<TicketElement>& elements,
                                   const TicketImages& images, size_t max_length);

// Renders the ticket, then writes each command with one write and flushes once.
Result<void> print_ticket(PrinterDriver& connection, const std::vector<TicketElement>& elements,
                          const TicketImages& images, size_t max_length);

// The TicketImages key of the image element at `position`, or empty for one that has neither
// `url` nor `base64_data`.
std::string picture_key(const std::vector<TicketElement>& elements, size_t position);

}  // namespace tav::printing
