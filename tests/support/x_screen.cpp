// Screen captures through Xlib, PNG files through libpng, clicks through xcb's XTest, keys
// through xdotool.
#include "support/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "support/program.h"

namespace tav::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  unsigned long max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

// Runs `act` (a key) on the screen as it shows now, then waits until the screen shows
// something else and stands still: what the act must cause has been drawn. The act's failure,
// or what did not change within `limit`; empty on success.
std::string until_changed(const std::string& display, const std::function<std::string()>& act,
                          std::chrono::milliseconds limit) {
  std::optional<ScreenImage> before = capture_screen(display);
  if (!before) return "the screen cannot be read";
  if (std::string failed = act(); !failed.empty()) return failed;
  for (auto until = Clock::now() + limit; Clock::now() < until;) {
    auto now = capture_screen(display);
    if (now && !(*now == *before)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      if (wait_until_still(display, 120ms, std::max(left, 1000ms))) return "";
      return "the screen never settled";
    }
    std::this_thread::sleep_for(30ms);
  }
  return "the screen did not change within " + std::to_string(limit.count()) + " ms";
}

}  // namespace

Rgb ScreenImage::at(int x, int y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return {};
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return {p[0], p[1], p[2]};
}

std::optional<ScreenImage> capture_screen(const std::string& display) {
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return std::nullopt;
  Window root = DefaultRootWindow(dpy);
  XWindowAttributes attrs;
  XGetWindowAttributes(dpy, root, &attrs);
  XImage* img = XGetImage(dpy, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  std::optional<ScreenImage> out;
  if (img != nullptr) {
    ScreenImage s;
    s.width = attrs.width;
    s.height = attrs.height;
    s.rgb.resize(static_cast<size_t>(s.width) * s.height * 3);
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        unsigned long px = XGetPixel(img, x, y);
        uint8_t* p = &s.rgb[(static_cast<size_t>(y) * s.width + x) * 3];
        p[0] = static_cast<uint8_t>(channel(px, img->red_mask));
        p[1] = static_cast<uint8_t>(channel(px, img->green_mask));
        p[2] = static_cast<uint8_t>(channel(px, img->blue_mask));
      }
    }
    XDestroyImage(img);
    out = std::move(s);
  }
  XCloseDisplay(dpy);
  return out;
}

bool write_png(const ScreenImage& image, const std::filesystem::path& file) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png && info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
      png_write_row(png, &image.rgb[static_cast<size_t>(y) * image.width * 3]);
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}

bool close_to(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

PixelWait wait_for_pixel(const std::string& display, int x, int y, Rgb expected, int tolerance,
                         std::chrono::milliseconds limit) {
  PixelWait result;
  auto until = Clock::now() + limit;
  do {
    if (auto screen = capture_screen(display)) {
      result.seen = screen->at(x, y);
      if (close_to(result.seen, expected, tolerance)) {
        result.matched = true;
        return result;
      }
    }
    std::this_thread::sleep_for(30ms);
  } while (Clock::now() < until);
  return result;
}

bool wait_until_still(const std::string& display, std::chrono::milliseconds interval,
                      std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  std::optional<ScreenImage> last = capture_screen(display);
  while (Clock::now() < until) {
    std::this_thread::sleep_for(interval);
    auto now = capture_screen(display);
    if (now && last && *now == *last) return true;
    last = std::move(now);
  }
  return false;
}

std::string click_at(const std::string& display, int x, int y, Clock::time_point* clicked) {
  // xcb, not Xlib: a test that runs GTK in its own process may click while GDK holds Xlib's
  // process-wide lock (see x_session.cpp).
  int screen = 0;
  xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
  struct Disconnect {
    xcb_connection_t* c;
    ~Disconnect() { xcb_disconnect(c); }
  } disconnect{c};
  if (xcb_connection_has_error(c) != 0) return "cannot connect to display " + display;
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
  if (xtest == nullptr || !xtest->present) return "the display has no XTest";
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return "the display has no screen " + std::to_string(screen);
  const xcb_window_t root = it.data->root;
  // The display has handled every request sent before it once this round trip returns.
  auto taken = [c] {
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return xcb_connection_has_error(c) == 0;
  };
  constexpr uint8_t kAbsolute = 0, kLeftButton = 1;
  // Through the next pixel, so that the window sees the pointer move even when it already
  // stood at the point (a second click where the last one was), as a hand's would.
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, kAbsolute, XCB_CURRENT_TIME, root,
                      static_cast<int16_t>(x + 1), static_cast<int16_t>(y), 0);
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, kAbsolute, XCB_CURRENT_TIME, root,
                      static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
  xcb_test_fake_input(c, XCB_BUTTON_PRESS, kLeftButton, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  if (!taken()) return "the display did not take the press";
  // A release in the same instant as its press is now and then lost in the window; a hand
  // holds the button longer than this.
  std::this_thread::sleep_for(12ms);
  const Clock::time_point released = Clock::now();
  xcb_test_fake_input(c, XCB_BUTTON_RELEASE, kLeftButton, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  if (!taken()) return "the display did not take the release";
  if (clicked) *clicked = released;
  return "";
}

namespace {

// Runs xdotool with `args` on the display; its failure, or "".
std::string run_xdotool(const std::string& display, const std::vector<std::string>& args) {
  Program run("/usr/bin/xdotool", args, {{"DISPLAY", display}});
  auto status = run.wait_exit(10s);
  if (!status) {
    run.stop();
    return "xdotool did not finish within 10 s";
  }
  if (*status != 0) return "xdotool failed (" + std::to_string(*status) + "): " + run.err();
  return "";
}

bool has_xdotool() { return ::access("/usr/bin/xdotool", X_OK) == 0; }

}  // namespace

std::string press_keys(const std::string& display, const std::vector<std::string>& keys,
                       std::chrono::milliseconds limit) {
  if (!has_xdotool()) return "xdotool is not installed";
  for (const std::string& key : keys) {
    std::string failed = until_changed(
        display,
        [&] {
          return run_xdotool(display, {"key", key});
        },
        limit);
    if (!failed.empty()) return key + ": " + failed;
  }
  return "";
}

std::string wheel_down_at(const std::string& display, int x, int y, int notches,
                          std::chrono::milliseconds limit) {
  if (!has_xdotool()) return "xdotool is not installed";
  // Button 5 is the wheel turned down.
  const std::vector<std::string> args{
      "mousemove", std::to_string(x),       std::to_string(y), "click",
      "--repeat",  std::to_string(notches), "--delay",         "30",
      "5"};
  return until_changed(
      display, [&] { return run_xdotool(display, args); }, limit);
}

}  // namespace tav::test
