// The window tests' foreign origin on the loopback test server: one page, the query text of
// the page's reports, and the Origin header of each request.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "support/http_server.h"

namespace tav::test {

class PageServer {
 public:
  // Listens on 127.0.0.1 (a free port); GET /<anything but /report or /origin> answers `html`.
  explicit PageServer(std::string html);

  std::string url(const std::string& path) const { return server_.url(path); }
  // The decoded query of the first GET /report?..., once it came within `limit`.
  std::optional<std::string> wait_report(std::chrono::milliseconds limit);
  // The Origin header of the first GET of `target` ("" when it had none), once it came.
  std::optional<std::string> wait_request(const std::string& target,
                                          std::chrono::milliseconds limit);
  bool requested(const std::string& target) { return wait_request(target, {}).has_value(); }

 private:
  std::string html_;
  HttpServer server_;
};

}  // namespace tav::test
