// Full Unicode lower-casing, shared by every comparison of the program that ignores case.
#pragma once

#include <string>
#include <string_view>

namespace tav::platform {

// Lower-cases UTF-8 text with the Unicode default (root locale) full mappings, so one
// character may become several. Invalid UTF-8 sequences come out as U+FFFD.
std::string unicode_lower(std::string_view utf8);

}  // namespace tav::platform
