// Private temporary folder and exclusive private files in it.
#include "platform/temp_dir.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errno_error.h"

namespace tav::platform {
namespace {

// lstat() looks at the link itself, so a link to a folder fails the directory test. The mask 077
// covers the group and other bits: mode 0700 passes, 0750 leaves 050 and fails.
bool is_private_dir(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

Result<std::filesystem::path> user_temp_dir() {
  // A relative or empty value is passed over, as is a folder that is not private; both lead to the
  // system's temporary folder.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && run[0] == '/') {
    std::filesystem::path p(run);
    if (is_private_dir(p)) return p;
  }
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::filesystem::path dir = base / ("tavolerina-" + std::to_string(::getuid()));
  // An existing folder is no error here, since it may come from an earlier run; the check below
  // decides whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return errno_error(errno, "cannot create the temporary folder");
  }
  if (!is_private_dir(dir)) {
    return Error("the temporary folder " + dir.string() + " is not a private folder of this user");
  }
  return dir;
}

Result<TempFile> create_private_file(const std::filesystem::path& dir, const std::string& prefix,
                                     const std::string& suffix) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string unique;
    // The -1 leaves out the terminating NUL, so each of the 12 characters is one of 36.
    for (int i = 0; i < 12; ++i) unique += kAlphabet[arc4random_uniform(sizeof(kAlphabet) - 1)];
    std::string name = prefix;
    name += unique;
    name += suffix;
    std::filesystem::path path = dir / name;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return TempFile{path, fd};
    // Only a name that is already taken is worth another try; any other error would come back.
    if (errno != EEXIST) return errno_error(errno, "cannot create a temporary file");
  }
  return Error("cannot create a temporary file: too many name collisions");
}

}  // namespace tav::platform
