// The installer update's pure rules: which URLs are allowed, the file name, the percentage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tav::commands {

inline constexpr const char* kDefaultInstallerName = "update_installer.msi";

// A host name made of DNS labels (letters, digits, inner hyphens), without a trailing dot.
// Anything else, the empty text included, can name no update host.
bool is_valid_update_host(std::string_view update_host);

// An https URL whose host equals `update_host` or is a subdomain of it (letter case ignored).
// A malformed `update_host` allows nothing.
bool is_allowed_update_url(std::string_view scheme, std::string_view host,
                           std::string_view update_host);

// The file name for the installer at `url_path` (a URL's percent-encoded path): its last
// segment, percent-decoded when that gives UTF-8, or kDefaultInstallerName when that is not a
// plain file name.
std::string installer_file_name(std::string_view url_path);

// downloaded / total as a whole percentage, truncated, at most 255; 0 when total is unknown.
uint8_t download_percentage(uint64_t downloaded, uint64_t total);

}  // namespace tav::commands
