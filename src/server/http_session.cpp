// The read-route-write cycle of one connection, with a time limit wherever it waits for its
// client.
#include "server/http_session.h"

#include <algorithm>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/error.hpp>

#include "platform/console.h"
#include "server/request_head.h"

namespace tav::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

// The most one read takes at once; a head is parsed from what the reads have gathered. A
// body is read in reads of this size; a connection waiting for a head keeps a buffer of only
// what its reads needed so far, as many may wait at once.
constexpr std::size_t kReadSize = 65536;
constexpr std::size_t kKeptBuffer = 4096;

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
                         std::shared_ptr<void> slot, std::shared_ptr<OpenConnections> open,
                         SessionLimits limits)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      state_(std::move(state)),
      slot_(std::move(slot)),
      open_(std::move(open)),
      limits_(limits),
      // A limit is enforced at most this late.
      tick_(std::min({limits.keep_alive, limits.head, limits.progress}) / 2) {}

HttpSession::~HttpSession() {
  if (open_ && watch_) open_->remove(watch_);
}

void HttpSession::start() {
  beast::error_code ignored;
  socket_.non_blocking(true, ignored);
  if (open_) {
    // The listener calls from its own strand; the close runs on this connection's.
    watch_ = open_->add([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        asio::post(self->socket_.get_executor(), [self] { self->close_if_waiting(); });
      }
    });
  }
  do_wait_for_next_request();
}

void HttpSession::do_wait_for_next_request() {
  body_parser_.reset();
  body_share_ = BodyShare();
  // What a large body's reads took is not kept while the connection waits.
  if (buffer_.size() == 0 && buffer_.capacity() > kKeptBuffer) buffer_.shrink_to_fit();
  head_parser_.emplace();
  // The header parser already refuses a Content-Length above its body limit, so the limit is
  // lifted here; the body parser that takes over inherits it.
  head_parser_->body_limit(boost::none);
  head_request_ = false;
  body_left_ = BodyLeft::None;
  // A new connection owes its head at once; between requests the client may stay quiet for the
  // keep-alive time, and the head's own time starts with its first byte.
  if (first_request_) {
    first_request_ = false;
    enter(Phase::ReadingHead, limits_.head);
  } else {
    enter(Phase::WaitingForRequest, limits_.keep_alive);
  }
  // Bytes the client sent behind its last request start the next one, in a handler of its
  // own: a reply written at once calls back here, and a burst of requests would otherwise
  // nest one call in the other.
  if (buffer_.size() > 0) {
    return asio::post(socket_.get_executor(), [self = shared_from_this()] { self->parse_head(); });
  }
  do_read();
}

// The read itself runs here, on whichever io thread the readiness reaches: a read left to the
// reactor would run on the one thread that waits for readiness, which would then read for
// every connection in turn while the other threads wait for its results.
void HttpSession::do_read() {
  socket_.async_wait(
      asio::ip::tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->on_read(ec, 0);
        const std::size_t n = self->socket_.read_some(self->buffer_.prepare(self->read_size()), ec);
        if (ec == asio::error::would_block) return self->do_read();
        self->on_read(ec, n);
      });
}

std::size_t HttpSession::read_size() const {
  const std::size_t grown = beast::read_size(buffer_, kReadSize);
  if (phase_ != Phase::ReadingBody || !body_parser_) return grown;
  // The rest of the body at once, up to a read's most.
  const boost::optional<std::uint64_t> rest = body_parser_->content_length_remaining();
  const std::uint64_t wanted = rest ? std::min<std::uint64_t>(*rest, kReadSize) : kReadSize;
  return std::max(grown, static_cast<std::size_t>(wanted));
}

void HttpSession::on_read(beast::error_code ec, std::size_t bytes) {
  buffer_.commit(bytes);
  if (phase_ == Phase::ReadingBody) {
    if (!ec) {
      enter(Phase::ReadingBody, limits_.progress);  // it moved: its time starts again
      return parse_body();
    }
    if (ec == asio::error::eof) body_parser_->put_eof(ec);
    if (closed_ || ec == asio::error::operation_aborted) return close();
    // The stream is out of step now; the reply is a courtesy and the connection ends.
    body_left_ = BodyLeft::Broken;
    return respond(finish_reply(gate_, Rejection{Rejection::BodyRead, ec.message()}));
  }
  if (ec) return fail(ec, phase_ == Phase::ReadingHead ? "read header" : "wait for request");
  parse_head();
}

void HttpSession::parse_head() {
  beast::error_code ec;
  const std::size_t used = head_parser_->put(buffer_.data(), ec);
  buffer_.consume(used);
  if (ec == http::error::need_more) ec = {};
  if (ec) return fail(ec, "read header");
  if (head_parser_->is_header_done()) return on_head();
  if (phase_ == Phase::WaitingForRequest && buffer_.size() > 0) {
    enter(Phase::ReadingHead, limits_.head);
  }
  do_read();
}

void HttpSession::on_head() {
  // A request is under way: the handler's work takes as long as it takes.
  enter_handling();
  try {
    const auto& header = head_parser_->get();
    const RequestHead head = view_head(header);
    head_request_ = head.method == "HEAD";
    gate_ = gate_request(state_->routes, head, state_->port);
    switch (after_header(gate_, header)) {
      case AfterHeader::Answer:
        return respond(*gate_.immediate);
      case AfterHeader::RunRoute:
        return run_route({});
      case AfterHeader::ContinueThenReadBody:
        // The client's turn from here: it has to take the interim answer and send its body.
        enter(Phase::ReadingBody, limits_.progress);
        return asio::async_write(socket_, asio::buffer(kContinue),
                                 [self = shared_from_this()](beast::error_code wec, std::size_t) {
                                   if (wec) return self->fail(wec, "write continue");
                                   self->do_read_body();
                                 });
      case AfterHeader::ReadBody:
        return do_read_body();
    }
  } catch (...) {
    console::log_caught("HttpSession::on_head");
    close();
  }
}

void HttpSession::do_read_body() {
  body_parser_.emplace(std::move(*head_parser_));
  head_parser_.reset();
  body_share_ = BodyShare(gate_.match.route->body_budget);
  body_parser_->eager(true);
  enter(Phase::ReadingBody, limits_.progress);
  parse_body();
}

void HttpSession::parse_body() {
  while (buffer_.size() > 0 && !body_parser_->is_done()) {
    if (!body_share_.has_room(body_parser_->get().body(), buffer_.size(),
                              body_parser_->content_length())) {
      return wait_for_body_room();
    }
    beast::error_code ec;
    const std::size_t used = body_parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (ec == http::error::need_more) break;
    if (ec) {
      body_left_ = BodyLeft::Broken;
      return respond(finish_reply(gate_, Rejection{Rejection::BodyRead, ec.message()}));
    }
    if (used == 0) break;
  }
  if (!body_parser_->is_done()) return do_read();
  enter_handling();
  run_route(std::move(body_parser_->get().body()));
}

void HttpSession::wait_for_body_room() {
  // The wait is the budget's, not the client's: no client limit runs, and the listener does
  // not close the connection to make room.
  enter_handling();
  body_share_.wait_for_room(
      state_->routes.services().run_blocking, [self = shared_from_this()](Result<void> room) {
        asio::dispatch(self->socket_.get_executor(),
                       [self, room = std::move(room)] { self->on_body_room(room); });
      });
}

void HttpSession::on_body_room(const Result<void>& room) {
  if (closed_) return;
  if (room.ok()) {
    enter(Phase::ReadingBody, limits_.progress);
    return parse_body();
  }
  // The rest of the body stays unread: the reply ends the connection.
  body_left_ = BodyLeft::Unread;
  body_share_ = BodyShare();
  respond(finish_reply(gate_, gate_.match.route->no_room_for_body(room.error().message())));
}

void HttpSession::run_route(std::string body) {
  try {
    auto self = shared_from_this();
    RequestBody request_body{std::move(body), body_share_.take()};
    gate_.match.route->handler(std::move(request_body), [self](Outcome outcome) {
      // Handlers may answer on a thread of the blocking pool; the connection's state is only
      // touched on its own strand, where the timer and the listener's close run too.
      asio::dispatch(self->socket_.get_executor(), [self, outcome = std::move(outcome)]() mutable {
        try {
          self->respond(finish_reply(self->gate_, std::move(outcome)));
        } catch (...) {
          console::log_caught("HttpSession::run_route, answering");
          self->close();
        }
      });
    });
  } catch (...) {
    console::log_caught("HttpSession::run_route");
    respond(Reply{500, "", "", std::nullopt, false});
  }
}

void HttpSession::respond(const Reply& reply) {
  if (closed_) return;
  // A body we chose not to read would be taken for the next request.
  if (body_left_ == BodyLeft::None && head_parser_ && !head_parser_->is_done()) {
    body_left_ = BodyLeft::Unread;
  }
  close_after_write_ = body_parser_ ? closes_after_reply(body_parser_->get(), body_left_)
                                    : closes_after_reply(head_parser_->get(), body_left_);
  do_write(serialize_reply(reply, head_request_));
}

void HttpSession::do_write(std::string bytes) {
  out_ = std::move(bytes);
  written_ = 0;
  enter(Phase::Writing, limits_.progress);
  do_write_some();
}

// Written here at once while the socket takes it, as the reads are: a write left to the
// reactor hands its completion to another io thread, a wake-up for every reply.
void HttpSession::do_write_some() {
  beast::error_code ec;
  const std::size_t n =
      socket_.write_some(asio::buffer(out_.data() + written_, out_.size() - written_), ec);
  if (ec != asio::error::would_block) return on_write(ec, n);
  socket_.async_wait(asio::ip::tcp::socket::wait_write,
                     [self = shared_from_this()](beast::error_code wec) {
                       if (wec) return self->on_write(wec, 0);
                       self->do_write_some();
                     });
}

void HttpSession::on_write(beast::error_code ec, std::size_t bytes) {
  if (ec) return fail(ec, "write");
  written_ += bytes;
  if (written_ < out_.size()) {
    enter(Phase::Writing, limits_.progress);  // the client took some: its time starts again
    return do_write_some();
  }
  if (close_after_write_) return close();
  do_wait_for_next_request();
}

void HttpSession::fail(beast::error_code ec, std::string_view what) {
  if (closed_) return;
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
  if (closed_) return;
  closed_ = true;
  if (watch_) watch_->busy();
  beast::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  timer_.cancel();
}

void HttpSession::enter(Phase phase, std::chrono::milliseconds limit) {
  phase_ = phase;
  const Clock::time_point now = Clock::now();
  deadline_ = now + limit;
  if (watch_) watch_->waiting_since(now);
  if (!timer_armed_ && !closed_) arm_timer();
}

void HttpSession::enter_handling() {
  phase_ = Phase::Handling;
  deadline_ = Clock::time_point::max();
  if (watch_) watch_->busy();
}

void HttpSession::arm_timer() {
  timer_armed_ = true;
  const Clock::time_point now = Clock::now();
  timer_.expires_at(deadline_ - now < tick_ ? deadline_ : now + tick_);
  timer_.async_wait([self = shared_from_this()](beast::error_code ec) { self->on_timer(ec); });
}

void HttpSession::on_timer(beast::error_code ec) {
  timer_armed_ = false;
  if (ec || closed_) return;
  // A handler's work has no limit; the timer starts again when the client's turn comes.
  if (phase_ == Phase::Handling) return;
  if (Clock::now() >= deadline_) return close();
  arm_timer();
}

// The listener chose this connection as the one that had waited longest for its client; by the
// time the close runs here the client may have finished its head or body, and a request whose
// handling has started is not given up.
void HttpSession::close_if_waiting() {
  if (phase_ == Phase::Handling) return;
  close();
}

}  // namespace tav::server
