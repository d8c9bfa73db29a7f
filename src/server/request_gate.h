// Everything decided from a request's header before any body byte: the Host check, the CORS
// classification, the preflight answer, the Origin allow-list and the route's header tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/reply.h"
#include "server/routes.h"

namespace tav::server {

inline constexpr std::string_view kHostNotAllowed = "Forbidden: host not allowed";
inline constexpr std::string_view kCorsForbidden = "CORS request forbidden: ";

struct RequestHead {
  std::string_view method;
  std::string_view target;
  int host_count = 0;
  std::optional<std::string_view> host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> content_type;
  std::optional<std::string_view> request_method;   // Access-Control-Request-Method
  std::optional<std::string_view> request_headers;  // Access-Control-Request-Headers
};

struct GateDecision {
  std::optional<Reply> immediate;  // answered without any route
  HeadMatch match;
  std::optional<std::string> cors_origin;  // copied onto a reply that a route produced
};

GateDecision gate_request(const RouteTable& table, const RequestHead& head, uint16_t port);

// The reply of a request that reached a route.
Reply finish_reply(const GateDecision& gate, Outcome outcome);

}  // namespace tav::server
