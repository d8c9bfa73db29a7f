// The bridge's texts: message reading and envelopes.
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "json/record.h"

namespace tav::shell {
namespace {

// Unknown members such as `extra` are ignored. Missing and null `args` both become an empty
// object, so a command's code need not tell them apart.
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

// Only `cmd` is given here, so `args` takes its default, which has to be an empty object to match
// what parsing yields.
TEST(BridgeMessage, AMessageMadeInTheProgramHasAnEmptyObjectForArguments) {
  const BridgeMessage made{"plugin:window|close"};
  EXPECT_TRUE(made.args.is_object());
  EXPECT_TRUE(made.args.empty());
}

// A missing `cmd` and one of the wrong type share a message. `args` holding the string `{}` is
// refused, not parsed a second time.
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
  // Text that is not JSON at all gets the bare message, with no reason after it.
  auto broken = parse_bridge_message("{\"cmd\":");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "invalid bridge message");
}

// The value goes in as JSON text, so `10.0` keeps its decimal; callers must pass text that is
// already JSON. The error is plain text, so quotes, backslashes and newlines are escaped, while
// U+2028 stays as it is.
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

TEST(Envelope, AsciiTextReadsBackToTheSameValue) {
  struct Case {
    const char* name;
    std::string text;
    std::string ascii;
  };
  // Only bytes outside ASCII are rewritten, so existing escapes like `\"` survive. U+1F37A lies
  // past four hex digits and becomes a surrogate pair: less 0x10000 it is 0xF37A, whose upper bits
  // 0x3C give `d83c` and lower ten bits 0x37A give `df7a`. Broken UTF-8 turns into U+FFFD: the
  // lone 0xC3 does not swallow the quote after it, and the two bytes of a cut sequence give one
  // replacement.
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"ascii unchanged", R"({"a":[1,"x\"y\\z"],"b":null})", R"({"a":[1,"x\"y\\z"],"b":null})"},
      {"two-byte", R"(["Piña","Café"])", R"(["Pi\u00f1a","Caf\u00e9"])"},
      {"three-byte", "[\"\xE2\x82\xAC 12\",\"\u2028\"]", R"(["\u20ac 12","\u2028"])"},
      {"past the BMP", "\"\xF0\x9F\x8D\xBA\"", R"("\ud83c\udf7a")"},
      {"not UTF-8",
       "\"a\xFF"
       "b\xC3\"",
       R"("a\ufffdb\ufffd")"},
      {"cut short at the end", "\"\xE2\x82", R"("\ufffd)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_json(c.text), c.ascii) << c.name;
  }
  // What the page's JSON.parse would read: the same value as from the UTF-8 text.
  const std::string catalogue = R"({"ok":true,"value":[{"name":"Jamón ibérico","price":12.5},)"
                                "{\"name\":\"Ca\xC3\xB1"
                                "a \xF0\x9F\x8D\xBA\",\"price\":2.5}]}";
  // Values are compared, not texts, since the escaped text differs from the original by design.
  auto original = json::parse(catalogue);
  auto escaped = json::parse(ascii_json(catalogue));
  ASSERT_TRUE(original.ok());
  ASSERT_TRUE(escaped.ok());
  EXPECT_EQ(*escaped, *original);
}

}  // namespace
}  // namespace tav::shell
