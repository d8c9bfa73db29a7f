// What follows a request header, decided once for a connection and for the byte exchange, so
// the fuzz target runs the rules that serve.
#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <optional>
#include <string_view>

#include "server/reply.h"
#include "server/request_gate.h"

namespace tav::server {

inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// The answer to a header the parser gave up on, before the connection closes: 431 for a
// header over the parser's limit, 400 for any other malformed header. None when the peer went
// away or stopped inside a header, or the failure was not the parser's: nobody reads a reply.
std::optional<Reply> header_failure_reply(boost::beast::error_code ec);

enum class AfterHeader {
  Answer,                // the gate answered: gate.immediate
  RunRoute,              // a route without a body runs at once
  ReadBody,              // the route's body is read first
  ContinueThenReadBody,  // the client waits for "100 Continue" before it sends the body
};

AfterHeader after_header(const GateDecision& gate,
                         const boost::beast::http::request_header<>& header);

// Where the request's body stands when its reply goes out.
enum class BodyLeft {
  None,    // read whole, or the request had none
  Unread,  // announced but not read: it would be taken for the next request
  Broken,  // its reading failed: the stream is out of step
};

// Whether the connection ends once the reply is written: the client asked for it (HTTP/1.0,
// "Connection: close"), or what is left of the body puts the stream out of step.
template <class Body>
bool closes_after_reply(const boost::beast::http::request<Body>& request, BodyLeft body) {
  return body != BodyLeft::None || !request.keep_alive() || request.version() < 11;
}

}  // namespace tav::server
