// The asset table on a small table made here: exact lookup, the request fallback, content
// types, damaged streams and the path index.
#include "app/asset_table.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "app/asset_hash.h"
#include "app/brotli_support.h"
#include "asset_bytes.h"

namespace tav::app {
namespace {

using test::text;

// Runs the asset table on files made in memory, with no need of the built UI. The fixture
// compresses each file, makes an entry for it and builds the path index over the same order of
// paths; table() then puts a table together from these parts. The tests go from exact lookup to
// serve_asset, which tries several candidate paths, and on to the decompressor and the index by
// themselves. A fixture has to outlive the tables made from it, and a test may damage its stored
// bytes before asking for a table.
struct Fixture {
  std::vector<std::string> paths;
  std::vector<std::string> plain;
  std::vector<std::vector<std::uint8_t>> stored;
  std::vector<AssetEntry> entries;
  PathIndex index;

  explicit Fixture(std::vector<std::pair<std::string, std::string>> files) {
    for (auto& [path, text] : files) {
      paths.push_back(path);
      plain.push_back(text);
      stored.push_back(test::brotli_compress(text));
    }
    // Entries are made only once paths and stored have stopped growing, so that no reallocation
    // moves what an entry was made from.
    for (std::size_t i = 0; i < paths.size(); ++i) entries.push_back({paths[i], stored[i]});
    index = *build_path_index(paths);
  }
  EmbeddedAssetTable table() const {
    return EmbeddedAssetTable(entries, index.slots, index.seed, "'sha256-x'");
  }
};

// The set gives each fallback something to find: "/about.html" for a request without its
// extension, "/docs/index.html" for a directory, and "/index.html" for everything else.
Fixture site() {
  return Fixture({{"/index.html", "<!doctype html><div id=\"root\"></div>"},
                  {"/assets/app-1a2b.js", "console.log('app')"},
                  {"/about.html", "about"},
                  {"/docs/index.html", "docs"},
                  {"/logo.png", std::string("\x89PNG\r\n\x1a\n", 8)}});
}

TEST(AssetTable, LookupIsExact) {
  Fixture f = site();
  EmbeddedAssetTable table = f.table();
  for (std::size_t i = 0; i < f.paths.size(); ++i) {
    auto bytes = table.lookup(f.paths[i]);
    ASSERT_TRUE(bytes) << f.paths[i];
    EXPECT_EQ(text(*bytes), f.plain[i]);
  }
  // Near misses in case, trailing characters and the leading slash. Even "" and "/" find nothing
  // here: turning a request into a stored path is the work of serve_asset, not of lookup.
  for (std::string_view miss : {"/ASSETS/app-1a2b.js", "/assets/app-1a2b.js ", "assets/app-1a2b.js",
                                "/index.htm", "/index.html/", "", "/", "/Index.html"}) {
    EXPECT_FALSE(table.lookup(miss)) << miss;
  }
  EXPECT_EQ(table.entries().size(), 5u);
  EXPECT_TRUE(table.script_hashes("/index.html").page.empty());
  EXPECT_EQ(table.script_hashes("/index.html").global, "'sha256-x'");
}

TEST(AssetTable, RequestFallbackOrder) {
  struct Case {
    std::string_view request;
    std::string_view served;
    std::string_view type;
  };
  // The first candidate that the table holds wins. "/docs" is tried as "/docs", then "/docs.html",
  // and is found as "/docs/index.html". Repeated slashes collapse and a missing leading slash is
  // added before the search. The type follows the path served, not the one asked for, so the
  // wrongly cased script request is answered as text/html.
  const Case cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/app-1a2b.js", "/assets/app-1a2b.js", "text/javascript"},
      {"assets/app-1a2b.js", "/assets/app-1a2b.js", "text/javascript"},
      {"//assets//app-1a2b.js", "/assets/app-1a2b.js", "text/javascript"},
      {"/ASSETS/app-1a2b.js", "/index.html", "text/html"},
      {"/about", "/about.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/docs/", "/docs/index.html", "text/html"},
      {"/logo.png", "/logo.png", "image/png"},
      {"/profile/settings", "/index.html", "text/html"},
  };
  Fixture f = site();
  EmbeddedAssetTable table = f.table();
  for (const Case& c : cases) {
    auto served = serve_asset(table, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->path, c.served) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
  }
  // The full order for a path that matches nothing; the index page stands last, so it answers only
  // when the others fail.
  EXPECT_EQ(asset_candidates("/nope"),
            (std::vector<std::string>{"/nope", "/nope.html", "/nope/index.html", "/index.html"}));
}

// The last resort is itself a lookup, so a table without "/index.html" has no answer for an
// unknown path, while a path it holds is still served.
TEST(AssetTable, NothingServedWithoutAnIndexPage) {
  Fixture f(std::vector<std::pair<std::string, std::string>>{{"/app.js", "x"}});
  EXPECT_FALSE(serve_asset(f.table(), "/missing"));
  EXPECT_TRUE(serve_asset(f.table(), "/app.js"));
}

// Only the last extension of the last path segment counts: the dot in "/dir.d/file" belongs to a
// directory, so the file has no extension. An unknown or absent extension gives
// application/octet-stream.
TEST(AssetTable, ContentTypeByExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-bEa99ybm.js", "text/javascript"},
      {"/assets/index-B3phB6W7.css", "text/css"},
      {"/TavolerinaVerde.png", "image/png"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets/font.woff2", "font/woff2"},
      {"/assets/font.woff", "font/woff"},
      {"/data.json", "application/json"},
      {"/README", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (auto [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(BrotliDecompress, LargeIncompressibleRoundTrip) {
  // The fixed seed makes the bytes the same on each run. Random bytes hardly compress, so both the
  // 20603 plain bytes and the stream span several 4096-byte stretches; the assertion on the stored
  // size makes sure of it.
  std::mt19937 random(7);
  std::string plain(5 * 4096 + 123, '\0');
  for (char& c : plain) c = static_cast<char>(random());
  auto stored = test::brotli_compress(plain);
  ASSERT_GT(stored.size(), 4096u * 2);
  auto bytes = brotli_decompress(stored);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(text(*bytes), plain);
}

// An empty file still compresses to a stream of its own, which decodes to an empty result. That
// differs from a stream of zero bytes, which the next test expects to give nothing.
TEST(BrotliDecompress, EmptyFile) {
  auto bytes = brotli_decompress(test::brotli_compress(""));
  ASSERT_TRUE(bytes);
  EXPECT_TRUE(bytes->empty());
}

TEST(BrotliDecompress, DamagedStreamsGiveNothing) {
  std::string plain(20000, 'a');
  // Changes every seventh letter, so that the text is not one long run of a single letter.
  for (std::size_t i = 0; i < plain.size(); i += 7) plain[i] = static_cast<char>('a' + i % 26);
  auto stored = test::brotli_compress(plain);

  auto truncated = stored;
  truncated.resize(stored.size() / 2);
  EXPECT_FALSE(brotli_decompress(truncated));

  // A complete stream followed by one extra byte is refused as well: the stream's end must be the
  // end of the input.
  auto trailing = stored;
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decompress(trailing));

  EXPECT_FALSE(brotli_decompress(std::vector<std::uint8_t>{}));

  std::vector<std::uint8_t> garbage(100, 0xFF);
  EXPECT_FALSE(brotli_decompress(garbage));
}

TEST(AssetTable, DamagedEntryIsNotServed) {
  Fixture f = site();
  f.stored[1].resize(2);
  // The entry is set again because it was made from the bytes at their former length.
  f.entries[1].stored = f.stored[1];
  EXPECT_FALSE(f.table().lookup("/assets/app-1a2b.js"));
  // An entry that does not decode counts as a miss, so the search moves on to the later candidates
  // and ends at the index page.
  auto served = serve_asset(f.table(), "/assets/app-1a2b.js");
  ASSERT_TRUE(served);
  EXPECT_EQ(served->path, "/index.html");
}

// path_slot gives a position in slots, and the value there is the path's own position in the list.
// If two of the 300 paths shared a slot, at least one of them would read the other's number.
TEST(PathIndex, EveryPathHasASlotOfItsOwn) {
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) paths.push_back("/assets/file-" + std::to_string(i) + ".js");
  auto index = build_path_index(paths);
  ASSERT_TRUE(index);
  std::set<std::int32_t> seen;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::int32_t slot = index->slots[path_slot(index->seed, paths[i], index->slots.size())];
    EXPECT_EQ(slot, static_cast<std::int32_t>(i));
    seen.insert(slot);
  }
  EXPECT_EQ(seen.size(), paths.size());
}

// With no entries and no slots, a lookup must come back empty without reading a slot, and the
// fallback to the index page finds nothing either.
TEST(PathIndex, EmptyTableFindsNothing) {
  EmbeddedAssetTable table({}, {}, 0, "");
  EXPECT_FALSE(table.lookup("/index.html"));
  EXPECT_FALSE(serve_asset(table, "/"));
}

}  // namespace
}  // namespace tav::app
