// Origin rules of the command bridge and the access check of "plugin:" commands.
#include "shell/access.h"

#include <fnmatch.h>
#include <glib.h>

#include <algorithm>

#include "platform/lowercase.h"

namespace tav::shell {
std::string origin_of(std::string_view uri) {
  std::string text(uri);
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (parsed == nullptr) return {};
  std::string origin;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme != nullptr && host != nullptr && *host != '\0') {
    std::string s = platform::ascii_lower(scheme);
    origin = s + "://" + platform::ascii_lower(host);
    // GLib reports -1 when the URI names no port, hence the test for a positive one.
    int port = g_uri_get_port(parsed);
    bool default_port = (s == "http" && port == 80) || (s == "https" && port == 443);
    if (port > 0 && !default_port) origin += ":" + std::to_string(port);
  }
  // `scheme` and `host` point into `parsed`, so it is released after the origin is built.
  g_uri_unref(parsed);
  return origin;
}

std::string foreign_origin_refusal(std::string_view origin) {
  return "the application's commands are not available to pages of \"" + std::string(origin) + "\"";
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // With no flags set, '*' also matches '/', and fnmatch gives bracket sets and backslashes their
  // special meaning as well.
  return fnmatch(std::string(pattern).c_str(), std::string(label).c_str(), 0) == 0;
}

// Denies by default: an unknown command and one without a fitting grant both end in the error. One
// grant must satisfy label and origin together; two grants cannot each supply half.
Result<void> check_plugin_access(const AccessList& access, std::string_view command,
                                 std::string_view window_label, std::string_view origin) {
  auto it = access.allowed.find(std::string(command));
  if (it != access.allowed.end()) {
    for (const CommandGrant& grant : it->second) {
      if (!label_matches(grant.window_pattern, window_label)) continue;
      // The application's own pages are admitted by `grant.local` alone, even if their origin
      // stands in `remote`. Other origins must equal a `remote` entry exactly, without patterns.
      bool local = platform::is_own_pages_origin(origin);
      if (local && grant.local) return success();
      if (!local &&
          std::find(grant.remote.begin(), grant.remote.end(), origin) != grant.remote.end()) {
        return success();
      }
    }
  }
  return Error(std::string(command) + " not allowed on window \"" + std::string(window_label) +
               "\" from origin \"" + std::string(origin) + "\"");
}

}  // namespace tav::shell
