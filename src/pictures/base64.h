// Strict base64 of the standard alphabet: padding required, no white space, no stray bits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tav::pictures {

std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace tav::pictures
