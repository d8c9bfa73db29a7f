// Reading the page's bridge messages and writing the answer envelopes.
#include "shell/bridge.h"

#include "json/record.h"

namespace tav::shell {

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

}  // namespace tav::shell
