// A pool for blocking work that grows with demand: a job never waits for a busy thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace tav::platform {

// Printer connects and USB transfers have no time-out of their own, so a few hung jobs must
// never hold back later ones: when no thread is idle a new one starts. Idle threads end after
// `idle_timeout`, all but `kept` of them: a job that comes after a quiet spell (a kitchen order,
// a paid bill) then finds a thread waiting instead of starting one, which took up to 16 ms on
// a busy machine. Threads are detached; the pool's state outlives them through shared
// ownership.
class BlockingPool {
 public:
  explicit BlockingPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10),
                        std::size_t kept = 0);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a pool thread. The job must not throw; wrap it if it might.
  void submit(std::function<void()> job);

  // Waits until no job is queued or running (its captures released), at most `limit`; false
  // when one was still at work then.
  bool wait_until_idle(std::chrono::milliseconds limit);

  std::size_t thread_count() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tav::platform
