// The open connections and whose turn it is on each, so the listener can make room at the
// descriptor limit by closing the one that has waited longest for its client.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>

namespace tav::server {

// What the listener sees of one connection. A connection stamps it as it goes; the stamps are
// plain stores, so a request costs no lock: the list is locked only when a connection opens or
// ends, and when the listener must choose one to close.
class ConnectionWatch {
 public:
  explicit ConnectionWatch(std::function<void()> close) : close_(std::move(close)) {}

  // The client's turn since `when`: the connection waits for a request, a head or a body, or
  // for the client to take its reply. Such a connection may be closed to make room.
  void waiting_since(std::chrono::steady_clock::time_point when) {
    since_.store(when.time_since_epoch().count(), std::memory_order_relaxed);
  }
  // The program's turn: a handler runs and nothing is owed by the client.
  void busy() { since_.store(kBusy, std::memory_order_relaxed); }

 private:
  friend class OpenConnections;
  static constexpr int64_t kBusy = INT64_MAX;
  std::atomic<int64_t> since_{kBusy};
  // Asks the connection to close if it still waits for its client; must not block.
  std::function<void()> close_;
};

// Near the descriptor limit a connection that waits for its client (between requests, in a
// head, in a body that makes no progress, or with a reply its client does not take) is the one
// to give up: the longest waiting first, so a client that keeps sending keeps its connection.
class OpenConnections {
 public:
  std::shared_ptr<ConnectionWatch> add(std::function<void()> close);
  void remove(const std::shared_ptr<ConnectionWatch>& watch);
  // Asks the connection that has waited longest for its client to close; false when none waits.
  bool close_longest_waiting();
  // How many wait for their client now.
  size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::shared_ptr<ConnectionWatch>> open_;
};

}  // namespace tav::server
