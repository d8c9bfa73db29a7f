// Fixed replies by path on the loopback test server, for picture downloads.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "support/http_server.h"

namespace tav::test {

class PictureServer {
 public:
  // On `host`:`port` (a free port when 0); throws when it cannot listen.
  explicit PictureServer(const std::string& host = "127.0.0.1", uint16_t port = 0,
                         HttpServer::Connections connections = HttpServer::Connections::OneAtATime);

  // Answers GET `path` with `status` and `body`; a `location` makes it a redirect.
  // `declared_length` above the body's size makes a reply that breaks off mid-body.
  void serve(const std::string& path, int status, std::string body, std::string location = "",
             long declared_length = -1);
  // Answers GET `path` with 200 and `gzipped` as a body in the gzip content encoding.
  void serve_gzip(const std::string& path, std::string gzipped);
  std::string url(const std::string& path) const { return server_.url(path); }
  void pace(size_t piece, std::chrono::milliseconds pause) { server_.pace(piece, pause); }
  uint16_t port() const { return server_.port(); }
  int requests() { return static_cast<int>(server_.request_count()); }

 private:
  struct Entry {
    int status;
    std::string body;
    std::string location;
    long declared_length;
    std::string headers;  // each line ending in "\r\n"
  };
  std::string answer(const ServedRequest& request);

  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  HttpServer server_;  // last: it stops answering before the entries go
};

}  // namespace tav::test
