// What window tests see of a private X display and the input they give it: the screen's
// pixels (with a PNG copy to look at), synthetic clicks sent to the display itself and keys
// through xdotool.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tav::test {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom, three bytes a pixel

  Rgb at(int x, int y) const;
  bool operator==(const ScreenImage& o) const {
    return width == o.width && height == o.height && rgb == o.rgb;
  }
};

// The root window's pixels; none when the display cannot be read.
std::optional<ScreenImage> capture_screen(const std::string& display);

// Writes the image as an 8-bit RGB PNG; false on failure.
bool write_png(const ScreenImage& image, const std::filesystem::path& file);

// Each channel within `tolerance`.
bool close_to(Rgb a, Rgb b, int tolerance);

// Polls until the pixel at (x, y) is within `tolerance` of `expected`; the last colour seen
// when it does not come within `limit`.
struct PixelWait {
  bool matched = false;
  Rgb seen;
};
PixelWait wait_for_pixel(const std::string& display, int x, int y, Rgb expected, int tolerance,
                         std::chrono::milliseconds limit);

// Polls until two captures `interval` apart are equal (no transition or load still drawing);
// false when the screen keeps changing for `limit`.
bool wait_until_still(const std::string& display, std::chrono::milliseconds interval,
                      std::chrono::milliseconds limit);

// Moves the pointer to (x, y) and clicks the first button there, with input events sent
// straight to the display (XTest), and returns once the display has taken the release: no
// helper program runs, so nothing but the click lies between the call and the page's answer.
// `clicked`, when given, gets the moment the release went to the display, the moment a page
// acts on a click. The failure's text, or empty on success.
std::string click_at(const std::string& display, int x, int y,
                     std::chrono::steady_clock::time_point* clicked = nullptr);

// Presses and releases each key (X keysym names: "Down", "Return") in turn with xdotool, to
// the window that has the focus, each once the screen has shown what the one before caused (a
// popup opened, a row marked), within `limit` for each; the failure's text, or empty on
// success.
std::string press_keys(const std::string& display, const std::vector<std::string>& keys,
                       std::chrono::milliseconds limit = std::chrono::seconds(10));

// Turns the wheel down `notches` times with the pointer at (x, y), as a reader scrolls the part
// of the page under it, and returns once the screen has shown the scroll, within `limit`; the
// failure's text, or empty on success.
std::string wheel_down_at(const std::string& display, int x, int y, int notches,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace tav::test
