// One access decision, as every bridge request makes it: the built-in policy
// and a remote page.

#include <benchmark/benchmark.h>

#include "policy/access_check.h"

namespace {

using namespace tw;

void access_decision_remote(benchmark::State& state)
{
    const policy::GuardedPolicy guarded {{}, policy::make_builtin_access_policy()};
    const policy::WindowRef window {{}, "main"};
    const policy::RequestOrigin origin
        = policy::RemoteRequestOrigin {*Url::parse("https://app.tidewell.example")};
    for (auto _ : state) {
        auto decision = policy::check_access(guarded, window, "main", "plugin:app|version", origin);
        benchmark::DoNotOptimize(decision);
    }
}
BENCHMARK(access_decision_remote);

// Classifying the page's origin comes first on the same path.
void classify_origin_remote(benchmark::State& state)
{
    policy::SchemeRegistry schemes;
    schemes.add("appcontent");
    schemes.add("ipc");
    const Url page = *Url::parse("https://app.tidewell.example");
    const Url base = *Url::parse("appcontent://localhost");
    for (auto _ : state) {
        auto origin = policy::classify_origin(page, base, schemes);
        benchmark::DoNotOptimize(origin);
    }
}
BENCHMARK(classify_origin_remote);

} // namespace
