// Conversion of a picture into the ESC/POS raster bit-image command.
#include "printing/raster.h"

#include <algorithm>
#include <cmath>

namespace tav::printing {

// Shrinks RGBA pictures to the paper and packs them into one-bit raster rows. The sampling plan is
// computed apart from the pixel copy, so other code can sample by the same row and column lists.
// Packing takes whatever size it is given and does no scaling itself.
PaperFit paper_fit(uint32_t width, uint32_t height) {
  PaperFit fit;
  // Only width triggers shrinking: a 144 x 1000 picture stays whole. Zero height leaves here,
  // before the division.
  if (width <= kMaxDots || height == 0) return fit;
  double r =
      std::min(static_cast<double>(kMaxDots) / width, static_cast<double>(kMaxDots) / height);
  auto scaled = [r](uint32_t n) {
    // Rounds to nearest but never to zero: 1000 x 2 has r = 0.144, and its height of 0.288 becomes
    // 1.
    return std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(n * r + 0.5)));
  };
  fit.shrinks = true;
  fit.width = scaled(width);
  fit.height = scaled(height);
  // Picks the source pixel under the centre of each target pixel: from 288 to 144, index 0 reads 1
  // and index 143 reads 287.
  auto source = [](uint32_t i, uint32_t from, uint32_t to) {
    return std::min<uint32_t>(from - 1, static_cast<uint32_t>((static_cast<uint64_t>(i) * 2 + 1) *
                                                              from / (uint64_t{2} * to)));
  };
  for (uint32_t y = 0; y < fit.height; ++y) fit.rows.push_back(source(y, height, fit.height));
  for (uint32_t x = 0; x < fit.width; ++x) fit.columns.push_back(source(x, width, fit.width));
  return fit;
}

Rgba8 fit_to_paper(const Rgba8& picture) {
  const PaperFit fit = paper_fit(picture.width, picture.height);
  if (!fit.shrinks) return picture;
  Rgba8 out;
  out.width = fit.width;
  out.height = fit.height;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      const uint8_t* src =
          &picture.pixels[(static_cast<size_t>(fit.rows[y]) * picture.width + fit.columns[x]) * 4];
      std::copy(src, src + 4, &out.pixels[(static_cast<size_t>(y) * out.width + x) * 4]);
    }
  }
  return out;
}

Result<void> append_raster_command(const Rgba8& picture, std::string& out) {
  // Height and row bytes each go out as two bytes, low first. Both limits are checked before
  // anything is appended, so a failure leaves `out` unchanged.
  if (picture.height >= 65536) return Error("Bit image height invalid data");
  const uint32_t row_bytes = (picture.width + 7) / 8;
  if (row_bytes >= 65536) return Error("Bit image width invalid data");
  out.append("\x1D\x76\x30\x00", 4);
  out.push_back(static_cast<char>(row_bytes & 0xFF));
  out.push_back(static_cast<char>(row_bytes >> 8));
  out.push_back(static_cast<char>(picture.height & 0xFF));
  out.push_back(static_cast<char>(picture.height >> 8));
  size_t start = out.size();
  // Zero bits stay white, including the padding after the last pixel of a row.
  out.resize(start + static_cast<size_t>(row_bytes) * picture.height, '\0');
  char* rows = out.data() + start;
  const uint8_t* px = picture.pixels.data();
  for (uint32_t y = 0; y < picture.height; ++y) {
    char* row = rows + static_cast<size_t>(y) * row_bytes;
    for (uint32_t x = 0; x < picture.width; ++x, px += 4) {
      uint32_t a = px[3];
      auto over_white = [a](uint32_t c) { return (c * a + 255 * (255 - a)) / 255; };
      // The weights add up to 10000, so white stays 255. A fully transparent pixel also gives 255
      // and prints nothing.
      uint32_t grey =
          (2126 * over_white(px[0]) + 7152 * over_white(px[1]) + 722 * over_white(px[2])) / 10000;
      // The leftmost pixel is the high bit: x = 10 sets 0x20 in byte 1.
      if (grey < 129) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
  }
  return success();
}

}  // namespace tav::printing
