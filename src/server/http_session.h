// One accepted connection: its requests are read, routed and answered one after another.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/growing_body.h"
#include "server/request_gate.h"
#include "server/server_state.h"

namespace tav::server {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  // `slot` is held for the connection's lifetime (the listener counts open connections by it).
  HttpSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<const ServerState> state,
              std::shared_ptr<void> slot = nullptr);
  void start();

 private:
  void do_read_header();
  void on_read_header(boost::beast::error_code ec);
  void do_read_body();
  void on_read_body(boost::beast::error_code ec);
  void run_route(std::string body);
  void respond(Reply reply);
  void do_write(std::string bytes);
  void on_write(boost::beast::error_code ec);
  // Decides, for the step `what` that failed, what to log and whether to answer or close.
  void fail(boost::beast::error_code ec, std::string_view what);
  void close();

  boost::asio::ip::tcp::socket socket_;
  std::shared_ptr<const ServerState> state_;
  std::shared_ptr<void> slot_;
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
