// The listener: binds the loopback address and accepts connections for ever.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <cstddef>
#include <memory>

#include "platform/result.h"
#include "server/open_connections.h"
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

  void wait_and_accept();
  void make_room();
  void accept_one();
  // Logs a failed step of the accept loop, once until the loop has accepted again: a failure
  // that repeats on every attempt must not fill the log.
  void log_failure(boost::beast::error_code ec, const char* step);

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer backoff_;
  std::shared_ptr<ServerState> state_;
  uint16_t port_ = 0;
  // Open connections, and how many may be open while descriptors stay for everything else.
  std::shared_ptr<std::atomic<size_t>> open_ = std::make_shared<std::atomic<size_t>>(0);
  size_t max_open_ = 0;
  std::shared_ptr<OpenConnections> connections_ = std::make_shared<OpenConnections>();
  boost::beast::error_code logged_;
};

}  // namespace tav::server
