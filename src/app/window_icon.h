// The default window icon's pixels, kept uncompressed in the program.
#pragma once

#include <cstddef>
#include <span>

namespace tav::app {

inline constexpr int kWindowIconSize = 32;
inline constexpr std::size_t kWindowIconBytes = std::size_t{kWindowIconSize} * kWindowIconSize * 4;

// 32 x 32 pixels, 8-bit straight-alpha RGBA, rows top to bottom.
std::span<const unsigned char, kWindowIconBytes> window_icon_rgba();

}  // namespace tav::app
