// A small file system of its own (tmpfs) for the tests of a full disk, mounted on a temporary
// folder in a mount namespace of the test's own, so that a test that dies leaves nothing
// mounted, and unmounted when dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace tav::test {

class SmallDisk {
 public:
  // Needs root (mounting): ok() is false otherwise, and failure() says which step failed.
  explicit SmallDisk(int64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ok() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }
  const std::filesystem::path& path() const { return dir_.path(); }

  // What a file written there can still take.
  int64_t free_bytes() const;

 private:
  TempDir dir_;
  std::string failure_;
  bool mounted_ = false;
};

}  // namespace tav::test
