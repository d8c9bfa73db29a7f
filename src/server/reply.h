// Replies and rejections of the local API, and their bytes on the wire.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/record.h"

namespace tav::server {

inline constexpr std::string_view kTextContentType = "text/plain; charset=utf-8";
inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kHtmlContentType = "text/html; charset=utf-8";

struct Reply {
  int status = 200;
  std::string content_type;  // empty: no Content-Type header
  std::string body;
  // Set for a CORS request whose route produced the reply.
  std::optional<std::string> allow_origin;
  // A preflight answer carries the allowed headers and methods as well.
  bool preflight = false;
};

// Why a route did not take a request. Only the winning rejection becomes a reply.
struct Rejection {
  enum Kind { NotFound, Method, MediaType, BodyRead, Json, Forbidden };
  Kind kind = NotFound;
  std::string detail;  // the reading error for BodyRead and Json, the reason for Forbidden
};

// A route's result: a reply, or a rejection that yields to the other routes' rejections.
using Outcome = std::variant<Reply, Rejection>;

int rejection_status(const Rejection& r);
Reply rejection_reply(const Rejection& r);

// The rejection that wins when `later` comes from a route tried after `earlier`'s.
const Rejection& stronger_rejection(const Rejection& earlier, const Rejection& later);

Reply text_reply(int status, std::string body);
Reply html_reply(std::string body);

template <class T>
Reply json_reply(const T& record, int status = 200) {
  return Reply{status, std::string(kJsonContentType), json::to_text(record), std::nullopt, false};
}

// The reply's bytes: status line, Date, Content-Length, Content-Type when set, the CORS
// headers when set, and the body unless the request was a HEAD.
std::string serialize_reply(const Reply& reply, bool head_request);

// The current time as an HTTP date, recomputed at most once a second per thread.
std::string_view http_date_now();

}  // namespace tav::server
