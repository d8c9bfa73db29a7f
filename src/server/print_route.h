// The print route from its body to its reply: the printer's place, the ticket, its pictures and
// its job, with the request's share of the picture budget.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/handlers.h"
#include "server/routes.h"
#include "server/services.h"

namespace tav::server {

inline constexpr uint64_t kDefaultLineWidth = 50;

// The route's handler: the body as the connection read it, with its share.
void print_route(const Services& services, RequestBody body, const RespondOutcome& respond);

// The refusal of a print when no job of any printer could start now, decided from the head
// alone, so a burst of refused tickets costs no memory for their bodies.
std::optional<Reply> print_refused_before_body(const Services& services);

// The reply of a print that failed with `message`.
Reply print_failure_reply(const std::string& message);

}  // namespace tav::server
