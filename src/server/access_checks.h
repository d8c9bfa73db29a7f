// Who may use the local API: the Host check, the restricted paths and the preflight tests. The
// trusted origins are platform::is_trusted_origin, shared with the desktop layer.
#pragma once

#include <cstdint>
#include <string_view>

namespace tav::server {

// A page on a foreign name that resolves to 127.0.0.1 (DNS rebinding) sends its own Host:
// only our loopback names, with or without the port we listen on, are served.
bool is_allowed_host(std::string_view host, uint16_t port);

// Whether the request path leads to a route that acts on the printer, the drawer or the
// database, where only allowed origins may call.
bool is_origin_restricted_path(std::string_view path);

// Preflight: the requested method must be exactly GET or POST.
bool is_allowed_request_method(std::string_view method);

// Preflight: a comma-separated list of visible ASCII, blanks and tabs, each trimmed piece a
// header name equal to content-type, ignoring case.
bool are_allowed_request_headers(std::string_view list);

// Absent or a media type application/json (any parameters, any case).
bool is_json_content_type(std::string_view value);

}  // namespace tav::server
