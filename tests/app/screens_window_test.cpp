// The till's screens in the program's own window, at full screen and at its own 800 x 600 out
// of it: every closed select shows its value legibly on a field of its palette in both themes,
// each section of a combined menu of three is tapped where it shows and its picks show under its
// name, clear of the add button, which adds the menus, and the payment dialog with five payments
// keeps its footer and "Confirmar Pago" in the window, the last payment in view and, at 800 x
// 600, the list's scroll bar. The steps are laid out in Chromium from the same build; what the
// window paints is read from the screen.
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

double luminance(Rgb c) {
  auto channel = [](int v) {
    double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrast(Rgb a, Rgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string text(Rgb c) {
  std::ostringstream out;
  out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
  return out.str();
}

// A closed select as the window paints it: its field (the colour most of its inside shows),
// the pixel of its value (the left part, clear of the arrow) and of its arrow (the right end)
// that stand out most from the field, and their contrasts with it.
struct SelectLook {
  Rgb field, value, arrow;
  double value_contrast = 0, arrow_contrast = 0;

  std::string describe() const {
    std::ostringstream out;
    out.precision(3);
    out << "field " << text(field) << ", value " << text(value) << " (" << value_contrast
        << ":1), arrow " << text(arrow) << " (" << arrow_contrast << ":1)";
    return out.str();
  }
};

SelectLook read_select(const ScreenImage& screen, int left, int top, int width, int height) {
  const int x0 = std::max(left + 3, 0), x1 = std::min(left + width - 3, screen.width);
  const int y0 = std::max(top + 3, 0), y1 = std::min(top + height - 3, screen.height);
  std::map<int, int> counts;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      Rgb p = screen.at(x, y);
      ++counts[p.r << 16 | p.g << 8 | p.b];
    }
  }
  SelectLook look;
  if (counts.empty()) return look;
  int field = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
              })->first;
  look.field = {field >> 16, field >> 8 & 0xff, field & 0xff};
  auto most = [&](int from, int to, Rgb& best, double& best_contrast) {
    best = look.field;
    best_contrast = 1;
    for (int y = y0; y < y1; ++y) {
      for (int x = std::max(from, x0); x < std::min(to, x1); ++x) {
        double c = contrast(screen.at(x, y), look.field);
        if (c > best_contrast) {
          best_contrast = c;
          best = screen.at(x, y);
        }
      }
    }
  };
  most(x0, left + width * 6 / 10, look.value, look.value_contrast);
  most(left + width - 32, x1, look.arrow, look.arrow_contrast);
  return look;
}

// The strongest contrast that the right end of a list's box (where a scroll bar stands, clear of
// its entries) shows against what the list stands on, read just right of it.
double scroll_bar_contrast(const ScreenImage& screen, int left, int top, int width, int height) {
  const int right = left + width;
  const Rgb field = screen.at(std::min(right + 3, screen.width - 1), top + height / 2);
  double best = 1;
  for (int y = std::max(top, 0); y < std::min(top + height, screen.height); ++y) {
    for (int x = std::max(right - 3, 0); x < std::min(right, screen.width); ++x) {
      best = std::max(best, contrast(screen.at(x, y), field));
    }
  }
  return best;
}

bool is_select(const std::string& name) {
  return name.rfind("method-", 0) == 0 || name.rfind("payment-printer-", 0) == 0;
}

void walk(bool windowed) {
  TillRun run;
  ASSERT_EQ(run.failure(), "");
  ASSERT_EQ(run.start_program(), "");
  ASSERT_EQ(run.push_catalogue(), "");
  std::vector<TillStep> steps;
  ASSERT_EQ(run.lay_out(windowed ? "screens-small" : "screens", steps), "");
  if (windowed) {
    ASSERT_EQ(run.leave_fullscreen(), "");
  }
  auto window = wait_for_window(run.display(), "Tavolerina Admin", 5s);
  ASSERT_TRUE(window.has_value());
  auto origin = screen_origin(run.display(), window->id);
  ASSERT_TRUE(origin.has_value());
  const std::string size = windowed ? "small" : "full";

  int selects = 0;
  for (const TillStep& s : steps) {
    SCOPED_TRACE(s.name);
    if (is_select(s.name)) {
      // Placed, not clicked. The field is the palette's in Chromium; a window that paints
      // another shows it here, so the wait only lets the dialog settle.
      run.shows(s, 5s);
      run.screenshot("screens-" + size + "-" + s.name);
      ASSERT_TRUE(wait_until_still(run.display(), 120ms, 5s));
      auto screen = capture_screen(run.display());
      ASSERT_TRUE(screen.has_value());
      SelectLook look =
          read_select(*screen, s.left + origin->first, s.top + origin->second, s.width, s.height);
      std::printf("[ screens window ] %s %s: %s\n", size.c_str(), s.name.c_str(),
                  look.describe().c_str());
      EXPECT_GE(look.value_contrast, 4.5) << look.describe();
      EXPECT_GE(look.arrow_contrast, 3.0) << look.describe();
      ++selects;
      continue;
    }
    if (s.name.rfind("picked:", 0) == 0) {
      // A section's line of picks under its name, once the section's picker has closed: the
      // add band below must leave it in view.
      int pixels = run.text_pixels(s);
      for (auto until = std::chrono::steady_clock::now() + 5s;
           pixels < 20 && std::chrono::steady_clock::now() < until;)
        pixels = run.text_pixels(s);
      std::printf("[ screens window ] %s %s: %d pixels of text\n", size.c_str(), s.name.c_str(),
                  pixels);
      if (pixels < 20) run.screenshot("screens-" + size + "-" + s.name);
      EXPECT_GE(pixels, 20) << "the picks do not show in the window";
      continue;
    }
    if (s.name == "payment-last") {
      // The payment just added, in view in its list.
      EXPECT_GE(run.text_pixels(s), 20) << "the fifth payment is not in view";
      continue;
    }
    if (s.name == "payment-list") {
      // At 800 x 600 the five payments are more than the list shows: its scroll bar says so.
      if (!windowed) continue;
      ASSERT_TRUE(wait_until_still(run.display(), 120ms, 5s));
      auto screen = capture_screen(run.display());
      ASSERT_TRUE(screen.has_value());
      const double bar = scroll_bar_contrast(*screen, s.left + origin->first,
                                             s.top + origin->second, s.width, s.height);
      std::printf("[ screens window ] %s payments' scroll bar: %.3g:1\n", size.c_str(), bar);
      EXPECT_GE(bar, 3.0) << "the list of payments shows no scroll bar";
      run.screenshot("screens-" + size + "-payment-list");
      continue;
    }
    if (s.name == "footer") {
      // The footer in the window where Chromium put it, "Por comensales" and its figure on it.
      EXPECT_TRUE(run.shows(s)) << "the payment dialog's footer is not in the window";
      EXPECT_GE(run.text_pixels(s), 20) << "the payment dialog's footer shows no text";
      run.screenshot("screens-" + size + "-payments");
      continue;
    }
    // The combined menu's steps land where Chromium lays them out only if the menu shows whole
    // in the window: the box of its sections scrolled, or the add button's band over a section,
    // and a tap misses its target.
    const bool in_menu = s.name.rfind("tab:", 0) == 0 || s.name == "diners" ||
                         s.name.rfind("section:", 0) == 0 || s.name.rfind("pick:", 0) == 0 ||
                         s.name == "add-menus";
    ASSERT_EQ(run.play(s), "") << (in_menu ? "the combined menu does not show whole" : "");
    if (s.name == "add-menus") run.screenshot("screens-" + size + "-menus-added");
    if (s.name == "confirm") {
      auto receipt = run.cocina().next_timed_ticket(15s);
      ASSERT_TRUE(receipt.has_value()) << "no customer ticket: \"Confirmar Pago\" was not reached";
      EXPECT_NE(receipt->bytes.find("24.00"), std::string::npos);
    }
  }
  EXPECT_EQ(selects, 4);
  ASSERT_EQ(run.close_program(), "");
}

TEST(ScreensWindow, AtFullScreenSelectsReadWellAndMenusAndFivePaymentsFit) { walk(false); }

TEST(ScreensWindow, AtItsWindowedSizeSelectsReadWellAndMenusAndFivePaymentsFit) { walk(true); }

}  // namespace
}  // namespace tav::test
