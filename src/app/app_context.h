// The program's application context and the thread it is built on.
#pragma once

#include "platform/result.h"
#include "shell/app_context.h"

namespace tav::app {

// Builds the context on a thread of its own with an 8 MiB stack and waits for it. Does not
// return on failure: a thread that cannot be created, or a build that fails (or throws), ends
// the process with status 101 after a line on standard error.
shell::AppContext generate_app_context();

// The same with another builder in place of build_app_context.
shell::AppContext generate_app_context_with(Result<shell::AppContext> (*build)());

// The context itself; runs on the thread generate_app_context creates.
Result<shell::AppContext> build_app_context();

}  // namespace tav::app
