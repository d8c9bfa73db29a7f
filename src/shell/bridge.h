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

inline bool is_plugin_command(std::string_view cmd) { return cmd.starts_with("plugin:"); }
inline bool is_shell_command(std::string_view cmd) { return cmd.starts_with("shell:"); }

}  // namespace tav::shell
