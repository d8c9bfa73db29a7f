// The loopback page server of the window tests.
#include "page_server.h"

#include <glib.h>

namespace tav::test {

// Answers a page's requests over loopback and lets a test wait for what the page sent. The handler
// only picks replies; both wait methods look for a matching request through server_. html_ is
// declared before server_, so it is built before the handler can run and outlives the server.
PageServer::PageServer(std::string html)
    : html_(std::move(html)), server_([this](const ServedRequest& request) -> std::string {
        if (request.method == "GET" && request.target == "/origin") {
          // Answered with CORS so the page's fetch completes; only the request's header matters.
          return HttpServer::reply(200, "OK", "Access-Control-Allow-Origin: *\r\n", "ok");
        }
        if (request.method == "GET" && request.target.rfind("/report?", 0) == 0) {
          return "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
        }
        // Other methods and targets end up here too, not only a GET of the page.
        return HttpServer::reply(200, "OK", "Content-Type: text/html; charset=utf-8\r\n", html_);
      }) {}

std::optional<std::string> PageServer::wait_report(std::chrono::milliseconds limit) {
  auto report = server_.wait_request(
      [](const ServedRequest& r) {
        return r.method == "GET" && r.target.rfind("/report?", 0) == 0;
      },
      limit);
  if (!report) return std::nullopt;
  // The 8 skips "/report?", so "/report?a%20b" gives "a b". A malformed escape gives null, which
  // becomes an empty report, not a missing one.
  char* decoded = g_uri_unescape_string(report->target.c_str() + 8, nullptr);
  std::string text = decoded != nullptr ? decoded : "";
  g_free(decoded);
  return text;
}

std::optional<std::string> PageServer::wait_request(const std::string& target,
                                                    std::chrono::milliseconds limit) {
  auto found = server_.wait_request(
      [&](const ServedRequest& r) { return r.method == "GET" && r.target == target; }, limit);
  if (!found) return std::nullopt;
  return found->header("origin");
}

}  // namespace tav::test
