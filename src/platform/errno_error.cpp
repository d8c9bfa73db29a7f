// Errors of failed system calls.
#include "platform/errno_error.h"

#include <cstring>
#include <string>

namespace tav::platform {

Error errno_error(int err, std::string_view what) {
  std::string text = std::strerror(err);
  if (what.empty()) return Error(std::move(text));
  return Error(std::string(what) + ": " + text);
}

}  // namespace tav::platform
