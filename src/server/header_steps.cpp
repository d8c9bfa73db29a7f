// The steps after a request header that a connection and the byte exchange share.
#include "server/header_steps.h"

#include <boost/beast/http/error.hpp>

#include "server/request_head.h"

namespace tav::server {

namespace http = boost::beast::http;

std::optional<Reply> header_failure_reply(boost::beast::error_code ec) {
  if (ec == http::error::header_limit) return text_reply(431, "Request header too large");
  const boost::beast::error_code parse_error = http::error::bad_target;
  // These three are the stream ending, not a malformed header.
  if (ec.category() != parse_error.category() || ec == http::error::end_of_stream ||
      ec == http::error::partial_message || ec == http::error::need_more) {
    return std::nullopt;
  }
  return text_reply(400, "Bad request");
}

AfterHeader after_header(const GateDecision& gate, const http::request_header<>& header) {
  if (gate.immediate) return AfterHeader::Answer;
  if (!gate.match.route->json_body) return AfterHeader::RunRoute;
  return expects_continue(header) ? AfterHeader::ContinueThenReadBody : AfterHeader::ReadBody;
}

}  // namespace tav::server
