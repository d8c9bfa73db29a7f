// The built program on a private X server with a window manager: its one window, and how it ends.
#include <gtest/gtest.h>

#include "support/program.h"
#include "support/temp_dir.h"
#include "support/x_session.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

// Runs the built program from outside and judges it by its window, its files, its output and its
// exit status. The first test follows one life: start, window, full screen, close request, exit
// with 0. The second gives a display that cannot be opened and expects the start to fail with 101.
// The data directory, and the X session where there is one, are declared before the program, so
// they are destroyed after it.
TEST(ProgramWindow, OpensTheMainWindowFullScreenAndClosingItEndsWithZero) {
  XSession x(true);
  ASSERT_TRUE(x.ok()) << x.failure();
  TempDir data;
  Program program(
      program_path(), {},
      {{"DISPLAY", x.display()}, {"WAYLAND_DISPLAY", ""}, {"XDG_DATA_HOME", data.path().string()}});

  auto window = wait_for_window(x.display(), "Tavolerina Admin", 60s);
  ASSERT_TRUE(window.has_value()) << program.out() << program.err();
  // The window can be viewable before the window manager has made it full screen, so it is read
  // again for up to 50 times 100 ms, about 5 s.
  for (int i = 0; !window->fullscreen && i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    window = read_window(x.display(), window->id);
    ASSERT_TRUE(window.has_value());
  }
  EXPECT_TRUE(window->fullscreen);
  // 1280 by 800 is the screen size XSession gives to Xvfb, so the window has to cover it.
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 800);
  EXPECT_EQ(window->wm_class, "Tavolerina-app");
  EXPECT_TRUE(std::filesystem::is_regular_file(data.path() / "tavolerina-tpv" / "tavolerina.db"));
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "tavolerina-tpv" / "webview"));

  ASSERT_TRUE(request_close(x.display(), window->id));
  auto status = program.wait_exit(30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end after its window closed";
  EXPECT_EQ(*status, 0) << program.err();
  // rfind from position 0 matches only at the start, so this line must be the first output.
  EXPECT_EQ(program.out().rfind("🚀 Inicializando Tavolerina TPV...\n", 0), 0u) << program.out();
}

TEST(ProgramWindow, WithoutADisplayTheStartUpEndsWith101) {
  TempDir data;
  Program program(
      program_path(), {},
      {{"DISPLAY", ":31999"}, {"WAYLAND_DISPLAY", ""}, {"XDG_DATA_HOME", data.path().string()}});
  auto status = program.wait_exit(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 101);
  // Searched anywhere in the error text, so other lines may stand before or after it.
  EXPECT_NE(
      program.err().find("error while running tavolerina application: cannot open the display\n"),
      std::string::npos)
      << program.err();
}

}  // namespace
}  // namespace tav::test
