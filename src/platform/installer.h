// Starting the system's installer on a downloaded package.
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace tav::platform {

// Starts "msiexec" "/i" `package` from PATH and does not wait for it. The child inherits only
// standard input, output and error (no socket or file of this program) and runs in a session of
// its own, so it outlives this program. Fails with the system's error text.
Result<void> start_installer(const std::filesystem::path& package);

}  // namespace tav::platform
