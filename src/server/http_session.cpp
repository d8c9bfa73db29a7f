// The read-route-write cycle of one connection, with time limits only while no request is under
// way.
#include "server/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>

#include "platform/console.h"
#include "server/header_steps.h"
#include "server/request_head.h"

namespace tav::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {
// What the wait between requests reads at once; the head parser takes it from the buffer.
constexpr std::size_t kFirstRead = 4096;

// A client that closes its connection, between requests or inside one, is no failure of ours;
// nor is one closed for keeping quiet past its time.
bool is_peer_gone(beast::error_code ec) {
  return ec == http::error::end_of_stream || ec == http::error::partial_message ||
         ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe || ec == asio::error::operation_aborted ||
         ec == beast::error::timeout;
}

}  // namespace

HttpSession::HttpSession(asio::ip::tcp::socket socket, std::shared_ptr<const ServerState> state,
                         std::shared_ptr<void> slot, std::shared_ptr<IdleConnections> idle,
                         SessionLimits limits)
    : stream_(std::move(socket)),
      state_(std::move(state)),
      slot_(std::move(slot)),
      idle_(std::move(idle)),
      limits_(limits) {}

HttpSession::~HttpSession() { stop_waiting_for_head(); }

void HttpSession::start() { do_read_header(); }

void HttpSession::do_read_header() {
  body_parser_.reset();
  head_parser_.emplace();
  // The header parser already refuses a Content-Length above its body limit, so the limit is
  // lifted here; the body parser that takes over inherits it.
  head_parser_->body_limit(boost::none);
  head_request_ = false;
  wait_for_head();
  // Between requests the client may stay quiet for the keep-alive time; the head's own time
  // starts with its first byte. A new connection, or bytes already buffered, start a head now.
  if (first_request_ || buffer_.size() > 0) return do_read_head();
  stream_.expires_after(limits_.keep_alive);
  stream_.async_read_some(buffer_.prepare(kFirstRead),
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            self->on_idle_read(ec, n);
                          });
}

void HttpSession::on_idle_read(beast::error_code ec, std::size_t bytes) {
  buffer_.commit(bytes);
  if (ec) {
    stop_waiting_for_head();
    return fail(ec, "wait for request");
  }
  do_read_head();
}

void HttpSession::do_read_head() {
  first_request_ = false;
  stream_.expires_after(limits_.head);
  http::async_read_header(
      stream_, buffer_, *head_parser_,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read_header(ec); });
}

void HttpSession::on_read_header(beast::error_code ec) {
  stop_waiting_for_head();
  // A request is under way: its body, its handler and its reply take as long as they take.
  stream_.expires_never();
  if (ec) return fail(ec, "read header");
  try {
    const auto& header = head_parser_->get();
    const RequestHead head = view_head(header);
    head_request_ = head.method == "HEAD";
    keep_alive_ = header.keep_alive() && header.version() >= 11;
    gate_ = gate_request(state_->routes, head, state_->port);
    switch (after_header(gate_, header)) {
      case AfterHeader::Answer:
        return respond(*gate_.immediate);
      case AfterHeader::RunRoute:
        return run_route({});
      case AfterHeader::ContinueThenReadBody:
        return asio::async_write(stream_, asio::buffer(kContinue),
                                 [self = shared_from_this()](beast::error_code wec, std::size_t) {
                                   if (wec) return self->fail(wec, "write continue");
                                   self->do_read_body();
                                 });
      case AfterHeader::ReadBody:
        return do_read_body();
    }
  } catch (...) {
    console::log_caught("HttpSession::on_read_header");
    close();
  }
}

void HttpSession::do_read_body() {
  body_parser_.emplace(std::move(*head_parser_));
  head_parser_.reset();
  http::async_read(
      stream_, buffer_, *body_parser_,
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read_body(ec); });
}

void HttpSession::on_read_body(beast::error_code ec) {
  if (ec) {
    // The stream is out of step now; the reply is a courtesy and the connection ends.
    close_after_write_ = true;
    return respond(finish_reply(gate_, Rejection{Rejection::BodyRead, ec.message()}));
  }
  run_route(std::move(body_parser_->get().body()));
}

void HttpSession::run_route(std::string body) {
  try {
    auto self = shared_from_this();
    gate_.match.route->handler(std::move(body), [self](Outcome outcome) {
      // Handlers may answer on a thread of the blocking pool. Nothing else touches this
      // connection until the answer is written (no read is pending, the handler's caller has
      // returned), so the reply starts from here: its first write goes out on this thread
      // without waiting for an io thread to wake, and the write's completion carries on on
      // the socket's own executor.
      try {
        self->respond(finish_reply(self->gate_, std::move(outcome)));
      } catch (...) {
        console::log_caught("HttpSession::run_route, answering");
        self->close();
      }
    });
  } catch (...) {
    console::log_caught("HttpSession::run_route");
    respond(Reply{500, "", "", std::nullopt, false});
  }
}

void HttpSession::respond(const Reply& reply) {
  // A body we chose not to read would be taken for the next request.
  if (head_parser_ && !head_parser_->is_done()) close_after_write_ = true;
  if (!keep_alive_) close_after_write_ = true;
  do_write(serialize_reply(reply, head_request_));
}

void HttpSession::do_write(std::string bytes) {
  out_ = std::move(bytes);
  asio::async_write(
      stream_, asio::buffer(out_),
      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write(ec); });
}

void HttpSession::on_write(beast::error_code ec) {
  if (ec) return fail(ec, "write");
  if (close_after_write_) return close();
  do_read_header();
}

void HttpSession::fail(beast::error_code ec, std::string_view what) {
  // A malformed or oversized header still gets an answer; a vanished peer does not.
  const auto reply = header_failure_reply(ec);
  if (reply || !is_peer_gone(ec)) {
    console::err("local API: " + std::string(what) + ": " + ec.message() + "\n");
  }
  if (!reply) return close();
  close_after_write_ = true;
  do_write(serialize_reply(*reply, false));
}

void HttpSession::close() {
  beast::error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.close();
}

void HttpSession::wait_for_head() {
  if (!idle_ || idle_id_ != 0) return;
  // The listener calls from its own strand; the close runs on this connection's.
  idle_id_ = idle_->add([weak = weak_from_this()] {
    if (auto self = weak.lock()) {
      asio::post(self->stream_.get_executor(), [self] { self->close_if_waiting(); });
    }
  });
}

void HttpSession::stop_waiting_for_head() {
  if (idle_ && idle_id_ != 0) idle_->remove(std::exchange(idle_id_, 0));
}

// The head may have arrived since the listener chose this connection.
void HttpSession::close_if_waiting() {
  if (idle_id_ == 0) return;
  idle_id_ = 0;
  close();
}

}  // namespace tav::server
