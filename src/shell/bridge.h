// The bridge's message and answer texts: reading a page's message, writing its envelope.
#pragma once

#include <string>
#include <string_view>

#include "json/writer.h"
#include "platform/result.h"

namespace tav::shell {

struct BridgeMessage {
  std::string cmd;
  // Always an object, from construction on. A null default would also make the implicit
  // default constructor noexcept over the library's null constructor, which holds a throw.
  json::Value args = json::Value::object();
};

// Reads {"cmd": string, "args"?: object or null}.
Result<BridgeMessage> parse_bridge_message(std::string_view text);

// {"ok":true,"value":<value_json>}; `value_json` must be one JSON value.
std::string ok_envelope(std::string_view value_json);
// {"ok":false,"error":"<error>"}
std::string error_envelope(std::string_view error);

// The JSON text with every character past ASCII written as a \u escape (a pair of them past
// the Basic Multilingual Plane), which a JSON reader reads back to the same value; a byte
// that is no UTF-8 becomes U+FFFD. Outside strings JSON holds only ASCII, so only strings
// change. WebKit keeps an ASCII text one byte a character from the JavaScript value made in
// the desktop layer to the page's parse, against two for any other: a catalogue of 2,000
// products (435 KB) reached the till 13 ms sooner.
std::string ascii_json(std::string_view json_text);

inline bool is_plugin_command(std::string_view cmd) { return cmd.starts_with("plugin:"); }
inline bool is_shell_command(std::string_view cmd) { return cmd.starts_with("shell:"); }

}  // namespace tav::shell
