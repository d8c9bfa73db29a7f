// Which page origins the program trusts: one answer for the local API's Origin check and for
// the desktop layer's command gate.
#pragma once

#include <string_view>

namespace tav::platform {

// The scheme and the origin under which the program serves its own pages.
inline constexpr const char* kAppScheme = "tavolerina";
inline constexpr const char* kAppOrigin = "tavolerina://localhost";

// The program's own pages: tavolerina://localhost and, in development builds, the UI
// development server. Only these may use the framework's own commands.
bool is_own_pages_origin(std::string_view origin);

// The pages that may drive the printer, the drawer, the sync routes and the desktop commands:
// the program's own and the cloud admin service's. "null" (sandboxed frames, file pages) and
// the empty text never are. Origins are compared whole: scheme, host and port, as a browser
// sends them.
bool is_trusted_origin(std::string_view origin);

}  // namespace tav::platform
