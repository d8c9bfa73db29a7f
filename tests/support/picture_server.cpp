// The fixed-reply picture server.
#include "support/picture_server.h"

#include <stdexcept>

namespace tav::test {

// Answers requests from a table of fixed replies on top of HttpServer. serve() and serve_gzip()
// fill the table while answer() looks targets up on the server's threads, all under mutex_, so a
// test may add or replace a reply while the server runs. The key is the target as sent, query
// included.
PictureServer::PictureServer(const std::string& host, uint16_t port,
                             HttpServer::Connections connections)
    : server_([this](const ServedRequest& request) { return answer(request); }, port, host,
              connections) {
  if (!server_.ok()) throw std::runtime_error("picture server bind failed");
}

void PictureServer::serve(const std::string& path, int status, std::string body,
                          std::string location, long declared_length) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[path] = {status, std::move(body), std::move(location), declared_length, ""};
}

void PictureServer::serve_gzip(const std::string& path, std::string gzipped) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_[path] = {200, std::move(gzipped), "", -1, "Content-Encoding: gzip\r\n"};
}

std::string PictureServer::answer(const ServedRequest& request) {
  Entry e{404, "<html>not here</html>", "", -1, ""};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copies the entry, so the reply is built without the lock and a later serve() cannot change
    // it midway.
    if (auto it = entries_.find(request.target); it != entries_.end()) e = it->second;
  }
  const std::string location = e.location.empty() ? "" : "Location: " + e.location + "\r\n";
  return HttpServer::reply(
      e.status, "X", location + e.headers, e.body,
      e.declared_length >= 0 ? std::optional<size_t>(e.declared_length) : std::nullopt);
}

}  // namespace tav::test
