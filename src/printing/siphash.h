// SipHash-1-3 (one compression round, three finalisation rounds), 64-bit output.
#pragma once

#include <cstdint>
#include <string_view>

namespace tav::printing {

uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view message);

}  // namespace tav::printing
