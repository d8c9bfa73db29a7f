// One accepted connection: its requests are read, routed and answered one after another.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "server/body_share.h"
#include "server/growing_body.h"
#include "server/header_steps.h"
#include "server/open_connections.h"
#include "server/request_gate.h"
#include "server/server_state.h"

namespace tav::server {

// How long a connection may hold a descriptor while it waits for its client. Between requests
// a client may keep its connection for `keep_alive`, as common servers allow; once a request
// starts (or on a new connection) its whole head must arrive within `head`, so a client that
// trickles a head byte by byte cannot hold a connection for long; a body, or a reply the client
// does not take, may go `progress` without a byte moving. Only a handler's own work (a print
// waiting for its printer) has no limit here: the job bounds keep those few.
struct SessionLimits {
  std::chrono::milliseconds keep_alive = std::chrono::seconds(60);
  std::chrono::milliseconds head = std::chrono::seconds(10);
  std::chrono::milliseconds progress = std::chrono::seconds(10);
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // `slot` is held for the connection's lifetime (the listener counts open connections by it).
  // The connection is listed in `open` for its lifetime, from which the listener may close it
  // to make room while it waits for its client.
  HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<const ServerState> state,
              std::shared_ptr<void> slot = nullptr, std::shared_ptr<OpenConnections> open = nullptr,
              SessionLimits limits = {});
  ~HttpSession();
  void start();

 private:
  using Clock = std::chrono::steady_clock;

  // Whose turn it is, and so which time limit holds.
  enum class Phase {
    WaitingForRequest,  // keep-alive, between requests
    ReadingHead,        // head limit from a new connection's start or a request's first byte
    ReadingBody,        // progress limit, renewed by every byte
    Handling,           // the handler's work, or room in the picture budget: no limit here
    Writing,            // progress limit, renewed by every byte the client takes
  };

  void do_wait_for_next_request();
  void do_read();
  std::size_t read_size() const;
  void on_read(boost::beast::error_code ec, std::size_t bytes);
  void parse_head();
  void on_head();
  void do_read_body();
  void parse_body();
  // A body that its route counts in the picture budget takes its share before its string
  // grows; when the budget has no room at once, the connection stops reading and waits.
  void wait_for_body_room();
  void on_body_room(const Result<void>& room);
  void run_route(std::string body);
  void respond(const Reply& reply);
  void do_write(std::string bytes);
  void do_write_some();
  void on_write(boost::beast::error_code ec, std::size_t bytes);
  // Decides, for the step `what` that failed, what to log and whether to answer or close.
  void fail(boost::beast::error_code ec, std::string_view what);
  void close();

  // The one timer of the connection wakes at most every tick and closes it once the phase's
  // time has run out; a phase only moves the time, so a request arms no timer of its own.
  void enter(Phase phase, std::chrono::milliseconds limit);
  void enter_handling();
  void arm_timer();
  void on_timer(boost::beast::error_code ec);
  void close_if_waiting();

  boost::asio::ip::tcp::socket socket_;
  boost::asio::steady_timer timer_;
  std::shared_ptr<const ServerState> state_;
  std::shared_ptr<void> slot_;
  std::shared_ptr<OpenConnections> open_;
  std::shared_ptr<ConnectionWatch> watch_;
  SessionLimits limits_;
  Clock::duration tick_;
  Phase phase_ = Phase::WaitingForRequest;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool timer_armed_ = false;
  bool closed_ = false;
  bool first_request_ = true;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> head_parser_;
  std::optional<boost::beast::http::request_parser<GrowingBody>> body_parser_;
  BodyShare body_share_;
  GateDecision gate_;
  bool head_request_ = false;
  BodyLeft body_left_ = BodyLeft::None;
  bool close_after_write_ = false;
  std::string out_;
  std::size_t written_ = 0;
};

}  // namespace tav::server
