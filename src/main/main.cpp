// Process entry: ignore SIGPIPE, raise the open-file limit, build the runtime, run the start-up
// on the main thread.
#include <csignal>

#include "main/startup.h"
#include "platform/console.h"
#include "platform/open_file_limit.h"

int main() {
  // A printer or client that drops its connection must never end the program.
  std::signal(SIGPIPE, SIG_IGN);
  tav::platform::raise_open_file_limit();
  auto runtime = tav::platform::Runtime::create();
  if (!runtime)
    tav::console::fatal_exit("Failed building the Runtime: " + runtime.error().message());
  int status = tav::run_application(**runtime);
  // The runtime's threads may still be serving; leave without running destructors under them.
  std::_Exit(status);
}
