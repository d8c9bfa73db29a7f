// The pixel operations of picture preparation.
#include "pictures/picture_steps.h"

#include <algorithm>
#include <cstring>

namespace tav::pictures {
namespace {

using printing::Picture;

uint32_t max_sample(const Picture& p) { return p.depth == 16 ? 65535u : 255u; }

// `i` counts samples, not bytes: at 16 bits, sample 3 starts at byte 6. The bytes are copied in
// the machine's own order, as reading them through a cast pointer would break the aliasing rules.
uint32_t get(const Picture& p, size_t i) {
  if (p.depth == 16) {
    uint16_t v;
    std::memcpy(&v, p.samples.data() + i * 2, 2);
    return v;
  }
  return p.samples[i];
}

// The value is cut to the sample's width without clamping, so callers bring it into range first.
void set(Picture& p, size_t i, uint32_t v) {
  if (p.depth == 16) {
    const auto s = static_cast<uint16_t>(v);
    std::memcpy(p.samples.data() + i * 2, &s, 2);
  } else {
    p.samples[i] = static_cast<uint8_t>(v);
  }
}

bool has_alpha(const Picture& p) { return p.channels == 2 || p.channels == 4; }
uint8_t colour_channels(const Picture& p) { return p.channels >= 3 ? 3 : 1; }
size_t pixel_count(const Picture& p) { return size_t{p.width} * p.height; }

// Calls `f` on colour or grey samples and steps over alpha: in RGBA, pixel 2 visits samples 8, 9
// and 10 and leaves 11.
template <class F>
void each_colour_sample(Picture& p, F f) {
  const size_t n = pixel_count(p);
  const uint8_t cc = colour_channels(p);
  for (size_t px = 0; px < n; ++px) {
    for (uint8_t c = 0; c < cc; ++c) {
      const size_t i = px * p.channels + c;
      set(p, i, f(get(p, i)));
    }
  }
}

}  // namespace

Picture greyscale(const Picture& p) {
  if (p.channels < 3) return p;
  Picture out;
  out.width = p.width;
  out.height = p.height;
  out.depth = p.depth;
  out.channels = has_alpha(p) ? 2 : 1;
  out.samples.resize(pixel_count(p) * out.channels * (p.depth / 8));
  for (size_t px = 0, n = pixel_count(p); px < n; ++px) {
    const size_t s = px * p.channels;
    set(out, px * out.channels, bt709_grey(get(p, s), get(p, s + 1), get(p, s + 2)));
    if (has_alpha(p)) set(out, px * out.channels + 1, get(p, s + 3));
  }
  return out;
}

void brighten(Picture& p, int amount) {
  // Signed 64-bit arithmetic lets a negative amount clamp instead of wrapping: 100 - 400 gives
  // -300, stored as 0.
  const int64_t m = max_sample(p);
  each_colour_sample(p, [&](uint32_t v) {
    return static_cast<uint32_t>(std::clamp<int64_t>(int64_t{v} + amount, 0, m));
  });
}

void contrast(Picture& p, float value) {
  const float f = ((100.0f + value) / 100.0f) * ((100.0f + value) / 100.0f);
  const auto m = static_cast<float>(max_sample(p));
  each_colour_sample(p, [&](uint32_t v) {
    // A value of 25 gives f = 1.5625, which spreads samples away from mid-scale: 8-bit 129 becomes
    // 129.84 and is stored as 129.
    const float c = ((static_cast<float>(v) / m - 0.5f) * f + 0.5f) * m;
    return static_cast<uint32_t>(std::clamp(c, 0.0f, m));
  });
}

std::vector<uint8_t> to_rgba8(const Picture& p) {
  std::vector<uint8_t> out(pixel_count(p) * 4);
  // 65535 / 257 is exactly 255, so full scale maps to full scale.
  auto eight = [&](uint32_t v) { return static_cast<uint8_t>(p.depth == 16 ? v / 257 : v); };
  for (size_t px = 0, n = pixel_count(p); px < n; ++px) {
    const size_t s = px * p.channels;
    uint8_t* d = &out[px * 4];
    if (p.channels >= 3) {
      d[0] = eight(get(p, s));
      d[1] = eight(get(p, s + 1));
      d[2] = eight(get(p, s + 2));
    } else {
      d[0] = d[1] = d[2] = eight(get(p, s));
    }
    d[3] = has_alpha(p) ? eight(get(p, s + p.channels - 1)) : 255;
  }
  return out;
}

std::vector<uint8_t> threshold_ticket_image(uint32_t width, uint32_t height,
                                            const std::vector<uint8_t>& rgba, uint8_t threshold) {
  const size_t n = size_t{width} * height;
  std::vector<uint8_t> out(n * 4);
  for (size_t px = 0; px < n; ++px) {
    // Red alone is enough after to_rgba8 of a grey picture. The test is strict: at threshold 128,
    // a 128 stays black.
    const uint8_t v = rgba[px * 4] > threshold ? 255 : 0;
    out[px * 4 + 0] = v;
    out[px * 4 + 1] = v;
    out[px * 4 + 2] = v;
    out[px * 4 + 3] = 255;
  }
  return out;
}

Picture inline_black_and_white(const Picture& p) {
  Picture out;
  out.width = p.width;
  out.height = p.height;
  out.channels = 4;
  out.depth = 8;
  // At 16 bits, +50 is a fraction of one 8-bit level (257 units), so the cut at 79 does not carry
  // over and the steps are run: white begins near 32965, not at 79 * 257 = 20303.
  if (p.depth != 8) {
    Picture g = greyscale(p);
    brighten(g, 50);
    contrast(g, 25.0f);
    out.samples = threshold_ticket_image(p.width, p.height, to_rgba8(g), 128);
    return out;
  }
  const size_t n = pixel_count(p);
  out.samples.resize(n * 4);
  for (size_t px = 0; px < n; ++px) {
    const uint8_t* s = &p.samples[px * p.channels];
    const uint32_t grey = p.channels >= 3 ? bt709_grey(s[0], s[1], s[2]) : s[0];
    // Grey 78 would be 128 after brightening and 128.28 after contrast, truncated to 128 and so
    // black; 79 ends at 129 and is white. Alpha takes no part.
    const uint8_t v = inline_grey_is_white(grey) ? 255 : 0;
    uint8_t* d = &out.samples[px * 4];
    d[0] = d[1] = d[2] = v;
    d[3] = 255;
  }
  return out;
}

}  // namespace tav::pictures
