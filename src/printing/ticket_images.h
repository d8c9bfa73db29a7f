// The prepared pictures of one print request, looked up by the renderer.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tav::printing {

// A decoded raster picture. Samples are interleaved row by row: 1 channel grey, 2 grey+alpha,
// 3 RGB, 4 RGBA; depth 8 stores one byte per sample, depth 16 two bytes in native order.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t channels = 4;
  uint8_t depth = 8;
  std::vector<uint8_t> samples;
};

// Key: an image element's `url` exactly as sent, or "base64_image_<position>" for one given
// by `base64_data` (position counted from 0 over all elements of the ticket). A picture wider
// than the paper may come already sampled down the way the renderer fits it (paper_fit).
using TicketImages = std::map<std::string, Picture>;

}  // namespace tav::printing
