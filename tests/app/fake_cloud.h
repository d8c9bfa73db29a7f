// A stand-in for the cloud admin service on loopback: its health check and its admin page,
// with the path and Origin header of every request it got.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "support/http_server.h"

namespace tav::test {

struct CloudRequest {
  std::string target;  // path and query
  std::string origin;  // the Origin header, "" when none
};

class FakeCloud {
 public:
  // Listens on 127.0.0.1:`port`; ok() is false when the port cannot be had.
  explicit FakeCloud(int port);

  bool ok() const { return server_.ok(); }
  // The first GET whose target begins with `prefix`, once it came within `limit`.
  std::optional<CloudRequest> wait_request(const std::string& prefix,
                                           std::chrono::milliseconds limit);

 private:
  HttpServer server_;
};

}  // namespace tav::test
