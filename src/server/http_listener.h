// The listener: binds the loopback address and accepts connections for ever.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <memory>

#include "platform/result.h"
#include "server/server_state.h"

namespace tav::server {

class HttpListener : public std::enable_shared_from_this<HttpListener> {
 public:
  // Opens and binds 127.0.0.1:`port` (0 picks a free port). The error carries the
  // listener's own text.
  static Result<std::shared_ptr<HttpListener>> bind(boost::asio::io_context& io, uint16_t port,
                                                    std::shared_ptr<ServerState> state);
  uint16_t port() const { return port_; }
  void start();

 private:
  HttpListener(boost::asio::io_context& io, std::shared_ptr<ServerState> state);
  void do_accept();
  void on_accept(boost::beast::error_code ec, boost::asio::ip::tcp::socket socket);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer backoff_;
  std::shared_ptr<ServerState> state_;
  uint16_t port_ = 0;
};

}  // namespace tav::server
