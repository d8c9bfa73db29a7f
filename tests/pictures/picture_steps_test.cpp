// The pixel steps, and the integer form of the inline treatment against the steps themselves
// for every 8-bit input.
#include "pictures/picture_steps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tav::pictures {
namespace {

using printing::Picture;

// The height follows from the sample count, 768 / 3 / 256 = 1 for a row of 256 colours, and must
// be worked out before samples is moved away.
Picture rgb_picture(std::vector<uint8_t> samples, uint32_t width) {
  Picture p;
  p.width = width;
  p.height = static_cast<uint32_t>(samples.size() / 3 / width);
  p.channels = 3;
  p.samples = std::move(samples);
  return p;
}

// Greyscale, brighten +50, contrast 25, RGBA, threshold 128, one step after the other.
std::vector<uint8_t> by_the_steps(const Picture& p) {
  Picture g = greyscale(p);
  // This and the contrast step change g in place; p stays as it was, so the caller can pass the
  // same picture to the integer form.
  brighten(g, 50);
  contrast(g, 25.0f);
  return threshold_ticket_image(p.width, p.height, to_rgba8(g), 128);
}

TEST(PictureSteps, IntegerFormEqualsTheStepsForEveryGreyValue) {
  Picture grey;
  grey.width = 256;
  grey.height = 1;
  grey.channels = 1;
  for (int v = 0; v < 256; ++v) grey.samples.push_back(static_cast<uint8_t>(v));
  EXPECT_EQ(inline_black_and_white(grey).samples, by_the_steps(grey));
  // The two greys at the edge: brightening makes 78 into 128 and 79 into 129, and after the
  // contrast step they still lie on either side of the strict threshold of 128.
  EXPECT_EQ(inline_black_and_white(grey).samples[78 * 4], 0);
  EXPECT_EQ(inline_black_and_white(grey).samples[79 * 4], 255);
}

TEST(PictureSteps, IntegerFormEqualsTheStepsForEveryRgbColour) {
  // All 2^24 colours, one row of 256 blues per (red, green) pair.
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      std::vector<uint8_t> row;
      // Blue runs innermost, so a pixel's column in the row is its blue value.
      for (int b = 0; b < 256; ++b) {
        row.push_back(static_cast<uint8_t>(r));
        row.push_back(static_cast<uint8_t>(g));
        row.push_back(static_cast<uint8_t>(b));
      }
      const Picture p = rgb_picture(std::move(row), 256);
      const auto fast = inline_black_and_white(p).samples;
      const auto slow = by_the_steps(p);
      if (fast != slow) {
        size_t i = 0;
        while (fast[i] == slow[i]) ++i;
        // i counts bytes, four to a pixel: a difference at byte 317 is column 79, hence blue 79.
        FAIL() << "differs at r=" << r << " g=" << g << " b=" << i / 4;
      }
    }
  }
}

TEST(PictureSteps, KnownColoursAndTransparency) {
  // Pure red has Y = 54 (black), pure green Y = 182 (white).
  EXPECT_EQ(bt709_grey(255, 0, 0), 54u);
  // Green weighs 0.7152 in BT.709 and red 0.2126: 255 times these is 182.4 and 54.2.
  EXPECT_EQ(bt709_grey(0, 255, 0), 182u);
  Picture p;
  p.width = 4;
  p.height = 1;
  p.channels = 4;
  // The last two pixels are fully transparent. They keep their black and white and come out
  // opaque, so alpha is ignored and not blended with the paper.
  p.samples = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 255, 255, 255, 0};
  EXPECT_EQ(
      inline_black_and_white(p).samples,
      (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}));
}

TEST(PictureSteps, ThresholdLooksAtRedOnlyAndIsStrict) {
  // Red 128 gives black although green and blue are 255; red 129 gives white although they are 0.
  // Alpha 0 becomes 255 in both.
  const std::vector<uint8_t> in = {128, 255, 255, 0, 129, 0, 0, 0};
  EXPECT_EQ(threshold_ticket_image(2, 1, in, 128),
            (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
}

TEST(PictureSteps, BrightenClampsColourAndKeepsAlpha) {
  Picture p;
  p.width = 1;
  p.height = 1;
  p.channels = 4;
  p.samples = {200, 100, 7, 77};
  brighten(p, -400);
  EXPECT_EQ(p.samples, (std::vector<uint8_t>{0, 0, 0, 77}));
  Picture deep;
  deep.width = 2;
  deep.height = 1;
  deep.channels = 1;
  deep.depth = 16;
  const uint16_t values[2] = {1000, 300};
  deep.samples.resize(4);
  // samples holds bytes, so a 16-bit value takes two of them in the machine's own order; memcpy
  // moves them without alignment trouble.
  std::memcpy(deep.samples.data(), values, 4);
  // The amount is not scaled to the depth: 1000 - 400 is 600, and 300 - 400 is clamped to 0.
  brighten(deep, -400);
  uint16_t out[2];
  std::memcpy(out, deep.samples.data(), 4);
  EXPECT_EQ(out[0], 600);
  EXPECT_EQ(out[1], 0);
}

}  // namespace
}  // namespace tav::pictures
