// How a sync handler fails: the reason printed once on standard error where it is decided, and
// answered to the caller as the handler's error.
#pragma once

#include <string>

#include "platform/console.h"
#include "platform/result.h"

namespace tav::sync {

inline Error handler_failure(std::string reason) {
  console::err("❌ " + reason + "\n");
  return Error(std::move(reason));
}

}  // namespace tav::sync
