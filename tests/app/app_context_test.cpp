// The program's application context: the identity and the one window, the capability and what
// it resolves to, the window icon, the pages served from the embedded table, and the thread
// it is built on.
#include "app/app_context.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

#include "app/window_icon.h"
#include "shell/access.h"

namespace tav::app {
namespace {

// Checks the values that build_app_context puts into the context and the way
// generate_app_context_with runs a builder. Each value test takes a fresh context from this
// helper, which records a failed build as a non-fatal failure and then returns a
// default-constructed context, so that take() is not called on an error and the test's own checks
// still run. The last two tests pass builders of their own: one notes the thread it runs on in a
// global before it delegates to the real build, and the others fail on purpose.
shell::AppContext built() {
  auto ctx = build_app_context();
  EXPECT_TRUE(ctx.ok()) << ctx.error().message();
  return ctx.ok() ? ctx.take() : shell::AppContext{};
}

TEST(AppContextValues, TheIdentityAndTheOneWindow) {
  shell::AppContext ctx = built();
  EXPECT_EQ(ctx.identity.product_name, "Tavolerina Admin");
  EXPECT_EQ(ctx.identity.version, "1.0.1");
  EXPECT_EQ(ctx.identity.identifier, "com.tavolerina-app.app");
  ASSERT_EQ(ctx.windows.size(), 1u);
  const shell::WindowConfig& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tavolerina Admin");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.fullscreen);
}

// The capability is checked twice: as the permissions it lists, then as the commands these resolve
// to. For example, "core:webview:allow-webview-close" becomes "plugin:webview|webview_close", with
// underscores in place of the hyphens of the command's name.
TEST(AppContextValues, TheOneCapabilityGrantsExactlySixPluginCommands) {
  shell::AppContext ctx = built();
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

  // The names are gathered in the order in which the resolved map is walked, so the expected list
  // stands in sorted order, not in the order of the permissions above.
  std::vector<std::string> commands;
  for (const auto& [command, grants] : ctx.access.allowed) {
    commands.push_back(command);
    // A fatal check, because the lines below index the first grant.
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

// A call passes when its command is granted and the page is the app's own. "any-window" passes
// because the grant's window pattern is "*". The cloud origin is refused even for commands granted
// to local pages, since the grant names no remote origins, and so is an empty origin.
// "plugin:window|Close" shows that command names are matched by case.
TEST(AppContextValues, AccessForPagesOfEachOrigin) {
  shell::AppContext ctx = built();
  const std::string own = shell::kAppOrigin;
  const std::string cloud = "https://admin.example.test";
  struct Case {
    std::string command;
    std::string window;
    std::string origin;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:webview|create_webview", "main", own, true},
      {"plugin:webview|webview_close", "main", own, true},
      {"plugin:window|minimize", "main", own, true},
      {"plugin:window|close", "main", own, true},
      {"plugin:window|create", "any-window", own, true},
      {"plugin:webview|set_webview_size", "main", own, false},
      {"plugin:event|listen", "main", own, false},
      {"plugin:window|Close", "main", own, false},
      {"plugin:webview|create_webview", "main", cloud, false},
      {"plugin:window|close", "main", cloud, false},
      {"plugin:window|close", "main", "", false},
  };
  for (const Case& c : cases) {
    auto r = shell::check_plugin_access(ctx.access, c.command, c.window, c.origin);
    EXPECT_EQ(r.ok(), c.allowed) << c.command << " from " << c.origin;
    // The refusal repeats all three inputs, so the text is rebuilt from the row: a row with an
    // empty origin must end in: from origin "".
    if (!r.ok()) {
      EXPECT_EQ(r.error().message(), c.command + " not allowed on window \"" + c.window +
                                         "\" from origin \"" + c.origin + "\"");
    }
  }
}

TEST(AppContextValues, WindowIconIsTheProductMark) {
  shell::AppContext ctx = built();
  EXPECT_EQ(ctx.default_window_icon.width, 32);
  EXPECT_EQ(ctx.default_window_icon.height, 32);
  auto pixels = window_icon_rgba();
  // The three-iterator std::equal below does not check the length of its second range, so the size
  // has to be settled first, fatally.
  ASSERT_EQ(ctx.default_window_icon.rgba.size(), kWindowIconBytes);
  EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), ctx.default_window_icon.rgba.begin()));
  int opaque = 0;
  // Pixels are four bytes each with alpha last, so starting at 3 and stepping by 4 visits only the
  // alpha bytes. More than 512 of the 1024 pixels must be fully opaque, which an empty picture
  // would not meet.
  for (std::size_t i = 3; i < pixels.size(); i += 4) opaque += pixels[i] == 255;
  EXPECT_GT(opaque, 32 * 32 / 2);
  EXPECT_EQ(pixels[3], 0) << "the corners are transparent";
}

TEST(AppContextValues, PagesComeFromTheEmbeddedTable) {
  shell::AppContext ctx = built();
  // These checks are fatal because what they test is called or dereferenced right after.
  ASSERT_TRUE(ctx.assets);
  auto index = ctx.assets("index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->mime, "text/html");
  EXPECT_NE(index->bytes.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(index->bytes.find("<title>Tavolerina Admin</title>"), std::string::npos);
  auto logo = ctx.assets("TavolerinaVerde.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->mime, "image/png");
  // Paths the table does not hold are answered with the index page.
  for (const char* missing : {"profile/settings", "missing.js"}) {
    auto page = ctx.assets(missing);
    ASSERT_TRUE(page) << missing;
    EXPECT_EQ(page->bytes, index->bytes) << missing;
  }
}

// What observing_builder saw of the thread it ran on; the defaults stand for a builder that never
// ran.
struct BuilderThread {
  std::thread::id id;
  size_t stack_size = 0;
  std::string name;
};
// Global because the builder takes no arguments and its return value is the context. It is written
// while the builder runs and read only after generate_app_context_with has returned.
BuilderThread builder_thread;

// Notes the running thread's id, stack size and name, then returns the real build's result, so the
// test can check the thread and the context from a single run.
Result<shell::AppContext> observing_builder() {
  builder_thread.id = std::this_thread::get_id();
  pthread_attr_t attr;
  // Reads the attributes the running thread really has, not the defaults for new threads; the
  // attribute object filled here must be destroyed afterwards.
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &builder_thread.stack_size);
  pthread_attr_destroy(&attr);
  // Linux allows a thread name 16 bytes with its terminator, so "gen-app-context", at 15
  // characters, just fits.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  builder_thread.name = name;
  return build_app_context();
}

TEST(AppContext, BuiltOnAThreadOfItsOwnWithAn8MiBStack) {
  // Cleared first, so that values left by an earlier run in the same process cannot satisfy the
  // checks.
  builder_thread = {};
  shell::AppContext ctx = generate_app_context_with(observing_builder);
  // A default id belongs to no thread, so this shows that the builder ran at all; the next check
  // shows that it ran away from the test's own thread.
  EXPECT_NE(builder_thread.id, std::thread::id());
  EXPECT_NE(builder_thread.id, std::this_thread::get_id());
  EXPECT_EQ(builder_thread.stack_size, 8u * 1024 * 1024);
  EXPECT_EQ(builder_thread.name, "gen-app-context");
  // The context built there is the one handed back.
  ASSERT_EQ(ctx.windows.size(), 1u);
  EXPECT_EQ(ctx.windows[0].label, "main");
  EXPECT_EQ(ctx.access.allowed.size(), 6u);
}

Result<shell::AppContext> failing_builder() { return Error("asset table unreadable"); }
// The second way to fail: an exception instead of an error result. Both must end the process
// alike, with the reason in the message.
Result<shell::AppContext> throwing_builder() { throw std::runtime_error("icon unreadable"); }

// Each statement runs in a child process, whose exit code and standard error are compared, so the
// test itself survives the exit. The pattern may match part of the output, which is why the second
// one can leave out the opening words.
TEST(AppContextDeathTest, AFailedBuildEndsTheProcessWith101) {
  EXPECT_EXIT(generate_app_context_with(failing_builder), ::testing::ExitedWithCode(101),
              "❌ Error al crear el contexto de la aplicación: the generated context panicked "
              "during its creation: asset table unreadable");
  EXPECT_EXIT(generate_app_context_with(throwing_builder), ::testing::ExitedWithCode(101),
              "the generated context panicked during its creation: icon unreadable");
}

}  // namespace
}  // namespace tav::app
