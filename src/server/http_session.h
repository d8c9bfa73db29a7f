// One accepted connection: its requests are read, routed and answered one after another.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/growing_body.h"
#include "server/idle_connections.h"
#include "server/request_gate.h"
#include "server/server_state.h"

namespace tav::server {

// How long a connection may hold a descriptor without a request under way. A client between
// requests may keep its connection for `keep_alive`, as common servers allow; once a request
// starts (or on a new connection) its whole head must arrive within `head`, so a client that
// trickles a head byte by byte cannot hold a connection for long.
struct SessionLimits {
  std::chrono::milliseconds keep_alive = std::chrono::seconds(60);
  std::chrono::milliseconds head = std::chrono::seconds(10);
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // `slot` is held for the connection's lifetime (the listener counts open connections by it).
  // While it waits for a request head the connection is listed in `idle`, from which the
  // listener may close it to make room.
  HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<const ServerState> state,
              std::shared_ptr<void> slot = nullptr, std::shared_ptr<IdleConnections> idle = nullptr,
              SessionLimits limits = {});
  ~HttpSession();
  void start();

 private:
  void do_read_header();
  void on_idle_read(boost::beast::error_code ec, std::size_t bytes);
  void do_read_head();
  void on_read_header(boost::beast::error_code ec);
  void do_read_body();
  void on_read_body(boost::beast::error_code ec);
  void run_route(std::string body);
  void respond(const Reply& reply);
  void do_write(std::string bytes);
  void on_write(boost::beast::error_code ec);
  // Decides, for the step `what` that failed, what to log and whether to answer or close.
  void fail(boost::beast::error_code ec, std::string_view what);
  void close();
  void wait_for_head();
  void stop_waiting_for_head();
  void close_if_waiting();

  boost::beast::tcp_stream stream_;
  std::shared_ptr<const ServerState> state_;
  std::shared_ptr<void> slot_;
  std::shared_ptr<IdleConnections> idle_;
  SessionLimits limits_;
  uint64_t idle_id_ = 0;  // 0 while not listed
  bool first_request_ = true;
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> head_parser_;
  std::optional<boost::beast::http::request_parser<GrowingBody>> body_parser_;
  GateDecision gate_;
  bool head_request_ = false;
  bool keep_alive_ = true;
  bool close_after_write_ = false;
  std::string out_;
};

}  // namespace tav::server
