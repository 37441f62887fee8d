// General facilities on the bridge's hot paths.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "support/url.h"
#include "support/z85.h"

namespace {

void z85_encode_16_bytes(benchmark::State& state)
{
    const std::array<uint8_t, 16> key {
        0x86, 0x4f, 0xd2, 0x6f, 0xb5, 0x59, 0xf7, 0x5b, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70, 0x81};
    for (auto _ : state) {
        auto text = tw::z85_encode(key);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(z85_encode_16_bytes);

// A typical page origin as the bridge receives it in a request's headers.
void url_parse_origin(benchmark::State& state)
{
    for (auto _ : state) {
        auto url = tw::Url::parse("https://app.tidewell.example");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(url_parse_origin);

// A command address on the bridge scheme, percent-encoded as pages send it.
void url_parse_command(benchmark::State& state)
{
    for (auto _ : state) {
        auto url = tw::Url::parse("ipc://localhost/plugin%3Aapp%7Cversion");
        benchmark::DoNotOptimize(url);
    }
}
BENCHMARK(url_parse_command);

} // namespace
