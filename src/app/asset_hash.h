// The path index of the embedded asset table, shared by the packer that builds it and the
// table that reads it: a seeded hash and a slot table in which no two paths collide.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tav::app {

// FNV-1a over the bytes, started from the seed, then a final mix so that the low bits (the
// slot) depend on every byte.
inline std::uint32_t asset_path_hash(std::uint32_t seed, std::string_view path) {
  std::uint32_t h = 2166136261u ^ (seed * 0x9E3779B9u);
  for (unsigned char c : path) {
    h ^= c;
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

struct PathIndex {
  std::uint32_t seed = 0;
  // slots[hash & (size - 1)] is an entry's position, or -1; size is a power of two.
  std::vector<std::int32_t> slots;
};

inline std::size_t path_slot(std::uint32_t seed, std::string_view path, std::size_t slot_count) {
  return asset_path_hash(seed, path) & (slot_count - 1);
}

// Finds a seed under which every path has a slot of its own. Paths must be distinct.
inline std::optional<PathIndex> build_path_index(const std::vector<std::string>& paths) {
  std::size_t size = 1;
  while (size < paths.size() * 2) size <<= 1;
  for (std::uint32_t seed = 0; seed < 1'000'000; ++seed) {
    std::vector<std::int32_t> slots(size, -1);
    bool clash = false;
    for (std::size_t i = 0; i < paths.size() && !clash; ++i) {
      auto& slot = slots[path_slot(seed, paths[i], size)];
      if (slot >= 0) clash = true;
      slot = static_cast<std::int32_t>(i);
    }
    if (!clash) return PathIndex{seed, std::move(slots)};
    // Denser tables get harder; a wider one always works for distinct paths in the end.
    if (seed % 10'000 == 9'999) size <<= 1;
  }
  return std::nullopt;
}

}  // namespace tav::app
