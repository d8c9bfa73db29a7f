// The web UI's files, compressed into the program, looked up by exact path.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tav::app {

struct AssetEntry {
  std::string_view path;                 // begins with "/"
  std::span<const std::uint8_t> stored;  // one brotli stream of the whole file
};

struct ScriptHashes {
  std::vector<std::string_view> page;  // none: the pages carry no script hashes of their own
  std::string_view global;             // 'sha256-…' of the script bundle
};

class EmbeddedAssetTable {
 public:
  EmbeddedAssetTable(std::span<const AssetEntry> entries, std::span<const std::int32_t> slots,
                     std::uint32_t seed, std::string_view global_script_hash);

  // The file's bytes, decompressed anew, or nothing for a path that is not exactly an entry's
  // or whose stream does not decode.
  std::optional<std::vector<std::uint8_t>> lookup(std::string_view path) const;

  // The entry stored under exactly this path, without decompressing it.
  const AssetEntry* find(std::string_view path) const;

  std::span<const AssetEntry> entries() const { return entries_; }
  ScriptHashes script_hashes(std::string_view page_path) const;

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::int32_t> slots_;
  std::uint32_t seed_;
  std::string_view global_script_hash_;
};

// Decodes one brotli stream in steps of 4096 bytes; nothing when it does not decode.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored);

// The content type sent with a file, chosen by its extension.
std::string_view content_type_for(std::string_view path);

// What the asset service answers for a request path.
struct ServedAsset {
  std::string path;  // the table path that answered
  std::vector<std::uint8_t> bytes;
  std::string_view content_type;
};

// The table paths a request path is tried as, in order: the path itself, with ".html", with
// "/index.html", and finally the index page.
std::vector<std::string> asset_candidates(std::string_view request_path);

// The first candidate the table holds, or nothing when none is there.
std::optional<ServedAsset> serve_asset(const EmbeddedAssetTable& table,
                                       std::string_view request_path);

// The table the build made from the built UI folder.
const EmbeddedAssetTable& embedded_assets();

}  // namespace tav::app
