// Starting the server on any port with any services, for the start-up and for tests.
#pragma once

#include <cstdint>
#include <memory>

#include "db/db_handle.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "server/services.h"

namespace tav::server {

inline constexpr uint16_t kLocalApiPort = 5173;

// Prints the banner and the route lines, binds 127.0.0.1:`port` (0: any free port) and
// accepts on the runtime for ever. Returns the bound port; a bind failure is printed on
// standard error and returned.
Result<uint16_t> start_local_api_server(platform::Runtime& runtime,
                                        std::shared_ptr<const Services> services, uint16_t port);

// The printing jobs, picture preparation, printer listing and sync handlers of this program,
// the blocking ones on the runtime's pool.
std::shared_ptr<const Services> real_services(platform::Runtime& runtime, const db::DbHandle& db);

}  // namespace tav::server
