// The installer update command.
#pragma once

#include <string>

#include "platform/result.h"
#include "shell/app_handle.h"

namespace tav {

// Downloads the installer at `download_url` from the update host, verifies its publisher's
// signature, starts it and asks the application to exit with 0. Answers the JSON text of the
// success value (a string), or fails with the rejection text.
Result<std::string> download_and_run_update(shell::AppHandle& app, const std::string& download_url);

}  // namespace tav
