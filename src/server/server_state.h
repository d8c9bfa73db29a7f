// What every connection of one server shares: the routes and the port it answers for.
#pragma once

#include <cstdint>
#include <memory>

#include "server/routes.h"

namespace tav::server {

struct ServerState {
  ServerState(std::shared_ptr<const Services> services, uint16_t port)
      : routes(std::move(services)), port(port) {}
  RouteTable routes;
  uint16_t port;
};

}  // namespace tav::server
