// Starts and stops the runtime's worker threads.
#include "platform/runtime.h"

#include <system_error>

#include "platform/console.h"

namespace tav::platform {

Result<std::unique_ptr<Runtime>> Runtime::create(unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  std::unique_ptr<Runtime> rt(new Runtime());
  rt->work_ =
      std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
          rt->io_.get_executor());
  try {
    for (unsigned i = 0; i < threads; ++i) {
      rt->threads_.emplace_back([io = &rt->io_] {
        for (;;) {
          try {
            io->run();
            return;
          } catch (...) {
            // A handler that throws must not end the worker; tasks catch their own errors,
            // this is the last guard.
            console::log_caught("an io thread");
          }
        }
      });
    }
  } catch (const std::system_error& e) {
    return Error(e.what());
  }
  return rt;
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  // A job on the pool may still hold what belongs to the io context (a connection waiting for
  // its answer releases its last reference there); the context goes only after it, unless the
  // job hangs past the grace.
  blocking_.wait_until_idle(std::chrono::seconds(10));
}

}  // namespace tav::platform
