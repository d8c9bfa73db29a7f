// Rejection texts, the choice between rejections, and the wire form of a reply.
#include "server/reply.h"

#include <boost/beast/http/status.hpp>
#include <chrono>
#include <ctime>

namespace tav::server {
namespace {

constexpr std::string_view kMethodNotAllowed = "HTTP method not allowed";
constexpr std::string_view kMediaTypeNotSupported = "The request's content-type is not supported";
constexpr std::string_view kBodyReadError = "Request body read error: ";
constexpr std::string_view kDeserializeError = "Request body deserialize error: ";

// Not-found yields to everything, the method rejection to everything but not-found.
int rank(const Rejection& r) {
  switch (r.kind) {
    case Rejection::NotFound:
      return 0;
    case Rejection::Method:
      return 1;
    // The other kinds share one rank, and stronger_rejection settles between them by status.
    default:
      return 2;
  }
}

}  // namespace

int rejection_status(const Rejection& r) {
  switch (r.kind) {
    case Rejection::NotFound:
      return 404;
    case Rejection::Method:
      return 405;
    case Rejection::MediaType:
      return 415;
    case Rejection::BodyRead:
    case Rejection::Json:
      return 400;
    case Rejection::Forbidden:
      return 403;
  }
  // Reached only by a kind that no case names.
  return 500;
}

// The statuses here must agree with rejection_status, because stronger_rejection compares by that
// function while the client receives these.
Reply rejection_reply(const Rejection& r) {
  switch (r.kind) {
    case Rejection::NotFound:
      // With an empty content type, serialize_reply leaves the Content-Type header out and sends a
      // length of 0.
      return Reply{404, "", "", std::nullopt, false};
    case Rejection::Method:
      return text_reply(405, std::string(kMethodNotAllowed));
    case Rejection::MediaType:
      return text_reply(415, std::string(kMediaTypeNotSupported));
    case Rejection::BodyRead:
      return text_reply(400, std::string(kBodyReadError) + r.detail);
    case Rejection::Json:
      return text_reply(400, std::string(kDeserializeError) + r.detail);
    case Rejection::Forbidden:
      return text_reply(403, r.detail);
  }
  return Reply{500, "", "", std::nullopt, false};
}

// The result refers to one of the two arguments, so it is valid only as long as that argument
// lives. Json (400) followed by MediaType (415) gives MediaType, and so does the reverse order,
// since 400 is below 415.
const Rejection& stronger_rejection(const Rejection& earlier, const Rejection& later) {
  const int a = rank(earlier);
  const int b = rank(later);
  if (a != b) return b > a ? later : earlier;
  // Equal ranks below 2 mean the same kind twice, so there is no status to compare.
  if (a < 2) return later;
  return rejection_status(later) >= rejection_status(earlier) ? later : earlier;
}

Reply text_reply(int status, std::string body) {
  return Reply{status, std::string(kTextContentType), std::move(body), std::nullopt, false};
}

Reply html_reply(std::string body) {
  return Reply{200, std::string(kHtmlContentType), std::move(body), std::nullopt, false};
}

// Formats the date at most once for each change of second on a thread; other calls reuse the text.
// The view points into the calling thread's buffer, which a later call there may overwrite, so it
// must be copied before then, as serialize_reply does.
std::string_view http_date_now() {
  thread_local std::time_t cached_second = -1;
  thread_local char text[64];
  const std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached_second = now;
  }
  return text;
}

std::string serialize_reply(const Reply& reply, bool head_request) {
  namespace http = boost::beast::http;
  std::string out;
  // The 160 is only room for the status line and headers; a longer reply still fits, at the price
  // of another allocation.
  out.reserve(160 + reply.body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(reply.status);
  out += ' ';
  out += http::obsolete_reason(static_cast<http::status>(reply.status));
  out += "\r\nDate: ";
  out += http_date_now();
  out += "\r\nContent-Length: ";
  out += std::to_string(reply.body.size());
  out += "\r\n";
  if (!reply.content_type.empty()) {
    out += "Content-Type: ";
    out += reply.content_type;
    out += "\r\n";
  }
  if (reply.preflight) {
    out += "Access-Control-Allow-Headers: content-type\r\n";
    out += "Access-Control-Allow-Methods: GET, POST\r\n";
  }
  if (reply.allow_origin) {
    out += "Access-Control-Allow-Origin: ";
    out += *reply.allow_origin;
    out += "\r\n";
  }
  // This empty line ends the headers, so any new header must be added above it.
  out += "\r\n";
  // A HEAD reply keeps the Content-Length of the body it omits: a 12-byte body still announces 12.
  if (!head_request) out += reply.body;
  return out;
}

}  // namespace tav::server
