// The built program on a private X server with a window manager: its one window, and how it ends.
#include <gtest/gtest.h>

#include "child_process.h"
#include "support/temp_dir.h"
#include "x_session.h"

namespace tav::test {
namespace {

using namespace std::chrono_literals;

TEST(ProgramWindow, OpensTheMainWindowFullScreenAndClosingItEndsWithZero) {
  XSession x(true);
  ASSERT_TRUE(x.ok()) << x.failure();
  TempDir data;
  const auto output = data.path() / "output.txt";
  ChildProcess program({TAV_PROGRAM},
                       {{"DISPLAY", x.display()}, {"XDG_DATA_HOME", data.path().string()}}, output);
  ASSERT_TRUE(program.started());

  auto window = wait_for_window(x.display(), "Tavolerina Admin", 60s);
  ASSERT_TRUE(window.has_value()) << read_file(output);
  for (int i = 0; !window->fullscreen && i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    window = read_window(x.display(), window->id);
    ASSERT_TRUE(window.has_value());
  }
  EXPECT_TRUE(window->fullscreen);
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 800);
  EXPECT_TRUE(std::filesystem::is_regular_file(data.path() / "tavolerina-tpv" / "tavolerina.db"));
  EXPECT_TRUE(std::filesystem::is_directory(data.path() / "tavolerina-tpv" / "webview"));

  ASSERT_TRUE(request_close(x.display(), window->id));
  auto status = program.wait_exit(30s);
  ASSERT_TRUE(status.has_value()) << "the program did not end after its window closed";
  EXPECT_EQ(*status, 0);
  EXPECT_NE(read_file(output).find("🚀 Inicializando Tavolerina TPV...\n"), std::string::npos);
}

TEST(ProgramWindow, WithoutADisplayTheStartUpEndsWith101) {
  TempDir data;
  const auto output = data.path() / "output.txt";
  ChildProcess program(
      {TAV_PROGRAM},
      {{"DISPLAY", ":31999"}, {"WAYLAND_DISPLAY", ""}, {"XDG_DATA_HOME", data.path().string()}},
      output);
  auto status = program.wait_exit(60s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 101);
  EXPECT_NE(read_file(output).find(
                "error while running tavolerina application: cannot open the display\n"),
            std::string::npos)
      << read_file(output);
}

}  // namespace
}  // namespace tav::test
