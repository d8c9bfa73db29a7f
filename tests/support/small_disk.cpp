// A tmpfs of a given size, mounted in a private mount namespace.
#include "support/small_disk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tav::test {
namespace {

std::string failed(const std::string& step) { return step + ": " + std::strerror(errno); }

}  // namespace

SmallDisk::SmallDisk(int64_t bytes) {
  if (::geteuid() != 0) {
    failure_ = "mounting a small file system (tmpfs) needs root";
    return;
  }
  // The thread that mounts it, and the threads it starts later, see the mount; the rest of the
  // machine never does, and it goes when the process ends however it ends.
  if (::unshare(CLONE_NEWNS) != 0) {
    failure_ = failed("unshare(CLONE_NEWNS)");
    return;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    failure_ = failed("making the mounts private");
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tav-small-disk", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
      0) {
    failure_ = failed("mount -t tmpfs -o " + options + " " + path().string());
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  // Detached, so that a file a failed test left open does not keep it mounted.
  if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
}

int64_t SmallDisk::free_bytes() const {
  struct statvfs s {};
  if (::statvfs(path().c_str(), &s) != 0) return -1;
  return static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
}

}  // namespace tav::test
