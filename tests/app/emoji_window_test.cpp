// The UI's emoji in the program's window: the magnifier of the ticket history's "Filtros
// Avanzados" button, drawn by the window's web view with the UI's font stack, paints as a
// picture in colour (the machine's colour emoji font), not as an empty box or a grey outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <thread>

#include "app/app_context.h"
#include "commands/dispatcher.h"
#include "shell/shell.h"
#include "support/temp_dir.h"
#include "support/x_screen.h"
#include "support/x_session.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

// The glyph alone, large, on white, in this box of the screen (the window is full screen).
constexpr struct { int left = 100, top = 100, size = 240; } kBox;
constexpr Rgb kWhite{255, 255, 255};
constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><style>
  html, body { margin: 0; background: #ffffff; }
  #emoji { position: fixed; left: 100px; top: 100px; width: 240px; height: 240px;
           font: 180px/240px 'Nunito Sans', sans-serif; text-align: center; }
</style></head><body><div id="emoji">&#x1F50D;</div></body></html>)";

// The distinct colours (eight levels a channel) of the box that at least 30 clearly coloured
// pixels (channels 40 or more apart) show. A glyph the font draws in one ink, an outline or
// an empty box, paints black and greys only, with no colour at all.
std::map<int, int> colours_in_box(const ScreenImage& screen) {
  std::map<int, int> pixels;
  for (int y = kBox.top; y < kBox.top + kBox.size; ++y) {
    for (int x = kBox.left; x < kBox.left + kBox.size; ++x) {
      Rgb p = screen.at(x, y);
      if (std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}) < 40) continue;
      ++pixels[(p.r / 32) << 6 | (p.g / 32) << 3 | p.b / 32];
    }
  }
  std::erase_if(pixels, [](const auto& colour) { return colour.second < 30; });
  return pixels;
}

TEST(EmojiWindow, TheHistoryFilterMagnifierPaintsInColour) {
  XSession x(true);
  ASSERT_TRUE(x.ok()) << x.failure();
  TempDir data;
  setenv("DISPLAY", x.display().c_str(), 1);
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");

  shell::Builder builder;
  builder.invoke_handler(commands::dispatch_command);
  std::shared_ptr<commands::AppHandle> app = builder.handle();
  shell::AppContext context = app::generate_app_context();
  context.assets = [](std::string_view path) -> std::optional<shell::Asset> {
    if (path != "index.html") return std::nullopt;
    return shell::Asset{kPage, "text/html"};
  };

  std::string failure;
  std::optional<ScreenImage> shot;
  std::thread driver([&] {
    if (!wait_for_window(x.display(), "Tavolerina Admin", 60s)) {
      failure = "no window titled Tavolerina Admin";
      return app->exit(3);
    }
    // Drawn once the page's white shows (the window's own background is grey), something else
    // stands in the glyph's box and the screen is still.
    for (auto until = std::chrono::steady_clock::now() + 30s;
         !shot && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(100ms);
      if (!wait_until_still(x.display(), 150ms, 5s)) continue;
      auto screen = capture_screen(x.display());
      if (!screen || !close_to(screen->at(50, 50), kWhite, 2)) continue;
      for (int y = kBox.top; y < kBox.top + kBox.size && !shot; y += 2) {
        for (int px = kBox.left; px < kBox.left + kBox.size && !shot; px += 2) {
          if (!close_to(screen->at(px, y), kWhite, 8)) shot = std::move(screen);
        }
      }
    }
    if (!shot) failure = "the page never drew the emoji";
    app->exit(shot ? 0 : 3);
  });
  auto status = builder.run(std::move(context));
  driver.join();
  ASSERT_TRUE(status.ok()) << status.error().message();
  ASSERT_EQ(failure, "");
  write_png(*shot, std::filesystem::path(TAV_WINDOW_SHOTS) / "emoji-magnifier.png");

  std::map<int, int> colours = colours_in_box(*shot);
  std::ostringstream seen;
  for (const auto& [colour, count] : colours) {
    seen << " rgb(" << (colour >> 6) * 32 << ", " << (colour >> 3 & 7) * 32 << ", "
         << (colour & 7) * 32 << ") " << count;
  }
  EXPECT_GE(colours.size(), 3u) << "the emoji paints without colour (no colour emoji font?);"
                                << " colours seen:" << seen.str() << "; see " << TAV_WINDOW_SHOTS
                                << "/emoji-magnifier.png";
}

}  // namespace
}  // namespace tav::test
