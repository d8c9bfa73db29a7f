// The framework's permission manifest and the resolution of capabilities into an access list.
#include "shell/app_context.h"

#include <array>
#include <utility>

namespace tav::shell {
namespace {

// Turns configured capabilities into the table that "plugin:" commands are checked against.
// resolve_access passes each permission through command_of_permission, which scans this manifest,
// and files the resulting grants under the command's name. An unknown permission ends the whole
// resolution with an error, so a partial list is never returned.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kManifest = {{
    {"core:window:allow-create", "plugin:window|create"},
    {"core:window:allow-close", "plugin:window|close"},
    {"core:window:allow-minimize", "plugin:window|minimize"},
    {"core:webview:allow-create-webview", "plugin:webview|create_webview"},
    {"core:webview:allow-webview-close", "plugin:webview|webview_close"},
    {"core:webview:allow-create-webview-window", "plugin:webview|create_webview_window"},
    {"core:webview:allow-set-webview-size", "plugin:webview|set_webview_size"},
}};

}  // namespace

std::optional<std::string_view> command_of_permission(std::string_view permission) {
  for (const auto& [id, command] : kManifest) {
    if (id == permission) return command;
  }
  return std::nullopt;
}

Result<AccessList> resolve_access(const std::vector<Capability>& capabilities) {
  AccessList list;
  for (const Capability& cap : capabilities) {
    for (const std::string& permission : cap.permissions) {
      auto command = command_of_permission(permission);
      if (!command) {
        return Error("unknown permission `" + permission + "` in capability `" + cap.identifier +
                     "`");
      }
      for (const std::string& pattern : cap.windows) {
        // Grants are appended, so two capabilities with the same permission both count. A
        // permission with two window patterns adds two grants; one with no patterns adds none.
        list.allowed[std::string(*command)].push_back(CommandGrant{pattern, cap.local, cap.remote});
      }
    }
  }
  return list;
}

}  // namespace tav::shell
