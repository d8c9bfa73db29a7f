// Binding and the accept loop.
#include "server/http_listener.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <chrono>
#include <limits>
#include <string>

#include "platform/console.h"
#include "server/http_session.h"

namespace tav::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Descriptors left to the rest of the program (window toolkit, printer sockets, downloads,
// the database): the toolkit ends the process when it cannot create one.
constexpr size_t kReservedDescriptors = 256;

size_t connections_allowed() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<size_t>::max();
  }
  const size_t descriptors = static_cast<size_t>(limit.rlim_cur);
  return std::max<size_t>(
      descriptors > kReservedDescriptors ? descriptors - kReservedDescriptors : 0, 16);
}

// The program starts other programs (the web view's processes): a socket they inherited would
// stay open in them, so the port would stay taken by them and a connection this server closes
// would not end for its client.
void keep_from_children(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }

// Out of descriptors or memory: the condition passes as connections close, so the loop waits
// a moment instead of spinning.
bool is_resource_shortage(const boost::beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec.value() == ENFILE;
}

}  // namespace

HttpListener::HttpListener(asio::io_context& io, std::shared_ptr<ServerState> state)
    : io_(io),
      acceptor_(asio::make_strand(io)),
      backoff_(acceptor_.get_executor()),
      state_(std::move(state)) {}

Result<std::shared_ptr<HttpListener>> HttpListener::bind(asio::io_context& io, uint16_t port,
                                                         std::shared_ptr<ServerState> state) {
  std::shared_ptr<HttpListener> l(new HttpListener(io, std::move(state)));
  const tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
  boost::beast::error_code ec;
  l->acceptor_.open(endpoint.protocol(), ec);
  if (!ec) keep_from_children(l->acceptor_.native_handle());
  // SO_REUSEADDR only lets us bind over TIME_WAIT leftovers; a second live copy still fails.
  if (!ec) l->acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) l->acceptor_.bind(endpoint, ec);
  if (!ec) l->acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error(ec.message());
  l->port_ = l->acceptor_.local_endpoint(ec).port();
  if (l->state_->port == 0) l->state_->port = l->port_;
  return l;
}

void HttpListener::start() {
  max_open_ = connections_allowed();
  do_accept();
}

// Checked again every 50 ms: connections that were let in end in their own time.
void HttpListener::wait_and_accept() {
  backoff_.expires_after(std::chrono::milliseconds(50));
  backoff_.async_wait([self = shared_from_this()](boost::beast::error_code) { self->do_accept(); });
}

// A connection waits in the listen queue: the one that has waited longest for its client makes
// way for it, and the new one is accepted at once, as the other's descriptor is given back in a
// moment. Waiting instead would let a queue of hundreds in at a few a second. With none to close
// it waits until open ones end.
void HttpListener::make_room() {
  if (connections_->close_longest_waiting()) return accept_one();
  wait_and_accept();
}

void HttpListener::log_failure(boost::beast::error_code ec, const char* step) {
  if (ec == logged_) return;
  logged_ = ec;
  console::err(std::string("local API: ") + step + ": " + ec.message() + "\n");
}

void HttpListener::do_accept() {
  // At the limit nothing is closed until a new connection actually waits to be accepted.
  if (open_->load() >= max_open_) {
    acceptor_.async_wait(tcp::acceptor::wait_read,
                         [self = shared_from_this()](boost::beast::error_code ec) {
                           if (ec == asio::error::operation_aborted) return;
                           if (ec) self->log_failure(ec, "wait for a connection");
                           self->make_room();
                         });
    return;
  }
  accept_one();
}

void HttpListener::accept_one() {
  acceptor_.async_accept(asio::make_strand(io_),
                         [self = shared_from_this()](boost::beast::error_code ec, tcp::socket s) {
                           self->on_accept(ec, std::move(s));
                         });
}

void HttpListener::on_accept(boost::beast::error_code ec, tcp::socket socket) {
  if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) return;
  // The descriptors went elsewhere (printer sockets, downloads): a waiting connection gives one.
  if (ec && is_resource_shortage(ec)) return make_room();
  if (ec) {
    log_failure(ec, "accept");
    // A client that gave up in the queue is gone already; any other failure may repeat at
    // once, so the loop takes a breath first.
    if (ec == asio::error::connection_aborted) return do_accept();
    return wait_and_accept();
  }
  logged_ = {};
  keep_from_children(socket.native_handle());
  try {
    open_->fetch_add(1);
    std::shared_ptr<void> slot(nullptr, [open = open_](void*) { open->fetch_sub(1); });
    std::make_shared<HttpSession>(std::move(socket), state_, std::move(slot), connections_)
        ->start();
  } catch (...) {
    console::log_caught("HttpListener::on_accept");
  }
  do_accept();
}

}  // namespace tav::server
