// The loopback page server of the window tests.
#include "page_server.h"

#include <arpa/inet.h>
#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tav::test {

PageServer::PageServer(std::string html) : html_(std::move(html)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(listener_, 8);
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

PageServer::~PageServer() {
  stop_ = true;
  thread_.join();
  close(listener_);
}

std::string PageServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::optional<std::string> PageServer::wait_report(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  cv_.wait_for(lock, limit, [&] { return report_.has_value(); });
  return report_;
}

std::optional<std::string> PageServer::wait_request(const std::string& target,
                                                    std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!cv_.wait_for(lock, limit, [&] { return origins_.count(target) != 0; })) return std::nullopt;
  return origins_[target];
}

bool PageServer::requested(const std::string& target) {
  std::lock_guard lock(mutex_);
  return origins_.count(target) != 0;
}

namespace {

std::string header(const std::string& request, const std::string& name) {
  gchar* down = g_ascii_strdown(request.c_str(), -1);
  std::string text = down;
  g_free(down);
  auto at = text.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  auto start = at + 2 + name.size() + 1;
  auto end = request.find("\r\n", start);
  std::string value = request.substr(start, end - start);
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return value;
}

}  // namespace

void PageServer::serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int conn = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (conn < 0) continue;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd c{conn, POLLIN, 0};
      if (poll(&c, 1, 2000) <= 0) break;
      ssize_t n = read(conn, buf, sizeof buf);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    std::string line = request.substr(0, request.find("\r\n"));
    std::string target;
    if (line.rfind("GET ", 0) == 0) target = line.substr(4, line.rfind(' ') - 4);
    {
      std::lock_guard lock(mutex_);
      origins_.emplace(target, header(request, "origin"));
    }
    cv_.notify_all();
    std::string reply;
    if (target == "/origin") {
      // Answered with CORS so the page's fetch completes; only the request's header matters.
      reply =
          "HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 2\r\n"
          "Connection: close\r\n\r\nok";
    } else if (target.rfind("/report?", 0) == 0) {
      char* decoded = g_uri_unescape_string(target.c_str() + 8, nullptr);
      {
        std::lock_guard lock(mutex_);
        if (!report_) report_ = decoded ? decoded : "";
      }
      g_free(decoded);
      cv_.notify_all();
      reply = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
    } else {
      reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
              std::to_string(html_.size()) + "\r\nConnection: close\r\n\r\n" + html_;
    }
    size_t sent = 0;
    while (sent < reply.size()) {
      ssize_t n = write(conn, reply.data() + sent, reply.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    close(conn);
  }
}

}  // namespace tav::test
