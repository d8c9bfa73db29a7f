// AppContext: the constant description of the program that the desktop layer starts from.
//
// The desktop layer reads only what is here: the identity (for the version answer and the
// window class), the window list, the resolved access list of the framework's own "plugin:"
// commands, the default window icon and the asset lookup that serves the program's pages
// under tavolerina://localhost/. Everything is fixed when the program is built; nothing is read
// from a file or the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tav::shell {

struct Identity {
  std::string product_name;  // both from the build settings
  std::string version;
  std::string identifier;  // "com.tavolerina-app.app"
  std::string package_name;
  std::string authors;
  std::string description;
};

// One window. `url` is a path inside the asset table ("index.html"), served as
// tavolerina://localhost/<url>.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 800;
  int height = 600;
  bool resizable = true;
  bool fullscreen = false;
};

// A capability as configured: which permissions the pages of which windows get.
struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;      // glob patterns of window labels
  bool local = true;                     // pages of the program's own origin
  std::vector<std::string> remote;       // remote origins admitted (none for this program)
  std::vector<std::string> permissions;  // "core:window:allow-close", ...
};

// One grant of a "plugin:" command, resolved from a capability.
struct CommandGrant {
  std::string window_pattern;       // glob over the sender's window label
  bool local = true;                // admits pages of the program's own origin
  std::vector<std::string> remote;  // admits these remote origins
};

// Allowed "plugin:" commands keyed by command name. A "plugin:" command not listed, or with no
// grant matching the sender, is refused. The program's own commands are never looked up here.
struct AccessList {
  std::map<std::string, std::vector<CommandGrant>> allowed;
};

// 8-bit RGBA, rows top to bottom, straight alpha.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

struct Asset {
  std::string bytes;  // decompressed content
  std::string mime;   // "text/html", "text/javascript", ...
};

// Finds an asset by its path inside the table ("index.html", "assets/index.js"); no leading
// slash. Called on the UI thread for every page request.
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

struct AppContext {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::vector<Capability> capabilities;
  AccessList access;
  Icon default_window_icon;
  AssetLookup assets;
};

// The framework's permission manifest: the one command each permission it knows allows
// ("core:window:allow-close" -> "plugin:window|close"); nothing for an unknown identifier.
std::optional<std::string_view> command_of_permission(std::string_view permission);

// Resolves the capabilities against the manifest, one grant per permission and capability.
// Fails on a permission identifier the manifest does not know.
Result<AccessList> resolve_access(const std::vector<Capability>& capabilities);

}  // namespace tav::shell
