// Lower-casing for comparisons that ignore case: ASCII only for protocol names (hosts, schemes,
// header names, media types), full Unicode for names people write (printer names).
#pragma once

#include <string>
#include <string_view>

namespace tav::platform {

// 'A' to 'Z' become 'a' to 'z'; every other byte, UTF-8 included, stays as it is.
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lower(std::string_view s);

// Equal but for the case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);

// Lower-cases UTF-8 text with the Unicode default (root locale) full mappings, so one
// character may become several. Invalid UTF-8 sequences come out as U+FFFD.
std::string unicode_lower(std::string_view utf8);

}  // namespace tav::platform
