// The connections that wait for a request head, oldest first.
#include "server/idle_connections.h"

#include <utility>

namespace tav::server {

uint64_t IdleConnections::add(std::function<void()> close) {
  std::lock_guard lock(mutex_);
  const uint64_t id = next_id_++;
  waiting_.emplace(id, std::move(close));
  return id;
}

void IdleConnections::remove(uint64_t id) {
  std::lock_guard lock(mutex_);
  waiting_.erase(id);
}

bool IdleConnections::close_oldest() {
  std::function<void()> close;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return false;
    close = std::move(waiting_.begin()->second);
    waiting_.erase(waiting_.begin());
  }
  // Outside the lock: the connection removes itself from the list as it closes.
  close();
  return true;
}

size_t IdleConnections::size() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

}  // namespace tav::server
