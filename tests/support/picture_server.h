// A tiny HTTP server on loopback that answers fixed replies by path, for picture downloads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace tav::test {

class PictureServer {
 public:
  PictureServer();  // 127.0.0.1, a free port
  ~PictureServer();
  PictureServer(const PictureServer&) = delete;
  PictureServer& operator=(const PictureServer&) = delete;

  // Answers GET `path` with `status` and `body`; a `location` makes it a redirect.
  // `declared_length` above the body's size makes a reply that breaks off mid-body.
  void serve(const std::string& path, int status, std::string body, std::string location = "",
             long declared_length = -1);
  std::string url(const std::string& path) const;
  int requests() const { return requests_; }

 private:
  struct Entry {
    int status;
    std::string body;
    std::string location;
    long declared_length;
  };
  void run();
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::atomic<int> requests_{0};
};

}  // namespace tav::test
