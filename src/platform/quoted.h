// Text quoted for messages, so that quotes, line breaks and other control characters in it
// stay visible and cannot end the message early.
#pragma once

#include <string>
#include <string_view>

namespace tav::platform {

// `text` between double quotes, with '"' and '\' escaped by a backslash, tab, line feed,
// carriage return and NUL as \t \n \r \0, any other control character (and DEL) as \u{hex}
// in lower-case hex without leading zeros. Every other byte, UTF-8 included, is kept.
std::string quoted(std::string_view text);

}  // namespace tav::platform
