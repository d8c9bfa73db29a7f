// An asset's bytes as text, for comparing and searching them in the asset tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tav::test {

inline std::string text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

}  // namespace tav::test
