// Brotli helpers for the asset table tests: compress like the packer, read a stream's window.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tav::test {

inline std::vector<std::uint8_t> brotli_compress(const std::string& plain, int lgwin = 22) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(BROTLI_MAX_QUALITY, lgwin, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const std::uint8_t*>(plain.data()), &size, out.data());
  out.resize(size);
  return out;
}

// The window size a stream declares in its first bits: 0 when the header is not valid.
inline int brotli_window_bits(std::span<const std::uint8_t> stream) {
  if (stream.empty()) return 0;
  unsigned bits = stream[0] | (stream.size() > 1 ? stream[1] << 8 : 0);
  if ((bits & 1) == 0) return 16;
  unsigned n = (bits >> 1) & 7;
  if (n != 0) return 17 + static_cast<int>(n);
  unsigned m = (bits >> 4) & 7;
  if (m == 1) return 0;  // the large-window marker, not a plain stream
  return m == 0 ? 17 : 8 + static_cast<int>(m);
}

}  // namespace tav::test
