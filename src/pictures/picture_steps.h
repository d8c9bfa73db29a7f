// Pixel operations on decoded pictures: greyscale, brighten, contrast, RGBA and threshold.
#pragma once

#include <cstdint>
#include <vector>

#include "printing/ticket_images.h"

namespace tav::pictures {

// BT.709 weights in integers, truncating: (1063 R + 3576 G + 361 B) / 5000.
inline uint32_t bt709_grey(uint32_t r, uint32_t g, uint32_t b) {
  return (1063 * r + 3576 * g + 361 * b) / 5000;
}

// The step-by-step forms. Colour pictures become grey (alpha kept); grey ones stay.
printing::Picture greyscale(const printing::Picture& p);
// Adds `amount` to every colour channel in the channel's own units, clamped; alpha unchanged.
void brighten(printing::Picture& p, int amount);
// f = ((100 + value) / 100)^2; c -> ((c / M - 0.5) * f + 0.5) * M in float, clamped, truncated.
void contrast(printing::Picture& p, float value);
// 8-bit RGBA: grey g gives (g, g, g); 16-bit samples are scaled down; alpha 255 when absent.
std::vector<uint8_t> to_rgba8(const printing::Picture& p);

// White (255,255,255,255) where the red sample is above `threshold`, else opaque black.
std::vector<uint8_t> threshold_ticket_image(uint32_t width, uint32_t height,
                                            const std::vector<uint8_t>& rgba, uint8_t threshold);

// The whole inline-picture treatment: greyscale, brighten +50, contrast 25, RGBA, threshold
// 128. 8-bit pictures take the integer form below; deeper ones go step by step.
printing::Picture inline_black_and_white(const printing::Picture& p);

// For an 8-bit grey value, what the treatment above makes of it: grey + 50 = 129 is the first
// value that the contrast lifts above 128.
inline bool inline_grey_is_white(uint32_t grey) { return grey >= 79; }

}  // namespace tav::pictures
