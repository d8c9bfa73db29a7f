// The user's roaming application-data folder: the XDG data home on Linux.
#pragma once

#include <filesystem>
#include <optional>

namespace tav::platform {

// $XDG_DATA_HOME when set to an absolute path, else $HOME/.local/share, else the home folder
// of the password database's entry; nothing when none of these is known.
std::optional<std::filesystem::path> roaming_data_dir();

}  // namespace tav::platform
