// The trusted page origins, from the build settings.
#include "platform/trusted_origins.h"

#include <build_settings.h>

namespace tav::platform {

bool is_own_pages_origin(std::string_view origin) {
  if (origin == kAppOrigin) return true;
  return settings::kDevelopment && origin == settings::kDevServerOrigin;
}

bool is_trusted_origin(std::string_view origin) {
  return is_own_pages_origin(origin) || origin == settings::kProduction;
}

}  // namespace tav::platform
