// The table the build made from the built UI: every entry decodes, the index page answers
// for unknown paths, and the global script hash is the bundle's.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <regex>

#include "app/asset_table.h"
#include "app/brotli_support.h"
#include "asset_bytes.h"

namespace tav::app {
namespace {

using test::text;

// Checks the table that embedded_assets() returns, mostly against itself, since the bundle's file
// name is not known to the tests. The index page is decoded first, the paths of its script and
// stylesheet are read out of its markup, and those are looked up in turn. This helper then
// recomputes the script's hash in the form a content security policy uses, to compare it with the
// table's global hash.
std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // The 32-byte digest encodes to 44 characters, and EVP_EncodeBlock also writes a terminating
  // zero, so 64 bytes leave room. Its return value leaves the zero out, and the resize cuts the
  // string to those 44.
  std::string base64(64, '\0');
  base64.resize(static_cast<std::size_t>(EVP_EncodeBlock(
      reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length))));
  return "'sha256-" + base64 + "'";
}

// Returns the src of the first module script, or "" when there is none. The pattern needs type
// before src, and [^>]* keeps both inside one tag. The match points into index_html, so the path
// is copied out before returning.
std::string bundle_path(const std::string& index_html) {
  std::smatch match;
  std::regex script(R"(<script[^>]*type="module"[^>]*src="([^"]+)\")");
  return std::regex_search(index_html, match, script) ? match[1].str() : "";
}

TEST(EmbeddedAssets, EveryEntryIsOneBrotliStreamWithA22BitWindow) {
  const EmbeddedAssetTable& table = embedded_assets();
  ASSERT_GE(table.entries().size(), 4u);
  for (const AssetEntry& entry : table.entries()) {
    EXPECT_EQ(entry.path.front(), '/');
    EXPECT_EQ(test::brotli_window_bits(entry.stored), 22) << entry.path;
    EXPECT_TRUE(table.lookup(entry.path)) << entry.path;
    // Compares addresses, not contents: the index must lead from a path back to that very entry.
    EXPECT_EQ(table.find(entry.path), &entry) << entry.path;
  }
}

TEST(EmbeddedAssets, IndexPageNamesItsBundleAndStylesheet) {
  const EmbeddedAssetTable& table = embedded_assets();
  auto served = serve_asset(table, "/");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->path, "/index.html");
  EXPECT_EQ(served->content_type, "text/html");
  std::string page = text(served->bytes);
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(page.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(page.find("width=device-width, initial-scale=1.0"), std::string::npos);

  std::string bundle = bundle_path(page);
  ASSERT_FALSE(bundle.empty());
  auto script = table.lookup(bundle);
  ASSERT_TRUE(script) << bundle;
  // The hash is taken over the decompressed script, the bytes a browser would hash, not over the
  // stored stream.
  EXPECT_EQ(table.script_hashes("/index.html").global, sha256_source(*script));

  // The match refers to the characters of page, which therefore has to stay alive and unchanged
  // while css is read.
  std::smatch css;
  ASSERT_TRUE(std::regex_search(page, css, std::regex(R"(href="(/assets/[^"]+\.css)\")")));
  auto sheet = serve_asset(table, css[1].str());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->content_type, "text/css");
  EXPECT_NE(text(sheet->bytes).find("Nunito Sans"), std::string::npos);
}

TEST(EmbeddedAssets, WrongCaseAndUnknownPathsGetTheIndexPage) {
  const EmbeddedAssetTable& table = embedded_assets();
  std::string bundle = bundle_path(text(*table.lookup("/index.html")));
  // The search starts at 1 to skip the leading slash, so "/assets/a.js" becomes "/ASSETS/a.js": a
  // real file's name under a wrongly cased directory.
  std::string shouted = "/ASSETS" + bundle.substr(bundle.find('/', 1));
  for (const std::string& path : {shouted, std::string("/profile"), std::string("/x/y/z")}) {
    auto served = serve_asset(table, path);
    ASSERT_TRUE(served) << path;
    EXPECT_EQ(served->path, "/index.html") << path;
  }
}

TEST(EmbeddedAssets, PicturesAndFontsAreThere) {
  const EmbeddedAssetTable& table = embedded_assets();
  auto logo = serve_asset(table, "/TavolerinaVerde.png");
  ASSERT_TRUE(logo);
  // Without this check an index page served as the fallback would pass for the picture.
  EXPECT_EQ(logo->path, "/TavolerinaVerde.png");
  // A PNG file starts with the byte 0x89, so the letters stand at positions 1 to 3.
  EXPECT_EQ(text(logo->bytes).substr(1, 3), "PNG");
  EXPECT_TRUE(table.lookup("/favicon.svg"));
  int fonts = 0;
  for (const AssetEntry& entry : table.entries()) {
    if (content_type_for(entry.path) == "font/woff2") ++fonts;
  }
  EXPECT_GE(fonts, 5);
}

}  // namespace
}  // namespace tav::app
