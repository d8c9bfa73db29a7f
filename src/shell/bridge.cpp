// Reading the page's bridge messages and writing the answer envelopes.
#include "shell/bridge.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include "json/record.h"

namespace tav::shell {

// Translates between the text a page sends and the text it gets back. parse_bridge_message checks
// the shape of a message before a command is picked from it, the outcome is wrapped by ok_envelope
// or error_envelope, and ascii_json rewrites the finished envelope for its way to the page. The
// functions share no state.
Result<BridgeMessage> parse_bridge_message(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return parsed.error().context("invalid bridge message");
  json::Value& v = parsed.value();
  if (!v.is_object()) return Error("invalid bridge message: expected an object");
  auto cmd = v.find("cmd");
  if (cmd == v.end() || !cmd->is_string()) {
    return Error("invalid bridge message: `cmd` must be a string");
  }
  BridgeMessage m;
  m.cmd = cmd->get<std::string>();
  auto args = v.find("args");
  if (args == v.end() || args->is_null()) {
    // Missing and null arguments both become an empty object, so readers of `args` meet one kind
    // of value.
    m.args = json::Value::object();
  } else if (args->is_object()) {
    m.args = std::move(*args);
  } else {
    return Error("invalid bridge message: `args` must be an object");
  }
  return m;
}

std::string ok_envelope(std::string_view value_json) {
  json::Writer w;
  w.begin_object();
  w.key("ok");
  w.boolean(true);
  w.comma();
  w.key("value");
  // Written unquoted, being JSON already: "null" gives {"ok":true,"value":null}.
  w.raw(value_json);
  w.end_object();
  return w.take();
}

std::string error_envelope(std::string_view error) {
  json::Writer w;
  w.begin_object();
  w.key("ok");
  w.boolean(false);
  w.comma();
  w.key("error");
  w.string(error);
  w.end_object();
  return w.take();
}

std::string ascii_json(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + json_text.size() / 8);
  const auto* bytes = reinterpret_cast<const uint8_t*>(json_text.data());
  const auto length = static_cast<int32_t>(json_text.size());
  for (int32_t i = 0; i < length;) {
    // A run of ASCII is copied whole.
    int32_t end = i;
    while (end < length && bytes[end] < 0x80) ++end;
    out.append(json_text.data() + i, static_cast<size_t>(end - i));
    i = end;
    if (i == length) break;
    UChar32 c = 0;
    // Moves `i` past the character or the malformed bytes, so the loop advances on bad input too.
    U8_NEXT_OR_FFFD(bytes, i, length, c);
    if (U_IS_BMP(c)) {
      json::append_unicode_escape(out, static_cast<uint16_t>(c));
    } else {
      // U+1F600, for example, is written as the pair D83D, DE00.
      json::append_unicode_escape(out, U16_LEAD(c));
      json::append_unicode_escape(out, U16_TRAIL(c));
    }
  }
  return out;
}

}  // namespace tav::shell
