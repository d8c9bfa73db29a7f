// The program's start-up sequence.
#pragma once

#include "platform/runtime.h"

namespace tav {

// Opens and migrates the database, starts the local API and runs the desktop application.
// Returns the exit status of the desktop application.
int run_application(platform::Runtime& runtime);

}  // namespace tav
