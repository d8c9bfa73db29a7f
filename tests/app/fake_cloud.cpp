// The loopback fake of the cloud admin service.
#include "fake_cloud.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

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

std::string header(const std::string& request, std::string name) {
  std::string lower = request;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  auto start = at + 2 + name.size() + 1;
  auto end = request.find("\r\n", start);
  std::string value = request.substr(start, end - start);
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return value;
}

void send_all(int conn, const std::string& reply) {
  std::size_t sent = 0;
  while (sent < reply.size()) {
    ssize_t n = write(conn, reply.data() + sent, reply.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string reply(const char* type, const std::string& body) {
  return std::string("HTTP/1.1 200 OK\r\nContent-Type: ") + type +
         "\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

FakeCloud::FakeCloud(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return;
  }
  listener_ = fd;
  thread_ = std::thread([this] { serve(); });
}

FakeCloud::~FakeCloud() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::optional<CloudRequest> FakeCloud::wait_request(const std::string& prefix,
                                                    std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::optional<CloudRequest> found;
  cv_.wait_for(lock, limit, [&] {
    for (const CloudRequest& r : requests_) {
      if (r.target.rfind(prefix, 0) == 0) {
        found = r;
        return true;
      }
    }
    return false;
  });
  return found;
}

void FakeCloud::serve() {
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
      request.append(buf, static_cast<std::size_t>(n));
    }
    answer(conn, request);
    close(conn);
  }
}

void FakeCloud::answer(int conn, const std::string& request) {
  std::string line = request.substr(0, request.find("\r\n"));
  std::string target;
  if (line.rfind("GET ", 0) == 0) target = line.substr(4, line.rfind(' ') - 4);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back({target, header(request, "origin")});
  }
  cv_.notify_all();
  if (target.rfind("/trpc/appSettingsRouter.healthCheck", 0) == 0) {
    send_all(conn, reply("application/json", kHealthy));
  } else if (target.rfind("/profile", 0) == 0) {
    send_all(conn, reply("text/html; charset=utf-8", kAdminPage));
  } else {
    send_all(conn, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  }
}

}  // namespace tav::test
