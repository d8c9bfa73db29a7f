// The loopback fake of the cloud admin service.
#include "fake_cloud.h"

namespace tav::test {
namespace {

// The admin page reports the size it was given, so the test sees the child view's geometry.
constexpr const char* kAdminPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>admin</title></head>
<body style="margin:0;background:#eef6f5"><h1>Panel</h1>
<script>
  fetch('/report?w=' + window.innerWidth + '&h=' + window.innerHeight);
</script></body></html>)html";

constexpr const char* kHealthy = R"({"result":{"data":{"status":"ok"}}})";

// Chooses the reply by method and by the start of the target, so a query string after the path
// does not matter. Both known pages allow any origin, since the caller's page is not served from
// here.
std::string answer(const ServedRequest& request) {
  const std::string& target = request.target;
  auto ok = [](const char* type, const char* body) {
    return HttpServer::reply(
        200, "OK", std::string("Content-Type: ") + type + "\r\nAccess-Control-Allow-Origin: *\r\n",
        body);
  };
  if (request.method == "GET" && target.rfind("/trpc/appSettingsRouter.healthCheck", 0) == 0) {
    return ok("application/json", kHealthy);
  }
  if (request.method == "GET" && target.rfind("/profile", 0) == 0) {
    return ok("text/html; charset=utf-8", kAdminPage);
  }
  // The admin page's own /report request ends up here: it needs no content, because a test reads
  // the size from the recorded target.
  return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
}

}  // namespace

// The port is narrowed to 16 bits, so it must lie between 0 and 65535.
FakeCloud::FakeCloud(int port) : server_(answer, static_cast<uint16_t>(port)) {}

// Matches GET requests only, and gives nullopt when none came in time.
std::optional<CloudRequest> FakeCloud::wait_request(const std::string& prefix,
                                                    std::chrono::milliseconds limit) {
  auto found = server_.wait_request(
      [&](const ServedRequest& r) { return r.method == "GET" && r.target.rfind(prefix, 0) == 0; },
      limit);
  if (!found) return std::nullopt;
  return CloudRequest{found->target, found->header("origin")};
}

}  // namespace tav::test
