// The origin of a page and the access check of the framework's own commands.
#include "shell/access.h"

#include <build_settings.h>
#include <gtest/gtest.h>

namespace tav::shell {
namespace {

TEST(OriginOf, SchemeHostAndNonDefaultPort) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"tavolerina://localhost/index.html", "tavolerina://localhost"},
      {"tavolerina://localhost", "tavolerina://localhost"},
      {"TAVOLERINA://LocalHost/a?b#c", "tavolerina://localhost"},
      {"tavolerina://localhost.evil.com/index.html", "tavolerina://localhost.evil.com"},
      {"https://admin.tavolerina.com/profile?isWebview=true", "https://admin.tavolerina.com"},
      {"https://admin.tavolerina.com:443/profile", "https://admin.tavolerina.com"},
      {"https://admin.tavolerina.com:8443/", "https://admin.tavolerina.com:8443"},
      {"https://admin.tavolerina.com@evil.com/", "https://evil.com"},
      {"https://admin.tavolerina.com.evil.com/", "https://admin.tavolerina.com.evil.com"},
      {"http://localhost:1420/", "http://localhost:1420"},
      {"http://localhost:80/x", "http://localhost"},
      {"about:blank", ""},
      {"data:text/html,<p>x</p>", ""},
      {"file:///etc/passwd", ""},
      {"", ""},
      {"not a uri", ""},
  };
  for (const auto& [uri, origin] : cases) EXPECT_EQ(origin_of(uri), origin) << uri;
}

// Each setting must be its own origin: an upper-case host, a trailing slash or a default port in
// it would come back changed and fail here.
TEST(OriginOf, TheSettingsOriginsAreWrittenAsPagesSendThem) {
  EXPECT_EQ(origin_of(settings::kProduction), settings::kProduction);
  EXPECT_EQ(origin_of(settings::kDevServerOrigin), settings::kDevServerOrigin);
  EXPECT_EQ(origin_of(std::string(kAppOrigin) + "/index.html"), kAppOrigin);
}

// A pattern has to cover the whole label, so `main` does not match `main2`. `*` also matches the
// empty label, and `?` stands for one character.
TEST(LabelMatches, Globs) {
  EXPECT_TRUE(label_matches("*", "main"));
  EXPECT_TRUE(label_matches("*", ""));
  EXPECT_TRUE(label_matches("ma?n", "main"));
  EXPECT_FALSE(label_matches("main", "main2"));
  EXPECT_FALSE(label_matches("admin-*", "main"));
}

TEST(PluginAccess, ALocalGrantAdmitsTheProgramsOwnPagesOnly) {
  // The `true` grants the program's own pages, and the empty list after it names no remote
  // origins.
  Capability cap{"local-cap", "", {"*"},
                 true,        {}, {"core:window:allow-close", "core:webview:allow-create-webview"}};
  auto access = resolve_access({cap});
  ASSERT_TRUE(access.ok());
  const std::string own = kAppOrigin;
  for (const char* cmd : {"plugin:window|close", "plugin:webview|create_webview"}) {
    EXPECT_TRUE(check_plugin_access(*access, cmd, "main", own).ok()) << cmd;
    EXPECT_TRUE(check_plugin_access(*access, cmd, "any-window", own).ok()) << cmd;
    EXPECT_FALSE(check_plugin_access(*access, cmd, "main", settings::kProduction).ok()) << cmd;
    // An empty origin is what `origin_of` gives for pages such as `about:blank`, so they are
    // refused even under a `*` window pattern.
    EXPECT_FALSE(check_plugin_access(*access, cmd, "main", "").ok()) << cmd;
  }
  // Refused in turn for a command the capability does not list, a difference in letter case, and a
  // plugin with no permission here.
  for (const char* refused :
       {"plugin:window|minimize", "plugin:window|Close", "plugin:shell|open"}) {
    auto r = check_plugin_access(*access, refused, "main", own);
    ASSERT_FALSE(r.ok()) << refused;
    EXPECT_EQ(r.error().message(),
              std::string(refused) + " not allowed on window \"main\" from origin \"" + own + "\"");
  }
}

TEST(PluginAccess, RemoteGrantAdmitsOnlyItsOrigin) {
  Capability cap{
      "remote-cap", "", {"main"}, false, {"https://pay.example"}, {"core:window:allow-minimize"}};
  auto access = resolve_access({cap});
  ASSERT_TRUE(access.ok());
  EXPECT_TRUE(
      check_plugin_access(*access, "plugin:window|minimize", "main", "https://pay.example").ok());
  // With the local flag `false`, even the program's own origin is refused: a remote grant does not
  // imply a local one.
  EXPECT_FALSE(
      check_plugin_access(*access, "plugin:window|minimize", "main", "tavolerina://localhost")
          .ok());
  // Origin and window label must both match; the right origin in window `other` is not enough.
  EXPECT_FALSE(
      check_plugin_access(*access, "plugin:window|minimize", "other", "https://pay.example").ok());
}

TEST(ResolveAccess, UnknownPermissionFails) {
  // The valid permission comes first to show that one unknown name fails the whole resolution
  // instead of being skipped.
  Capability cap{"c",  "", {"*"},
                 true, {}, {"core:window:allow-close", "core:window:allow-everything"}};
  auto access = resolve_access({cap});
  ASSERT_FALSE(access.ok());
  EXPECT_EQ(access.error().message(),
            "unknown permission `core:window:allow-everything` in capability `c`");
}

}  // namespace
}  // namespace tav::shell
