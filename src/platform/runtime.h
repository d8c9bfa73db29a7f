// The asynchronous runtime: an io_context run by one thread per logical processor, with
// timers, and a growing pool for blocking work.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/blocking_pool.h"
#include "platform/console.h"
#include "platform/result.h"

namespace tav::platform {

class Runtime {
 public:
  // Starts the worker threads; fails when a thread cannot be created.
  static Result<std::unique_ptr<Runtime>> create(unsigned threads = 0);
  ~Runtime();

  boost::asio::io_context& io() { return io_; }
  BlockingPool& blocking() { return blocking_; }

  // Runs `job` on the blocking pool and posts `done(result)` back to the io_context. A job
  // that throws yields no result (`done` gets an empty optional), as a panicked task would.
  template <class Job, class Done>
  void run_blocking(Job job, Done done) {
    using R = std::invoke_result_t<Job>;
    blocking_.submit([this, job = std::move(job), done = std::move(done)]() mutable {
      std::optional<R> result;
      try {
        result.emplace(job());
      } catch (...) {
        console::log_caught("a blocking job");
      }
      boost::asio::post(io_, [done = std::move(done), result = std::move(result)]() mutable {
        done(std::move(result));
      });
    });
  }

 private:
  Runtime() = default;
  boost::asio::io_context io_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  // Print and drawer jobs: one thread waits for the next.
  BlockingPool blocking_{std::chrono::seconds(10), 1};
};

}  // namespace tav::platform
