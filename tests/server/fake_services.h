// Services for the server tests: jobs that record their calls and answer what the test set,
// on a real runtime's blocking pool.
#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "server/services.h"

namespace tav::test {

struct FakeJobs {
  std::mutex mutex;
  std::vector<std::string> calls;  // one line per job or sync call, with its arguments
  Result<void> print_result = success();
  Result<void> drawer_result = success();
  bool throw_in_job = false;
  // When set, every job waits for it after recording its call: jobs that hold their places.
  std::shared_future<void> hold;

  std::condition_variable recorded;  // notified at each call

  std::vector<std::string> take_calls();
  // Waits up to `limit` until `n` calls are recorded and not yet taken.
  bool wait_for_calls(size_t n, std::chrono::milliseconds limit);
};

// The jobs, printer list and sync routes are fakes over `jobs`; the picture preparation is the
// real one, in the program's budget, unless replaced. Sync fakes answer {"echo":<body>} and give
// up on the body "fail".
std::shared_ptr<server::Services> fake_services(platform::Runtime& runtime,
                                                std::shared_ptr<FakeJobs> jobs);

}  // namespace tav::test
