// Lookup, decompression and the request-path fallback of the embedded asset table.
#include "asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "asset_hash.h"

namespace tav::app {

namespace {
// Both the largest slice of input handed to the decoder and the size of its output buffer.
constexpr std::size_t kStep = 4096;
}

// The seed and slots must come from one build_path_index result over these entries' paths in the
// same order: find hashes with that seed and uses the slot values as positions in entries.
EmbeddedAssetTable::EmbeddedAssetTable(std::span<const AssetEntry> entries,
                                       std::span<const std::int32_t> slots, std::uint32_t seed,
                                       std::string_view global_script_hash)
    : entries_(entries), slots_(slots), seed_(seed), global_script_hash_(global_script_hash) {}

// A single probe is enough, because the index gives each stored path a slot of its own.
const AssetEntry* EmbeddedAssetTable::find(std::string_view path) const {
  // With no slots the mask in path_slot would wrap to all ones and index past the end.
  if (slots_.empty()) return nullptr;
  std::int32_t index = slots_[path_slot(seed_, path, slots_.size())];
  // A slot of -1 is empty; the upper bound covers slots that do not fit the entries.
  if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
  const AssetEntry& entry = entries_[static_cast<std::size_t>(index)];
  // An unknown path also hashes to some slot, so only this comparison tells a hit from a miss.
  return entry.path == path ? &entry : nullptr;
}

// Decompresses on each call. A missing path and a damaged entry both answer nullopt.
std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::lookup(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->stored);
}

ScriptHashes EmbeddedAssetTable::script_hashes(std::string_view) const {
  return ScriptHashes{{}, global_script_hash_};
}

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Only a starting size; the output grows past it when the data expands.
  out.reserve(stored.size());
  std::array<std::uint8_t, kStep> chunk{};
  std::size_t offset = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = nullptr;
  BrotliDecoderResult result;
  while (true) {
    // Refills only after the decoder has used up the last slice: 10000 stored bytes go in as 4096,
    // 4096 and 1808.
    if (available_in == 0 && offset < stored.size()) {
      std::size_t step = std::min(kStep, stored.size() - offset);
      next_in = stored.data() + offset;
      available_in = step;
      offset += step;
    }
    // The buffer is offered afresh each round, and next_out then marks how far it was filled. When
    // the decoder needs more room, the next round simply continues.
    std::size_t available_out = chunk.size();
    std::uint8_t* next_out = chunk.data();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.insert(out.end(), chunk.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
    // A stream that wants more than the entry holds is cut short.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && available_in == 0 &&
        offset == stored.size()) {
      break;
    }
  }
  // Bytes left after the end of the stream mean a damaged entry, as much as a short one does.
  bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0 && offset == stored.size();
  BrotliDecoderDestroyInstance(state);
  if (!ok) return std::nullopt;
  return out;
}

std::string_view content_type_for(std::string_view path) {
  struct Kind {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html"},    {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},      {".json", "application/json"}, {".png", "image/png"},
      {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},   {".webp", "image/webp"},       {".woff2", "font/woff2"},
      {".woff", "font/woff"},    {".txt", "text/plain"},
  };
  // Looks at the last segment alone, so the dot in "/v1.2/readme" is not taken for an extension.
  // Matching is case-sensitive.
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view extension = name.substr(dot);
    for (const Kind& kind : kKinds) {
      if (kind.extension == extension) return kind.type;
    }
  }
  return "application/octet-stream";
}

// Drops empty segments, so "//a//b/" becomes "/a/b", then tries that path, "/a/b.html",
// "/a/b/index.html" and finally "/index.html".
std::vector<std::string> asset_candidates(std::string_view request_path) {
  std::string_view rest = request_path;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) rest = "index.html";
  std::string path;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    if (!component.empty()) {
      path += '/';
      path += component;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Reached when the request held nothing but slashes, such as "//".
  if (path.empty()) path = "/index.html";
  return {path, path + ".html", path + "/index.html", "/index.html"};
}

std::optional<ServedAsset> serve_asset(const EmbeddedAssetTable& table,
                                       std::string_view request_path) {
  // An entry that fails to decompress is passed over like a missing one.
  for (std::string& candidate : asset_candidates(request_path)) {
    if (auto bytes = table.lookup(candidate)) {
      // Taken from the candidate that matched, before it is moved from: "/orders" answered by
      // "/index.html" is text/html.
      std::string_view type = content_type_for(candidate);
      return ServedAsset{std::move(candidate), std::move(*bytes), type};
    }
  }
  return std::nullopt;
}

}  // namespace tav::app
