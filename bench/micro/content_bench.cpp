// The content scheme's lookup of the opening page (decoded afresh each time).

#include <benchmark/benchmark.h>

#include "content/resolve_asset.h"

namespace {

void resolve_opening_page(benchmark::State& state)
{
    const tw::content::AssetTable& table = tw::content::built_in_asset_table();
    for (auto _ : state) {
        auto asset = tw::content::resolve_asset(table, "/");
        benchmark::DoNotOptimize(asset);
    }
}
BENCHMARK(resolve_opening_page);

} // namespace
