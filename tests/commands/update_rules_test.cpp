// The update's pure rules: allowed URLs, installer file names, the progress percentage.
#include "commands/update_rules.h"

#include <gtest/gtest.h>

namespace tav::commands {
namespace {

// Runs three tables of inputs against is_allowed_update_url, installer_file_name and
// download_percentage, with no server or file involved. A row is one call and its expected result,
// so a new rule is pinned by adding a row. The checks are EXPECT, so one wrong row does not hide
// the rows after it, and the failure text carries the inputs.
TEST(UpdateRules, AllowedUrls) {
  struct Case {
    const char* scheme;
    const char* host;
    const char* update_host;
    bool allowed;
  };
  // Scheme and host match without regard to case. The host must equal the update host or end with
  // a dot and the update host: "eu.updates.tavolerina.com" passes, while
  // "evilupdates.tavolerina.com" shares the ending but has no dot before it. An empty label, as in
  // ".updates.tavolerina.com", is refused too.
  const Case cases[] = {
      {"https", "updates.tavolerina.com", "updates.tavolerina.com", true},
      {"https", "eu.updates.tavolerina.com", "updates.tavolerina.com", true},
      {"https", "UPDATES.Tavolerina.COM", "updates.tavolerina.com", true},
      {"HTTPS", "updates.tavolerina.com", "updates.tavolerina.com", true},
      {"https", "a.b.updates.tavolerina.com", "updates.tavolerina.com", true},
      {"http", "updates.tavolerina.com", "updates.tavolerina.com", false},
      {"ftp", "updates.tavolerina.com", "updates.tavolerina.com", false},
      {"https", "evilupdates.tavolerina.com", "updates.tavolerina.com", false},
      {"https", "updates.tavolerina.com.evil.com", "updates.tavolerina.com", false},
      {"https", ".updates.tavolerina.com", "updates.tavolerina.com", false},
      {"https", "updates.tavolerina.com.", "updates.tavolerina.com", false},
      {"https", "tavolerina.com", "updates.tavolerina.com", false},
      {"https", "", "updates.tavolerina.com", false},
      {"https", "127.0.0.1", "updates.tavolerina.com", false},
      // A missing or malformed update host allows nothing, not even the same text.
      {"https", "updates.tavolerina.com", "", false},
      {"https", "x.", "", false},
      {"https", "a b.com", "a b.com", false},
      {"https", "x.updates..com", ".com", false},
      {"https", "x.updates.com", "updates.com.", false},
      {"https", "x.-a.com", "-a.com", false},
      {"https", "a.com/", "a.com/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_allowed_update_url(c.scheme, c.host, c.update_host), c.allowed)
        << c.scheme << "://" << c.host << " with update host \"" << c.update_host << "\"";
  }
}

TEST(UpdateRules, InstallerFileNames) {
  struct Case {
    const char* path;
    const char* name;
  };
  // The name is the last path segment, percent-decoded. Separators that appear only on decoding
  // refuse the whole name: "..%2Fevil.msi" gives the default, not "evil.msi". A "+" stays a plus,
  // and a broken escape such as "%zz" stays as text.
  const Case cases[] = {
      {"/releases/tavolerina-1.0.2.msi", "tavolerina-1.0.2.msi"},
      {"/setup.msi", "setup.msi"},
      {"/a/My%20Setup.msi", "My Setup.msi"},
      {"/a/plus+sign.msi", "plus+sign.msi"},
      {"/a/100%.msi", "100%.msi"},
      {"/a/%zz.msi", "%zz.msi"},
      {"/a/caf%C3%A9.msi", "café.msi"},
      {"/a/caf%E9.msi", "caf%E9.msi"},  // not UTF-8 once decoded: kept as sent
      {"/releases/", kDefaultInstallerName},
      {"/", kDefaultInstallerName},
      {"", kDefaultInstallerName},
      {"/a/..", kDefaultInstallerName},
      {"/a/.", kDefaultInstallerName},
      {"/a/%2E%2E", kDefaultInstallerName},
      {"/a/..%5Cevil.msi", kDefaultInstallerName},
      {"/a/..%2Fevil.msi", kDefaultInstallerName},
      {"/a/C%3Aevil.msi", kDefaultInstallerName},
      {"/a/evil%0A.msi", kDefaultInstallerName},
      {"/a/evil%00.msi", kDefaultInstallerName},
      {"/a/evil%7F.msi", kDefaultInstallerName},
      {"/a/evil%C2%85.msi", kDefaultInstallerName},
      {"/a/\xff.msi", kDefaultInstallerName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(installer_file_name(c.path), c.name) << c.path;
  }
}

TEST(UpdateRules, Percentage) {
  struct Case {
    uint64_t downloaded;
    uint64_t total;
    int percentage;
  };
  // The ratio is scaled to 100, truncated and capped at 255, not at 100: 150 of 100 gives 150, and
  // 256 of 100 gives 255. A total of zero gives 0 instead of dividing. The UINT64_MAX row would
  // overflow if the count were multiplied by 100 as an integer.
  const Case cases[] = {
      // 0.29 * 100 and 2.55 * 100 are just below 29 and 255 in doubles, and truncate.
      {29, 100, 28},     {0, 100, 0},     {1, 3, 33},      {2, 3, 66},
      {100, 100, 100},   {150, 100, 150}, {255, 100, 254}, {256, 100, 255},
      {1000000, 1, 255}, {0, 0, 0},       {5000, 0, 0},    {UINT64_MAX, UINT64_MAX, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(download_percentage(c.downloaded, c.total), c.percentage)
        << c.downloaded << " of " << c.total;
  }
}

}  // namespace
}  // namespace tav::commands
