// The program's application context: the capability and what it resolves to, the window
// icon, and the pages served from the embedded table.
#include "app/app_context.h"

#include <gtest/gtest.h>

#include "app/window_icon.h"
#include "shell/access.h"

namespace tav::app {
namespace {

TEST(AppContextValues, TheOneCapabilityGrantsExactlySixPluginCommands) {
  shell::AppContext ctx = build_app_context();
  ASSERT_EQ(ctx.capabilities.size(), 1u);
  const shell::Capability& cap = ctx.capabilities[0];
  EXPECT_EQ(cap.identifier, "custom-permision");
  EXPECT_EQ(cap.description, "");
  EXPECT_EQ(cap.windows, std::vector<std::string>{"*"});
  EXPECT_TRUE(cap.local);
  EXPECT_TRUE(cap.remote.empty());
  EXPECT_EQ(cap.permissions,
            (std::vector<std::string>{
                "core:window:allow-create", "core:window:allow-close",
                "core:webview:allow-create-webview", "core:webview:allow-webview-close",
                "core:webview:allow-create-webview-window", "core:window:allow-minimize"}));

  std::vector<std::string> commands;
  for (const auto& [command, grants] : ctx.access.allowed) {
    commands.push_back(command);
    ASSERT_EQ(grants.size(), 1u) << command;
    EXPECT_EQ(grants[0].window_pattern, "*");
    EXPECT_TRUE(grants[0].local);
    EXPECT_TRUE(grants[0].remote.empty());
  }
  EXPECT_EQ(commands, (std::vector<std::string>{
                          "plugin:webview|create_webview", "plugin:webview|create_webview_window",
                          "plugin:webview|webview_close", "plugin:window|close",
                          "plugin:window|create", "plugin:window|minimize"}));
}

TEST(AppContextValues, AccessForPagesOfEachOrigin) {
  shell::AppContext ctx = build_app_context();
  const std::string own = shell::kAppOrigin;
  const std::string cloud = "https://admin.example.test";
  struct Case {
    std::string command;
    std::string origin;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:webview|create_webview", own, true},    {"plugin:webview|webview_close", own, true},
      {"plugin:window|minimize", own, true},           {"plugin:window|close", own, true},
      {"plugin:webview|set_webview_size", own, false}, {"plugin:event|listen", own, false},
      {"plugin:webview|create_webview", cloud, false}, {"plugin:window|close", cloud, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        static_cast<bool>(shell::check_plugin_access(ctx.access, c.command, "main", c.origin)),
        c.allowed)
        << c.command << " from " << c.origin;
  }
}

TEST(AppContextValues, WindowIconIsTheProductMark) {
  shell::AppContext ctx = build_app_context();
  EXPECT_EQ(ctx.default_window_icon.width, 32);
  EXPECT_EQ(ctx.default_window_icon.height, 32);
  auto pixels = window_icon_rgba();
  ASSERT_EQ(ctx.default_window_icon.rgba.size(), kWindowIconBytes);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), ctx.default_window_icon.rgba.begin()));
  int opaque = 0;
  for (std::size_t i = 3; i < pixels.size(); i += 4) opaque += pixels[i] == 255;
  EXPECT_GT(opaque, 32 * 32 / 2);
  EXPECT_EQ(pixels[3], 0) << "the corners are transparent";
}

TEST(AppContextValues, PagesComeFromTheEmbeddedTable) {
  shell::AppContext ctx = build_app_context();
  auto index = ctx.assets("index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime, "text/html");
  EXPECT_NE(index->bytes.find("<div id=\"root\"></div>"), std::string::npos);
  auto logo = ctx.assets("TavolerinaVerde.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->mime, "image/png");
  auto deep = ctx.assets("profile/settings");
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->bytes, index->bytes);
  EXPECT_STREQ(kDevelopmentUrl, "http://localhost:1420/");
  EXPECT_STREQ(kBundleIcons[0], "icons/32x32.png");
}

}  // namespace
}  // namespace tav::app
