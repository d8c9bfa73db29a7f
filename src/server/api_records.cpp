// The connection kind named by a request's `connection_type`.
#include "server/api_records.h"

#include "platform/lowercase.h"

namespace tav::server {

std::optional<ConnectionKind> connection_kind(std::string_view connection_type) {
  const std::string kind = platform::unicode_lower(connection_type);
  if (kind == "network") return ConnectionKind::Network;
  if (kind == "usb") return ConnectionKind::Usb;
  return std::nullopt;
}

}  // namespace tav::server
