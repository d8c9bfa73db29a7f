// The error of a failed system call: the system's own text for its errno value.
#pragma once

#include <cerrno>
#include <string_view>

#include "platform/result.h"

namespace tav::platform {

// strerror(err), after "<what>: " when `what` is given. Read errno before anything else can
// change it: errno_error(errno) or a saved copy.
Error errno_error(int err, std::string_view what = {});

}  // namespace tav::platform
