// The connectivity probe command.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tav::commands {

struct ConnectivityProbe {
  // Tried in order; the first that answers at all ends the probe.
  std::vector<std::string> endpoints;
  std::chrono::milliseconds timeout{5000};
  // Certificate authorities to trust instead of the system's.
  std::optional<std::filesystem::path> ca_file;
};

// The endpoints of the build settings (two public DNS resolvers by address, then a search
// engine's home page by name), 5 seconds each.
ConnectivityProbe default_connectivity_probe();

// Answers the JSON text "true" when one of the probe endpoints answers, else "false".
Result<std::string> check_internet_connectivity();
Result<std::string> check_internet_connectivity(const ConnectivityProbe& probe);

}  // namespace tav::commands
