// Lookup and decompression of the embedded UI files: the largest one (the script bundle),
// the index page, and a miss that falls back to the index page.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "app/asset_table.h"

namespace {

// Compares the stored sizes, not the unpacked ones. The table must hold at least one entry, since
// the iterator is dereferenced unchecked.
const tav::app::AssetEntry& largest() {
  const auto entries = tav::app::embedded_assets().entries();
  return *std::max_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.stored.size() < b.stored.size();
  });
}

void BM_LookupLargestAsset(benchmark::State& state) {
  const auto& table = tav::app::embedded_assets();
  // Chosen before the loop, so that the scan over the entries is not timed.
  const auto& entry = largest();
  std::size_t plain = 0;
  for (auto _ : state) {
    auto bytes = table.lookup(entry.path);
    plain = bytes->size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetLabel(std::string(entry.path) + ": " + std::to_string(entry.stored.size()) +
                 " stored, " + std::to_string(plain) + " plain");
  // Throughput counts unpacked bytes: 100 iterations of a 5,000-byte file report 500,000, however
  // small its stored form.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * plain));
}
BENCHMARK(BM_LookupLargestAsset)->Unit(benchmark::kMicrosecond);

void BM_ServeIndexPage(benchmark::State& state) {
  const auto& table = tav::app::embedded_assets();
  for (auto _ : state) benchmark::DoNotOptimize(tav::app::serve_asset(table, "/"));
}
BENCHMARK(BM_ServeIndexPage)->Unit(benchmark::kMicrosecond);

// Differs from BM_ServeIndexPage only in the path, so the gap between the two figures is what the
// path costs.
void BM_ServeUnknownPathFallsBack(benchmark::State& state) {
  const auto& table = tav::app::embedded_assets();
  for (auto _ : state) benchmark::DoNotOptimize(tav::app::serve_asset(table, "/profile/settings"));
}
BENCHMARK(BM_ServeUnknownPathFallsBack)->Unit(benchmark::kMicrosecond);

// Times find alone, without serve_asset's fallback. With no unit set, it reports in the library's
// default nanoseconds, not in microseconds like the others.
void BM_FindMiss(benchmark::State& state) {
  const auto& table = tav::app::embedded_assets();
  for (auto _ : state) benchmark::DoNotOptimize(table.find("/ASSETS/missing.js"));
}
BENCHMARK(BM_FindMiss);

}  // namespace
