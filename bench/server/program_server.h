// The server as the program runs it, for the benches: the program's own services over an
// in-memory database, on a free loopback port.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>

#include "db/database.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "server/local_api_server_internal.h"

namespace tav::bench {

struct ProgramServer {
  std::unique_ptr<platform::Runtime> runtime = platform::Runtime::create().take();
  db::DbHandle db{
      db::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).take()};
  // The bound port, or why the bind failed.
  Result<uint16_t> port =
      server::start_local_api_server(*runtime, server::real_services(*runtime, db), 0);
};

}  // namespace tav::bench
