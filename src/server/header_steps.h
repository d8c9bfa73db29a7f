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

}  // namespace tav::server
