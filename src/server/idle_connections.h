// The connections that wait for a request head, oldest first, so room can be made for new ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace tav::server {

// Near the descriptor limit a connection that holds no request is the cheapest to give up: its
// client reconnects when it has something to send. Sessions register while they wait for a
// head; the listener closes the oldest when it must make room.
class IdleConnections {
 public:
  // `close` asks the connection to close if it still waits for a head; it must not block.
  uint64_t add(std::function<void()> close);
  void remove(uint64_t id);
  // Takes the oldest waiting connection off the list and asks it to close; false when none.
  bool close_oldest();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::map<uint64_t, std::function<void()>> waiting_;
};

}  // namespace tav::server
