// The program's start-up sequence.
#pragma once

#include "platform/runtime.h"

namespace tav {

// Ends the process at once with status 101 after writing `message` and a line feed to
// standard error: the one way a fatal start-up error leaves.
[[noreturn]] void fatal_exit(const std::string& message);

// Opens and migrates the database, starts the local API and runs the desktop application.
// Returns the exit status of the desktop application.
int run_application(platform::Runtime& runtime);

}  // namespace tav
