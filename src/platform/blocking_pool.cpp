// Growing thread pool for blocking jobs.
#include "platform/blocking_pool.h"

#include <memory>
#include <thread>

namespace tav::platform {

struct BlockingPool::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t running = 0;
  std::condition_variable finished;  // a job and its captures are gone
  bool stopping = false;
  std::chrono::milliseconds idle_timeout;
  std::size_t kept = 0;
};

namespace {

void worker(const std::shared_ptr<BlockingPool::State>& s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    while (s->queue.empty() && !s->stopping) {
      ++s->idle;
      bool woke =
          s->cv.wait_for(lock, s->idle_timeout, [&] { return !s->queue.empty() || s->stopping; });
      --s->idle;
      if (!woke && s->threads > s->kept) break;
    }
    if (s->queue.empty()) {  // timed out idle, or stopping with nothing left
      --s->threads;
      return;
    }
    auto job = std::move(s->queue.front());
    s->queue.pop_front();
    ++s->running;
    lock.unlock();
    job();
    job = nullptr;  // what it captured goes before it counts as finished
    lock.lock();
    --s->running;
    s->finished.notify_all();
  }
}

}  // namespace

BlockingPool::BlockingPool(std::chrono::milliseconds idle_timeout, std::size_t kept)
    : state_(std::make_shared<State>()) {
  state_->idle_timeout = idle_timeout;
  state_->kept = kept;
}

BlockingPool::~BlockingPool() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  state_->cv.notify_all();
}

void BlockingPool::submit(std::function<void()> job) {
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  // Every queued job needs a thread of its own that is free now or will start now.
  if (state_->idle >= state_->queue.size()) {
    // Woken after the unlock, the thread does not block at once on the mutex held here.
    lock.unlock();
    state_->cv.notify_one();
    return;
  }
  ++state_->threads;
  lock.unlock();
  std::thread(worker, state_).detach();
}

bool BlockingPool::wait_until_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  return state_->finished.wait_for(lock, limit,
                                   [&] { return state_->running == 0 && state_->queue.empty(); });
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

}  // namespace tav::platform
