// The connectivity probe command.
#pragma once

#include <string>

#include "platform/result.h"

namespace tav {

// Answers the JSON text "true" when one of the probe endpoints answers, else "false".
Result<std::string> check_internet_connectivity();

}  // namespace tav
