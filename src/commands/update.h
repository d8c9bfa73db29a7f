// The installer update command.
#pragma once

#include <build_settings.h>

#include <filesystem>
#include <string>

#include "commands/app_handle.h"
#include "platform/code_signature.h"
#include "platform/result.h"

namespace tav::commands {

// Where installers may come from and who must have signed them.
struct UpdateSettings {
  // Installers are downloaded over HTTPS from this host or its subdomains only.
  std::string update_host = settings::kUpdateHost;
  // The common name of the publisher whose code signature an installer must carry.
  std::string update_publisher = settings::kUpdatePublisher;
  // Certificate authorities trusted for the download's TLS and for the code signature.
  std::filesystem::path trust_store = platform::kSystemTrustStore;
};

// Downloads the installer at `download_url` from the update host, verifies its publisher's
// signature, starts it and asks the application to exit with 0. Answers the JSON text of the
// success value (a string), or fails with the rejection text.
Result<std::string> download_and_run_update(AppHandle& app, const std::string& download_url);
Result<std::string> download_and_run_update(AppHandle& app, const std::string& download_url,
                                            const UpdateSettings& settings);

}  // namespace tav::commands
