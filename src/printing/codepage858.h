// Encoding of printed text into the printer's code page 858.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tav::printing {

// Appends `utf8` to `out` character by character: ASCII as itself, a character of code page
// 858 as its byte, anything else as its own UTF-8 bytes. Never fails.
void append_cp858(std::string_view utf8, std::string& out);

}  // namespace tav::printing
