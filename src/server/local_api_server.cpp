// The server's start: banner, bind, accept loop.
#include "server/local_api_server.h"

#include <boost/asio/post.hpp>

#include "platform/console.h"
#include "server/http_listener.h"
#include "server/local_api_server_internal.h"

namespace tav::server {

Result<uint16_t> start_local_api_server(platform::Runtime& runtime,
                                        std::shared_ptr<const Services> services, uint16_t port) {
  auto state = std::make_shared<ServerState>(std::move(services), port);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  // Printed before the bind, so a second copy of the program still shows what it would serve.
  console::out("🌐 Servidor API local iniciado en http://" + address + "\n");
  for (const Route& route : state->routes.routes()) {
    if (route.listed) console::out(route_line(route));
  }
  auto listener = HttpListener::bind(runtime.io(), port, state);
  if (!listener) {
    console::err("error binding to " + address + ": " + listener.error().message() + "\n");
    return listener.error();
  }
  (*listener)->start();
  return (*listener)->port();
}

void spawn_local_api_server(platform::Runtime& runtime, db::DbHandle db) {
  boost::asio::post(runtime.io(), [&runtime, db = std::move(db)]() mutable {
    auto services = real_services(runtime, db);
    (void)start_local_api_server(runtime, std::move(services), kLocalApiPort);
  });
}

}  // namespace tav::server
