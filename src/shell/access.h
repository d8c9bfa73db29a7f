// Who may call what: the origin of a page, the command bridge's refusal and the access check of
// the framework's own "plugin:" commands. Which origins are trusted: platform/trusted_origins.h.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"
#include "platform/trusted_origins.h"
#include "shell/app_context.h"

namespace tav::shell {

using platform::kAppOrigin;
using platform::kAppScheme;

// The rejection of a call from a page whose origin may not use the application's commands.
std::string foreign_origin_refusal(std::string_view origin);

// "scheme://host[:port]" of an absolute URI, scheme and host lower-cased, a default port left
// out; empty for a URI without a host (about:blank, data:, a malformed text).
std::string origin_of(std::string_view uri);

// A "plugin:" command is allowed when one of its grants matches the sender's window label and
// admits the sender's origin. Fails with the refusal text otherwise.
Result<void> check_plugin_access(const AccessList& access, std::string_view command,
                                 std::string_view window_label, std::string_view origin);

// Glob over a window label: '*' any run, '?' one character.
bool label_matches(std::string_view pattern, std::string_view label);

}  // namespace tav::shell
