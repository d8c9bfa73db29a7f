// The local HTTP API on 127.0.0.1:5173.
#pragma once

#include "db/db_handle.h"
#include "platform/runtime.h"

namespace tav::server {

// Starts the server as a detached task on the runtime: binds 127.0.0.1:5173 and serves until
// the process ends. A bind failure is reported on standard error and ends only the task.
void spawn_local_api_server(platform::Runtime& runtime, db::DbHandle db);

}  // namespace tav::server
