// The trusted page origins: the program's own pages and the cloud admin service, compared whole.
#include "platform/trusted_origins.h"

#include <build_settings.h>
#include <gtest/gtest.h>

#include <string>

namespace tav::platform {
namespace {

TEST(TrustedOrigins, OwnPagesAndTheCloudAdminServiceOnly) {
  EXPECT_TRUE(is_trusted_origin("tavolerina://localhost"));
  EXPECT_TRUE(is_trusted_origin(settings::kProduction));
  // The local development origin is trusted exactly when the build is a development one, so the
  // test holds in both kinds of build.
  EXPECT_EQ(is_trusted_origin("http://localhost:1420"), settings::kDevelopment);
  const std::string production = settings::kProduction;
  // Near misses, each off in one respect such as scheme, port, host, letter case or a trailing
  // slash. A prefix match or a comparison that ignores case would let some of them through.
  for (const std::string& refused :
       {std::string(""), std::string("null"), std::string("https://evil.com"),
        std::string("http://admin.tavolerina.com"), std::string("https://admin.tavolerina.com:444"),
        production + "/", production + ".evil.com", std::string("tavolerina://other"),
        std::string("TAVOLERINA://localhost"), std::string("tavolerina://localhost/"),
        std::string("http://localhost:5173"), std::string("http://127.0.0.1:1420")}) {
    EXPECT_FALSE(is_trusted_origin(refused)) << refused;
  }
}

// Own pages are the narrower set: the cloud service passes is_trusted_origin but not this check,
// so the two must not be swapped.
TEST(TrustedOrigins, TheCloudAdminServiceIsNotOwn) {
  EXPECT_TRUE(is_own_pages_origin("tavolerina://localhost"));
  EXPECT_FALSE(is_own_pages_origin(settings::kProduction));
  EXPECT_FALSE(is_own_pages_origin(""));
  EXPECT_FALSE(is_own_pages_origin("null"));
  EXPECT_EQ(is_own_pages_origin("http://localhost:1420"), settings::kDevelopment);
}

}  // namespace
}  // namespace tav::platform
