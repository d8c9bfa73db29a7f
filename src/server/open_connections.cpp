// The open connections and the choice of the one to close when room must be made.
#include "server/open_connections.h"

#include <utility>

namespace tav::server {

std::shared_ptr<ConnectionWatch> OpenConnections::add(std::function<void()> close) {
  auto watch = std::make_shared<ConnectionWatch>(std::move(close));
  std::lock_guard lock(mutex_);
  open_.insert(watch);
  return watch;
}

void OpenConnections::remove(const std::shared_ptr<ConnectionWatch>& watch) {
  std::lock_guard lock(mutex_);
  open_.erase(watch);
}

bool OpenConnections::close_longest_waiting() {
  std::shared_ptr<ConnectionWatch> chosen;
  {
    std::lock_guard lock(mutex_);
    // Only at the descriptor limit: a scan of the open connections costs less than keeping them
    // in order on every request would.
    for (;;) {
      int64_t oldest = ConnectionWatch::kBusy;
      for (const auto& watch : open_) {
        const int64_t since = watch->since_.load(std::memory_order_relaxed);
        if (since < oldest) {
          oldest = since;
          chosen = watch;
        }
      }
      if (!chosen) return false;
      // Marked, so the next choice does not fall on it again before it has closed; a stamp
      // that came in between means its client spoke, and the choice is made again.
      if (chosen->since_.compare_exchange_strong(oldest, ConnectionWatch::kBusy)) break;
      chosen.reset();
    }
  }
  // Outside the lock: the connection takes itself off the list as it ends.
  chosen->close_();
  return true;
}

size_t OpenConnections::waiting() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  for (const auto& watch : open_) {
    if (watch->since_.load(std::memory_order_relaxed) != ConnectionWatch::kBusy) ++n;
  }
  return n;
}

}  // namespace tav::server
