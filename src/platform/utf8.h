// UTF-8 validity, shared by the JSON reader and the database reads.
#pragma once

#include <string_view>

namespace tav::platform {

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view s);

}  // namespace tav::platform
