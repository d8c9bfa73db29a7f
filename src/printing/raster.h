// Conversion of a picture into the ESC/POS raster bit-image command.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/result.h"

namespace tav::printing {

struct Rgba8 {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes per pixel, row by row
};

inline constexpr uint32_t kMaxDots = 144;  // dots per row the tickets use

// Pictures wider than 144 shrink (nearest neighbour, aspect kept) to fit 144 x 144.
Rgba8 fit_to_paper(const Rgba8& picture);

// The sampling fit_to_paper applies to a picture of `width` x `height`: the source row of
// every row and the source column of every column, both ascending. `shrinks` is false (and
// the lists empty) for a picture it keeps whole. The picture preparation samples with it
// straight after decoding, so a picture sampled there passes fit_to_paper unchanged.
struct PaperFit {
  bool shrinks = false;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> rows;
  std::vector<uint32_t> columns;
};
PaperFit paper_fit(uint32_t width, uint32_t height);

// Lays the picture over white, thresholds its Rec. 709 grey and appends GS v 0 with the rows.
Result<void> append_raster_command(const Rgba8& picture, std::string& out);

}  // namespace tav::printing
