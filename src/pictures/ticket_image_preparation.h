// Turning a ticket's picture elements into decoded pictures before it is printed.
#pragma once

#include <string>
#include <vector>

#include "pictures/decode_budget.h"
#include "platform/result.h"
#include "printing/ticket_images.h"
#include "printing/ticket_model.h"

namespace tav::pictures {

// One picture per image element, keyed by its `url` or "base64_image_<position>"; the first
// failure ends the walk. Each picture's download, bytes and decode grow `share`, the print's
// share that holds its text already, so that a picture waiting for room is seen to hold that
// too; what a picture took is given back once it is made (its few dots are not counted).
Result<printing::TicketImages> prepare_ticket_images(
    const std::vector<printing::TicketElement>& ticket_data, DecodeBudget::Share& share);
// The same with a share of its own in the program's budget.
Result<printing::TicketImages> prepare_ticket_images(
    const std::vector<printing::TicketElement>& ticket_data);

// Downloaded, decoded and darkened by 400 levels in the decoded pixel format.
Result<printing::Picture> prepare_url_image(const std::string& url,
                                            DecodeBudget& budget = decode_budget());

// Decoded from a data URL or bare base64 and made pure black and white, 8-bit RGBA.
Result<printing::Picture> prepare_base64_image(const std::string& base64_data,
                                               DecodeBudget& budget = decode_budget());

}  // namespace tav::pictures
