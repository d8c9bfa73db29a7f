// The checks that run on every request header before routing.
#include "server/request_gate.h"

#include "platform/console.h"
#include "platform/quoted.h"
#include "platform/trusted_origins.h"
#include "server/access_checks.h"

namespace tav::server {
namespace {

// Every refusal goes through here, once, where it is decided: the line names the request and
// the value refused, which the reply to a possibly hostile page does not.
Reply refuse(const RequestHead& head, const std::string& why, Reply reply) {
  console::err("local API: refused " + std::string(head.method) + " " +
               platform::quoted(request_path(head.target)) + ": " + why + "\n");
  return reply;
}

// `reason` goes to both the console line and the reply's body, while `detail`, which quotes the
// value the client sent, goes to the console line alone. Put anything the page should not read in
// `detail`.
Reply forbidden(const RequestHead& head, std::string_view reason, const std::string& detail) {
  return refuse(head, std::string(reason) + detail,
                text_reply(403, std::string(kCorsForbidden) + std::string(reason)));
}

std::string quoted_field(std::string_view name, std::optional<std::string_view> value) {
  return " (" + std::string(name) + " " + (value ? platform::quoted(*value) : "absent") + ")";
}

// Needs head.origin to be set, because the final reply dereferences it untested; gate_request
// calls this just for requests that carry an Origin.
Reply preflight(const RequestHead& head) {
  if (head.origin && is_origin_restricted_path(request_path(head.target)) &&
      !platform::is_trusted_origin(*head.origin)) {
    return forbidden(head, "origin not allowed", quoted_field("Origin", head.origin));
  }
  // A missing Access-Control-Request-Method refuses the preflight, whereas a missing
  // Access-Control-Request-Headers below passes, as there is then no header to judge.
  if (!head.request_method || !is_allowed_request_method(*head.request_method)) {
    return forbidden(head, "request-method not allowed",
                     quoted_field("Access-Control-Request-Method", head.request_method));
  }
  if (head.request_headers && !are_allowed_request_headers(*head.request_headers)) {
    return forbidden(head, "header not allowed",
                     quoted_field("Access-Control-Request-Headers", head.request_headers));
  }
  // The empty content type leaves that header out, and the reply names the caller's own origin
  // rather than a wildcard.
  Reply r{200, "", "", std::string(*head.origin), true};
  return r;
}

}  // namespace

// On return either `immediate` holds the answer or match.route is set and the body may be read.
// The Host test comes first, so a refused Host reaches neither the preflight nor the table.
GateDecision gate_request(const RouteTable& table, const RequestHead& head, uint16_t port) {
  GateDecision d;
  // The count is tested as well because head.host holds a single value and would hide a second
  // Host field.
  if (head.host_count > 1 || (head.host && !is_allowed_host(*head.host, port))) {
    const std::string why = head.host_count > 1
                                ? "more than one Host"
                                : "host not allowed" + quoted_field("Host", head.host);
    d.immediate = refuse(head, why, text_reply(403, std::string(kHostNotAllowed)));
    return d;
  }
  const std::string_view path = request_path(head.target);
  if (head.origin) {
    // An OPTIONS request with an Origin ends here whatever its path; one without an Origin goes on
    // to the table like other requests.
    if (head.method == "OPTIONS") {
      d.immediate = preflight(head);
      return d;
    }
    if (is_origin_restricted_path(path) && !platform::is_trusted_origin(*head.origin)) {
      d.immediate = forbidden(head, "origin not allowed", quoted_field("Origin", head.origin));
      return d;
    }
    // Set after the origin test and before before_body runs, since finish_reply reads it from `d`.
    // It is an owned string because the head holds just views.
    d.cors_origin = std::string(*head.origin);
  }
  d.match = table.match_head(path, head.method, head.content_type);
  if (d.match.route == nullptr) {
    // With no route matched, each route has left a rejection in `others`; the NotFound fallback
    // covers a table without routes.
    d.immediate = rejection_reply(d.match.others.value_or(Rejection{Rejection::NotFound, {}}));
  } else if (d.match.route->before_body) {
    if (std::optional<Reply> early = d.match.route->before_body()) {
      d.immediate = finish_reply(d, std::move(*early));
    }
  }
  return d;
}

Reply finish_reply(const GateDecision& gate, Outcome outcome) {
  // Must be read before the move below. A rejection turned into a reply gets no allow_origin, so
  // that page cannot read it.
  const bool from_route = std::holds_alternative<Reply>(outcome);
  Reply r = settle(gate.match, std::move(outcome));
  if (from_route && gate.cors_origin) r.allow_origin = gate.cors_origin;
  return r;
}

}  // namespace tav::server
