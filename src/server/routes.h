// The route table: nine routes in a fixed order, each a chain of tests and a handler.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/handlers.h"
#include "server/reply.h"
#include "server/services.h"

namespace tav::server {

using RespondOutcome = std::function<void(Outcome)>;

// A request's body as the connection read it: its text and, for a route that counts its
// bodies in the picture budget, the share that the text and its decoded copy hold (nothing for
// a small body), which the route owns from here.
struct RequestBody {
  std::string text;
  pictures::DecodeBudget::Share share;
};

struct Route {
  std::vector<std::string_view> segments;
  bool end_required = false;
  std::optional<std::string_view> method;  // none: any method
  bool json_body = false;
  // Printed in the start-up banner; the root, a bare "is it running" check, is not.
  bool listed = true;
  // Runs with the whole body (empty for routes without one) once every test has passed.
  std::function<void(RequestBody body, RespondOutcome respond)> handler;
  // What the route can tell from its head alone: a reply here refuses the request before its
  // body is read (none: read on).
  std::function<std::optional<Reply>()> before_body;
  // A body that may carry pictures counts in their budget, twice (the body and its decoded
  // copy), once it passes what a ticket without pictures takes; it stops being read while the
  // budget has no room, and is answered `no_room_for_body` when none comes in time (null:
  // bodies are not counted).
  pictures::DecodeBudget* body_budget = nullptr;
  std::function<Reply(const std::string& why)> no_room_for_body;
};

// What a request header decides: the one route whose header tests all passed (it may still
// reject on its body), and the rejections of all the others.
struct HeadMatch {
  const Route* route = nullptr;
  std::optional<Rejection> others;  // the strongest of the other routes' rejections
  size_t route_index = 0;
};

class RouteTable {
 public:
  explicit RouteTable(std::shared_ptr<const Services> services);

  const std::vector<Route>& routes() const { return routes_; }
  const Services& services() const { return *services_; }

  // Path tests, end test, method test and content-type test of every route, in order. `path`
  // is the raw request target up to its first "?".
  HeadMatch match_head(std::string_view path, std::string_view method,
                       std::optional<std::string_view> content_type) const;

 private:
  std::shared_ptr<const Services> services_;
  std::vector<Route> routes_;
};

// The final reply: the route's outcome against the other routes' rejections.
Reply settle(const HeadMatch& match, Outcome outcome);

// The route's banner line: "  - POST /print" and its line feed.
std::string route_line(const Route& route);

// The raw path: the target up to its first "?", never decoded.
std::string_view request_path(std::string_view target);

}  // namespace tav::server
