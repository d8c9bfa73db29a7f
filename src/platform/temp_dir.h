// The per-user temporary folder, private to the user (mode 0700, never a link).
#pragma once

#include <filesystem>

#include "platform/result.h"

namespace tav::platform {

// $XDG_RUNTIME_DIR when it is set and is a private folder of this user; otherwise
// "<system temp>/tavolerina-<uid>", created on first use and checked to be this user's own
// folder (not a link, owned by the user, no access for others).
Result<std::filesystem::path> user_temp_dir();

// Creates a new file in `dir` named prefix + unpredictable part + suffix, exclusively, without
// following links, mode 0600. Returns its path and an open descriptor the caller closes.
struct TempFile {
  std::filesystem::path path;
  int fd = -1;
};
Result<TempFile> create_private_file(const std::filesystem::path& dir, const std::string& prefix,
                                     const std::string& suffix);

}  // namespace tav::platform
