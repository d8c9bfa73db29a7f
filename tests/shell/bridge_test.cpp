// The bridge's texts and the reply channel: message reading, envelopes, exactly one answer.
#include "shell/bridge.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "app/app_context.h"
#include "json/record.h"
#include "shell/invoke.h"

namespace tav::shell {
namespace {

TEST(BridgeMessage, ReadsCommandAndArguments) {
  auto m = parse_bridge_message(R"({"cmd":"get_printers","args":{"a":1},"extra":true})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->cmd, "get_printers");
  EXPECT_EQ(json::write(m->args), R"({"a":1})");
  for (const char* no_args : {R"({"cmd":"x"})", R"({"cmd":"x","args":null})"}) {
    auto n = parse_bridge_message(no_args);
    ASSERT_TRUE(n.ok()) << no_args;
    EXPECT_TRUE(n->args.is_object());
    EXPECT_TRUE(n->args.empty());
  }
}

TEST(BridgeMessage, RefusesWhatIsNotACall) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[1]", "invalid bridge message: expected an object"},
      {R"("get_printers")", "invalid bridge message: expected an object"},
      {R"({"args":{}})", "invalid bridge message: `cmd` must be a string"},
      {R"({"cmd":5})", "invalid bridge message: `cmd` must be a string"},
      {R"({"cmd":"x","args":[1]})", "invalid bridge message: `args` must be an object"},
      {R"({"cmd":"x","args":"{}"})", "invalid bridge message: `args` must be an object"},
  };
  for (const auto& [text, error] : cases) {
    auto m = parse_bridge_message(text);
    ASSERT_FALSE(m.ok()) << text;
    EXPECT_EQ(m.error().message(), error);
  }
  auto broken = parse_bridge_message("{\"cmd\":");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "invalid bridge message");
}

TEST(Envelope, ValueKeptAsWrittenAndErrorEscaped) {
  EXPECT_EQ(ok_envelope(R"({"product_name":"Tavolerina Admin","version":"1.0.1"})"),
            R"({"ok":true,"value":{"product_name":"Tavolerina Admin","version":"1.0.1"}})");
  EXPECT_EQ(ok_envelope("null"), R"({"ok":true,"value":null})");
  EXPECT_EQ(ok_envelope("10.0"), R"({"ok":true,"value":10.0})");
  EXPECT_EQ(error_envelope("dijo \"no\" \\ fin\n\u2028"),
            "{\"ok\":false,\"error\":\"dijo \\\"no\\\" \\\\ fin\\n\u2028\"}");
  auto back = json::parse(error_envelope("a\"b\\c\u2028"));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ((*back)["error"].get<std::string>(), "a\"b\\c\u2028");
}

TEST(Responder, AnswersExactlyOnce) {
  std::vector<std::pair<bool, std::string>> got;
  auto record = [&got](bool ok, std::string text) { got.emplace_back(ok, std::move(text)); };
  {
    Responder r(record);
    r.resolve("1");
    r.reject("later");
    r.answer(Result<std::string>(std::string("2")));
    EXPECT_TRUE(r.answered());
  }
  {
    Responder dropped(record);  // never answered
  }
  {
    Responder a(record);
    Responder b(std::move(a));
    EXPECT_TRUE(a.answered());
    b.answer(Result<std::string>(Error("fallo")));
  }
  const std::vector<std::pair<bool, std::string>> expected = {
      {true, "1"}, {false, kNoAnswer}, {false, "fallo"}};
  EXPECT_EQ(got, expected);
}

TEST(AppContext, TheOneWindowAndTheIdentity) {
  AppContext ctx = app::build_app_context();
  EXPECT_EQ(ctx.identity.product_name, "Tavolerina Admin");
  EXPECT_EQ(ctx.identity.version, "1.0.1");
  EXPECT_EQ(ctx.identity.identifier, "com.tavolerina-app.app");
  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowConfig& w = ctx.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Tavolerina Admin");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_FALSE(w.resizable);
  EXPECT_TRUE(w.fullscreen);
  ASSERT_EQ(ctx.capabilities.size(), 1u);
  EXPECT_EQ(ctx.capabilities[0].identifier, "custom-permision");
  EXPECT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
  ASSERT_TRUE(ctx.assets);
  auto index = ctx.assets("index.html");
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->mime, "text/html");
  EXPECT_FALSE(ctx.assets("missing.js").has_value());
}

TEST(AppContext, GeneratedOnItsOwnThread) {
  AppContext ctx = app::generate_app_context();
  ASSERT_EQ(ctx.windows.size(), 1u);
  EXPECT_EQ(ctx.windows[0].label, "main");
  EXPECT_EQ(ctx.access.allowed.size(), 6u);
}

size_t builder_stack_size = 0;

AppContext measuring_builder() {
  pthread_attr_t attr;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &builder_stack_size);
  pthread_attr_destroy(&attr);
  return app::build_app_context();
}

TEST(AppContext, BuiltOnAThreadWithAn8MiBStack) {
  AppContext ctx = app::generate_app_context_with(measuring_builder);
  EXPECT_EQ(builder_stack_size, 8u * 1024 * 1024);
  EXPECT_EQ(ctx.windows.size(), 1u);
}

AppContext failing_builder() { throw std::runtime_error("asset table unreadable"); }

TEST(AppContextDeathTest, AFailedBuildEndsTheProcessWith101) {
  EXPECT_EXIT(app::generate_app_context_with(failing_builder), ::testing::ExitedWithCode(101),
              "the generated context panicked during its creation: asset table unreadable");
}

}  // namespace
}  // namespace tav::shell
