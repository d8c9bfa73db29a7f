// The route order, the matching rules and the JSON body decoding of the body routes.
#include "server/routes.h"

#include <algorithm>

#include "json/record.h"
#include "platform/console.h"
#include "server/access_checks.h"
#include "server/print_route.h"

namespace tav::server {
namespace {

// Consumes the next segment when it equals `literal` byte for byte, with its slash.
bool take_segment(std::string_view& rest, std::string_view literal) {
  // Without a slash, `slash` is npos and the segment is all that is left. "print/x" against
  // "print" leaves "x", while "printer" fails because whole segments are compared. On failure
  // `rest` stays as it was.
  const size_t slash = rest.find('/');
  const std::string_view segment = rest.substr(0, slash);
  if (segment != literal) return false;
  rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
  return true;
}

// Tests of one route up to its body. The path starts after the leading slash.
std::optional<Rejection> head_tests(const Route& route, std::string_view path,
                                    std::string_view method,
                                    std::optional<std::string_view> content_type) {
  // The order of the tests decides which rejection a route reports: path first, then method, then
  // content type. GET on "print" therefore yields Method, and a wrong path yields NotFound
  // whatever the method.
  std::string_view rest = path;
  for (std::string_view literal : route.segments) {
    if (!take_segment(rest, literal)) return Rejection{Rejection::NotFound, {}};
  }
  // take_segment swallows the slash after a segment, so "api/sync/full/" also ends here with an
  // empty rest, while "api/sync/full/x" does not. Routes without end_required accept further
  // segments, such as "version/x".
  if (route.end_required && !rest.empty()) return Rejection{Rejection::NotFound, {}};
  if (route.method && method != *route.method) return Rejection{Rejection::Method, {}};
  // A request without a Content-Type passes this test; just a present, non-JSON one is rejected.
  if (route.json_body && content_type && !is_json_content_type(*content_type)) {
    return Rejection{Rejection::MediaType, {}};
  }
  return std::nullopt;
}

using Handler = std::function<void(RequestBody, RespondOutcome)>;

// Decodes the body into `Request` before calling the handler. A decoding error becomes a Json
// rejection, not a reply, so settle can still weigh it against the other routes' rejections.
// `respond` is copied into the callback, so the handler may answer after this call has returned.
template <class Request>
Handler json_handler(std::function<void(Request, Respond)> handle) {
  return [handle = std::move(handle)](const RequestBody& body, const RespondOutcome& respond) {
    auto request = json::from_text<Request>(body.text);
    if (!request) return respond(Rejection{Rejection::Json, request.error().message()});
    handle(request.take(), [respond](Reply r) { respond(std::move(r)); });
  };
}

Handler reply_handler(std::function<Reply()> handle) {
  return [handle = std::move(handle)](const RequestBody&, const RespondOutcome& respond) {
    respond(handle());
  };
}

// The sync handlers hold the database lock for their whole run, which may wait on a desktop
// command; they run on the pool so the io threads keep serving.
Handler sync_handler(const std::shared_ptr<const Services>& services, SyncRoute Services::*which) {
  // The job and its completion may run on other threads after this call returns, so what they
  // share lives behind shared pointers: `slot` carries the outcome from one to the other, and the
  // captured `services` keeps the handlers alive meanwhile.
  return [services, which](RequestBody body, const RespondOutcome& respond) {
    auto slot = std::make_shared<std::optional<Outcome>>();
    // The job is a const lambda and could not move from a string it captured by value; through the
    // pointer it can hand the text over without a copy.
    auto shared_body = std::make_shared<std::string>(std::move(body.text));
    services->run_blocking(
        [services, which, slot, shared_body]() {
          // run_blocking requires a job that does not throw. After an exception `slot` stays
          // empty, and the completion answers NotFound instead of leaving the request without an
          // outcome.
          try {
            slot->emplace(((*services).*which)(std::move(*shared_body)));
          } catch (...) {
            console::log_caught("a sync route");
          }
        },
        [slot, respond]() {
          respond(*slot ? std::move(**slot) : Outcome(Rejection{Rejection::NotFound, {}}));
        });
  };
}

}  // namespace

std::string_view request_path(std::string_view target) {
  // Without a "?" find() gives npos and the whole target is kept; "/print?x=1" gives "/print".
  return target.substr(0, target.find('?'));
}

RouteTable::RouteTable(std::shared_ptr<const Services> services) : services_(std::move(services)) {
  // The handlers below capture this reference. It points at the object that services_ owns, not
  // into the table, so it stays valid as long as that shared object lives; a handler copied out of
  // the table does not extend that life.
  const Services& s = *services_;
  // The order is the matching order and the banner's order.
  routes_ = {
      {.segments = {},
       .end_required = true,
       .listed = false,
       .handler = reply_handler(handle_root)},
      {.segments = {"print"},
       .method = "POST",
       .json_body = true,
       .handler = [&s](RequestBody body,
                       const RespondOutcome& respond) { print_route(s, std::move(body), respond); },
       .before_body = [&s] { return print_refused_before_body(s); },
       .body_budget = s.picture_budget,
       .no_room_for_body = print_failure_reply},
      {.segments = {"usb-printers"},
       .method = "GET",
       .handler =
           [&s](const RequestBody&, const RespondOutcome& respond) {
             // Wraps the outcome callback, as the handler answers with a plain Reply; `respond` is
             // captured by value so that it outlives this call.
             handle_usb_printers(s, [respond](Reply r) { respond(std::move(r)); });
           }},
      {.segments = {"open-drawer"},
       .method = "POST",
       .json_body = true,
       .handler = json_handler<DrawerRequest>([&s](DrawerRequest r, const Respond& respond) {
         handle_open_drawer(s, std::move(r), respond);
       }),
       .before_body = [&s] { return drawer_refused_before_body(s); }},
      {.segments = {"version"}, .method = "GET", .handler = reply_handler(handle_version)},
      {.segments = {"api", "sync", "full"},
       .end_required = true,
       .method = "POST",
       .json_body = true,
       .handler = sync_handler(services_, &Services::full_sync)},
      {.segments = {"api", "sync", "printers"},
       .end_required = true,
       .method = "POST",
       .json_body = true,
       .handler = sync_handler(services_, &Services::printers_sync)},
      {.segments = {"api", "pending-sync"},
       .end_required = true,
       .method = "GET",
       .handler = sync_handler(services_, &Services::pending_sync)},
      {.segments = {"api", "confirm-sync"},
       .end_required = true,
       .method = "POST",
       .json_body = true,
       .handler = sync_handler(services_, &Services::confirm_sync)},
  };
}

// A route without a method shows four blanks in its place. GET is padded to four characters, which
// gives "  - GET  /version" under "  - POST /print".
std::string route_line(const Route& route) {
  std::string method(route.method.value_or(""));
  // GET takes one blank more than POST, so the paths line up.
  method.resize(std::max<size_t>(method.size(), 4), ' ');
  std::string line = "  - " + method + " ";
  for (std::string_view segment : route.segments) {
    line += '/';
    line += segment;
  }
  return line + "\n";
}

// Tries each route even after one has matched, because settle needs the others' rejections if the
// matched route later rejects the body. The returned route pointer refers into routes_, so the
// table must outlive the match.
HeadMatch RouteTable::match_head(std::string_view path, std::string_view method,
                                 std::optional<std::string_view> content_type) const {
  HeadMatch match;
  const std::string_view after_slash =
      (!path.empty() && path.front() == '/') ? path.substr(1) : path;
  // A target that does not start with a slash, such as "*" or an empty one, is NotFound for each
  // route, the root included.
  const bool rooted = !path.empty() && path.front() == '/';
  for (size_t i = 0; i < routes_.size(); ++i) {
    std::optional<Rejection> rejection =
        rooted ? head_tests(routes_[i], after_slash, method, content_type)
               : Rejection{Rejection::NotFound, {}};
    if (!rejection) {
      // The first route to pass wins; a later one that passes too is skipped and adds no
      // rejection.
      if (match.route == nullptr) {
        match.route = &routes_[i];
        match.route_index = i;
      }
      continue;
    }
    // The rejection kept so far goes in as the earlier one, which keeps the argument order that
    // stronger_rejection expects.
    match.others = match.others ? stronger_rejection(*match.others, *rejection) : *rejection;
  }
  return match;
}

Reply settle(const HeadMatch& match, Outcome outcome) {
  // A reply is final, whatever its status: a 403 built by a handler is not weighed against
  // `others`. Just a rejection competes.
  if (auto* reply = std::get_if<Reply>(&outcome)) return std::move(*reply);
  const Rejection& own = std::get<Rejection>(outcome);
  if (!match.others) return rejection_reply(own);
  return rejection_reply(stronger_rejection(*match.others, own));
}

}  // namespace tav::server
