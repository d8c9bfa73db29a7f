// The synchronous twin of a connection's read-route-write cycle.
#include "server/byte_exchange.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <optional>

#include "server/growing_body.h"
#include "server/header_steps.h"
#include "server/request_head.h"

namespace tav::server {

namespace http = boost::beast::http;

std::string answer_request_bytes(const ServerState& state, std::string_view input) {
  std::string out;
  for (;;) {
    http::request_parser<http::empty_body> head_parser;
    // As on a connection: a Content-Length of any size is read, never refused from the header.
    head_parser.body_limit(boost::none);
    boost::beast::error_code ec;
    size_t used = head_parser.put(boost::asio::buffer(input.data(), input.size()), ec);
    input.remove_prefix(used);
    if (ec) {
      if (auto reply = header_failure_reply(ec)) out += serialize_reply(*reply, false);
      return out;
    }
    if (!head_parser.is_header_done()) return out;

    const auto& header = head_parser.get();
    const RequestHead head = view_head(header);
    const bool head_request = head.method == "HEAD";
    GateDecision gate = gate_request(state.routes, head, state.port);
    std::optional<Reply> reply;
    BodyLeft body_left = head_parser.is_done() ? BodyLeft::None : BodyLeft::Unread;
    bool close = closes_after_reply(header, body_left);
    const AfterHeader step = after_header(gate, header);
    if (step == AfterHeader::Answer) {
      reply = std::move(*gate.immediate);
    } else {
      std::string body;
      if (step != AfterHeader::RunRoute) {
        if (step == AfterHeader::ContinueThenReadBody) out += kContinue;
        http::request_parser<GrowingBody> body_parser(std::move(head_parser));
        body_parser.eager(true);
        // A request whose header says it has no body is done already: the route runs with an
        // empty one, as on a connection, where a done parser is never given more bytes.
        if (!body_parser.is_done()) {
          used = body_parser.put(boost::asio::buffer(input.data(), input.size()), ec);
          input.remove_prefix(used);
        }
        if (!ec && !body_parser.is_done()) body_parser.put_eof(ec);
        body_left = ec ? BodyLeft::Broken : BodyLeft::None;
        close = closes_after_reply(body_parser.get(), body_left);
        if (ec) {
          reply = finish_reply(gate, Rejection{Rejection::BodyRead, ec.message()});
        } else {
          body = std::move(body_parser.get().body());
        }
      }
      if (!reply) {
        gate.match.route->handler({std::move(body), {}}, [&](Outcome outcome) {
          reply = finish_reply(gate, std::move(outcome));
        });
      }
    }
    if (!reply) return out;  // a handler that never answers: the connection just waits
    out += serialize_reply(*reply, head_request);
    if (close) return out;
  }
}

}  // namespace tav::server
