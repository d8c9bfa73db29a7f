// The UI's emoji in the program's window: the magnifier of the ticket history's own "Filtros
// Avanzados" button, as the till shows it, paints as a picture in colour (the machine's colour
// emoji font), not as an empty box or an outline in the button's text colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "till_run.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

// How far a pixel stands from every blend of the button's colour with its white text: an
// edge of a glyph drawn in the text's ink is such a blend.
double off_the_ink(Rgb p, Rgb button) {
  const double d[3] = {255.0 - button.r, 255.0 - button.g, 255.0 - button.b};
  const double v[3] = {double(p.r - button.r), double(p.g - button.g), double(p.b - button.b)};
  const double t = std::clamp((v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) /
                                  std::max(1.0, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]),
                              0.0, 1.0);
  double off = 0;
  for (int i = 0; i < 3; ++i) off = std::max(off, std::abs(v[i] - t * d[i]));
  return off;
}

// The pixels of the box in a colour that neither the button nor its text's ink has, nor any
// blend of the two (clearly coloured: channels 40 or more apart, and 16 or more off every such
// blend), by colour (eight levels a channel). A glyph drawn in the text's ink, an outline or an
// empty box, shows none; the colour picture's blue lens does.
std::map<int, int> glyph_colours(const ScreenImage& screen, int left, int top, int right,
                                 int bottom, Rgb button) {
  std::map<int, int> pixels;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      Rgb p = screen.at(x, y);
      if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) < 40) continue;
      if (off_the_ink(p, button) < 16) continue;
      ++pixels[(p.r / 32) << 6 | (p.g / 32) << 3 | p.b / 32];
    }
  }
  return pixels;
}

TEST(EmojiWindow, TheHistoryFilterMagnifierPaintsInColour) {
  TillRun run;
  ASSERT_EQ(run.failure(), "");
  ASSERT_EQ(run.start_program(), "");
  ASSERT_EQ(run.push_catalogue(), "");
  std::vector<TillStep> steps;
  ASSERT_EQ(run.lay_out("history", steps), "");
  ASSERT_EQ(steps.size(), 4u);
  ASSERT_EQ(run.play(steps[0]), "");
  ASSERT_EQ(run.play(steps[1]), "");
  const TillStep& filters = steps[2];
  const TillStep& glyph = steps[3];
  ASSERT_EQ(glyph.name, "magnifier");
  ASSERT_TRUE(run.shows(filters)) << "the ticket history's filter button does not show";
  run.screenshot("emoji-magnifier");
  ASSERT_TRUE(wait_until_still(run.display(), 120ms, 5s));
  auto screen = capture_screen(run.display());
  ASSERT_TRUE(screen.has_value());
  ASSERT_EQ(run.close_program(), "");

  // The glyph's box as Chromium lays it out, with room for the window's own font metrics.
  std::map<int, int> colours =
      glyph_colours(*screen, glyph.left - 3, glyph.top - 3, glyph.left + glyph.width + 3,
                    glyph.top + glyph.height + 3, filters.rgb);
  std::ostringstream seen;
  int coloured = 0;
  for (const auto& [colour, count] : colours) {
    seen << " rgb(" << (colour >> 6) * 32 << ", " << (colour >> 3 & 7) * 32 << ", "
         << (colour & 7) * 32 << ") " << count;
    coloured += count;
  }
  std::printf("[ emoji window ] %d coloured pixels in the magnifier:%s\n", coloured,
              seen.str().c_str());
  // At the button's 14 pixels the lens alone is some thirty pixels.
  EXPECT_GE(coloured, 15) << "the emoji paints without colour (no colour emoji font?);"
                          << " colours seen:" << seen.str() << "; see " << run.shots().string()
                          << "/emoji-magnifier.png";
}

}  // namespace
}  // namespace tav::test
