// Answers a stream of request bytes without a socket: the same header, body and route steps
// as a connection, for the fuzz target and for tests of the parsing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/server_state.h"

namespace tav::server {

// Every reply the server would send for `input`, in order, until the input ends or the
// connection would be closed. The services must answer synchronously (run_blocking inline).
std::string answer_request_bytes(const ServerState& state, std::string_view input);

}  // namespace tav::server
