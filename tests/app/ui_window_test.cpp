// The program's context and pages in a real window on a private X server with a window
// manager: full screen with its title and icon, the main page from the embedded table, the
// health check at a fake cloud service with the program's own origin, the admin page in the
// child web view under the title bar, and closing the window ending the run with 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "app/app_context.h"
#include "app/asset_table.h"
#include "app/window_icon.h"
#include "commands/dispatcher.h"
#include "db/database.h"
#include "db/db_handle.h"
#include "db/migrations.h"
#include "fake_cloud.h"
#include "shell/access.h"
#include "shell/shell.h"
#include "support/temp_dir.h"
#include "support/x_session.h"

namespace tav::app {
const EmbeddedAssetTable& fake_cloud_assets();
}

namespace tav::test {
namespace {

using namespace std::chrono_literals;

class ProgramPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << x_.failure();
    ASSERT_TRUE(cloud_.ok()) << "port " << TAV_FAKE_CLOUD_PORT << " is taken";
    setenv("DISPLAY", x_.display().c_str(), 1);
    setenv("XDG_DATA_HOME", data_.path().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
  }

  XSession x_{true};
  TempDir data_;
  FakeCloud cloud_{TAV_FAKE_CLOUD_PORT};
};

TEST_F(ProgramPages, AdminPageUnderTheTitleBarThenCloseEndsWithZero) {
  auto conn = db::open_database_file(data_.path() / "tavolerina.db");
  ASSERT_TRUE(conn.ok());
  ASSERT_TRUE(db::run_migrations(*conn).ok());

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> loads;  // web view label, URI
  shell::Builder builder;
  builder.manage(db::DbHandle(conn.take()));
  builder.invoke_handler(commands::dispatch_command);
  builder.on_page_load([&](const std::string& label, const std::string& uri) {
    std::lock_guard lock(mutex);
    loads.emplace_back(label, uri);
  });
  std::shared_ptr<commands::AppHandle> app = builder.handle();

  shell::AppContext context = app::generate_app_context();
  context.assets = [](std::string_view path) -> std::optional<shell::Asset> {
    auto served = app::serve_asset(app::fake_cloud_assets(), path);
    if (!served) return std::nullopt;
    return shell::Asset{std::string(served->bytes.begin(), served->bytes.end()),
                        std::string(served->content_type)};
  };

  std::string failure;
  std::optional<XWindow> window;
  std::vector<unsigned long> icon;
  std::optional<CloudRequest> health, profile, report;
  std::atomic<bool> finished{false};
  std::thread driver([&] {
    window = wait_for_window(x_.display(), "Tavolerina Admin", 60s);
    if (!window) {
      failure = "no window titled Tavolerina Admin";
      return app->exit(3);
    }
    for (int i = 0; !window->fullscreen && i < 50; ++i) {
      std::this_thread::sleep_for(100ms);
      window = read_window(x_.display(), window->id);
      if (!window) return app->exit(3);
    }
    icon = window_icon_property(x_.display(), window->id);
    health = cloud_.wait_request("/trpc/appSettingsRouter.healthCheck", 30s);
    profile = cloud_.wait_request("/profile?", 30s);
    report = cloud_.wait_request("/report?", 30s);
    // The admin page's script runs before its load has finished; wait for the finish too.
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard lock(mutex);
        if (std::any_of(loads.begin(), loads.end(),
                        [](const auto& l) { return l.first == "admin-webview"; })) {
          break;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    // On a loaded machine a close request sent while the window manager is still settling
    // the window can be lost: ask again until the run ends.
    for (int i = 0; i < 20 && !finished; ++i) {
      if (!request_close(x_.display(), window->id)) {
        failure = "the window could not be asked to close";
        return app->exit(3);
      }
      for (int k = 0; k < 20 && !finished; ++k) std::this_thread::sleep_for(100ms);
    }
    if (!finished) {
      failure = "the window did not close";
      app->exit(3);
    }
  });
  auto status = builder.run(std::move(context));
  finished = true;
  driver.join();
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(*status, 0);

  ASSERT_TRUE(window.has_value());
  EXPECT_TRUE(window->fullscreen);
  EXPECT_EQ(window->width, 1280);
  EXPECT_EQ(window->height, 800);

  // The window icon is the program's 32 x 32 mark (the window manager may add other sizes).
  ASSERT_GE(icon.size(), 2u + 32 * 32);
  EXPECT_EQ(icon[0], 32u);
  EXPECT_EQ(icon[1], 32u);
  auto rgba = app::window_icon_rgba();
  const std::size_t middle = 16 * 32 + 16;
  unsigned long argb = (static_cast<unsigned long>(rgba[middle * 4 + 3]) << 24) |
                       (static_cast<unsigned long>(rgba[middle * 4]) << 16) |
                       (static_cast<unsigned long>(rgba[middle * 4 + 1]) << 8) |
                       rgba[middle * 4 + 2];
  EXPECT_EQ(icon[2 + middle] & 0xFFFFFFFFu, argb);

  ASSERT_TRUE(health.has_value()) << "the page never asked the health check";
  EXPECT_EQ(health->origin, shell::kAppOrigin);
  ASSERT_TRUE(profile.has_value()) << "the admin page was never requested";
  EXPECT_NE(profile->target.find("isWebview=true&versionApp=1.0.1&hideScrollbars=true&_t="),
            std::string::npos)
      << profile->target;
  ASSERT_TRUE(report.has_value()) << "the admin page did not run";
  EXPECT_EQ(report->target, "/report?w=1280&h=772");

  std::lock_guard lock(mutex);
  ASSERT_FALSE(loads.empty());
  EXPECT_EQ(loads.front(),
            (std::pair<std::string, std::string>{"main", "tavolerina://localhost/index.html"}));
  bool admin_loaded = false;
  for (const auto& [label, uri] : loads) {
    if (label == "admin-webview" && uri.rfind("http://127.0.0.1:18473/profile?", 0) == 0) {
      admin_loaded = true;
    }
  }
  EXPECT_TRUE(admin_loaded);
}

}  // namespace
}  // namespace tav::test
