// Conversion of a picture into the ESC/POS raster bit-image command.
#include "printing/raster.h"

#include <algorithm>
#include <cmath>

namespace tav::printing {

Rgba8 fit_to_paper(const Rgba8& picture) {
  if (picture.width <= kMaxDots || picture.height == 0) return picture;
  double r = std::min(static_cast<double>(kMaxDots) / picture.width,
                      static_cast<double>(kMaxDots) / picture.height);
  auto scaled = [r](uint32_t n) {
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(n * r + 0.5)));
  };
  Rgba8 out;
  out.width = scaled(picture.width);
  out.height = scaled(picture.height);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (uint32_t y = 0; y < out.height; ++y) {
    uint32_t sy = std::min<uint32_t>(picture.height - 1,
                                     static_cast<uint32_t>((static_cast<uint64_t>(y) * 2 + 1) *
                                                           picture.height / (2 * out.height)));
    for (uint32_t x = 0; x < out.width; ++x) {
      uint32_t sx = std::min<uint32_t>(picture.width - 1,
                                       static_cast<uint32_t>((static_cast<uint64_t>(x) * 2 + 1) *
                                                             picture.width / (2 * out.width)));
      const uint8_t* src = &picture.pixels[(static_cast<size_t>(sy) * picture.width + sx) * 4];
      std::copy(src, src + 4, &out.pixels[(static_cast<size_t>(y) * out.width + x) * 4]);
    }
  }
  return out;
}

Result<void> append_raster_command(const Rgba8& picture, std::string& out) {
  if (picture.height >= 65536) return Error("Bit image height invalid data");
  const uint32_t row_bytes = (picture.width + 7) / 8;
  if (row_bytes >= 65536) return Error("Bit image width invalid data");
  out.append("\x1D\x76\x30\x00", 4);
  out.push_back(static_cast<char>(row_bytes & 0xFF));
  out.push_back(static_cast<char>(row_bytes >> 8));
  out.push_back(static_cast<char>(picture.height & 0xFF));
  out.push_back(static_cast<char>(picture.height >> 8));
  size_t start = out.size();
  out.resize(start + static_cast<size_t>(row_bytes) * picture.height, '\0');
  char* rows = out.data() + start;
  const uint8_t* px = picture.pixels.data();
  for (uint32_t y = 0; y < picture.height; ++y) {
    char* row = rows + static_cast<size_t>(y) * row_bytes;
    for (uint32_t x = 0; x < picture.width; ++x, px += 4) {
      uint32_t a = px[3];
      auto over_white = [a](uint32_t c) { return (c * a + 255 * (255 - a)) / 255; };
      uint32_t grey =
          (2126 * over_white(px[0]) + 7152 * over_white(px[1]) + 722 * over_white(px[2])) / 10000;
      if (grey < 129) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
  }
  return success();
}

}  // namespace tav::printing
