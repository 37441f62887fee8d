// Decoding and answering one transport A request (a POST on the "ipc" scheme)
// that the built-in policy refuses: the whole path a page's invoke takes in
// the application, without the engine.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <utility>

#include "bridge/groups.h"
#include "bridge/ipc_scheme.h"
#include "common/idle_host.h"

namespace {

using namespace tw;

constexpr char kInvokeKey[] = "rB5.kH0{y=Qm2$w8ZtLp";

struct Bridge {
    Bridge()
    {
        auto host = std::make_shared<bench::IdleHost>("main");
        bridge::GroupServices services;
        services.host = host;
        services.resources = std::make_shared<bridge::ResourceTables>();
        services.spawn = [](std::function<void()> task) { task(); };
        auto commands
            = std::make_shared<bridge::CommandRegistry>(bridge::make_builtin_command_registry(services));
        auto guarded = std::shared_ptr<const policy::GuardedPolicy>(
            new policy::GuardedPolicy {{}, policy::make_builtin_access_policy()});
        context = bridge::BridgeContext {
            kInvokeKey, *Url::parse("appcontent://localhost"), std::move(guarded), std::move(commands), host};
        auto schemes = std::make_shared<policy::SchemeRegistry>();
        schemes->add("appcontent");
        schemes->add("ipc");
        webview = bridge::WebviewBinding {"main",
            std::shared_ptr<const policy::WindowRef>(new policy::WindowRef {{}, "main"}), std::move(schemes)};
    }

    bridge::BridgeContext context;
    bridge::WebviewBinding webview;
};

// What the engine hands over for `invoke("plugin:app|version")` from a remote page.
SchemeRequest version_request()
{
    SchemeRequest request;
    request.method = "POST";
    request.url = "ipc://localhost/plugin%3Aapp%7Cversion";
    request.headers
        = Headers {{"Origin", "https://app.tidewell.example"}, {"Content-Type", "application/json"},
            {"Shell-Callback", "3735928559"}, {"Shell-Error", "3405691582"}, {"Shell-Invoke-Key", kInvokeKey},
            {"Accept", "*/*"}, {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15"}};
    request.read_body = [] { return Result<Bytes>(Bytes("{}")); };
    return request;
}

void ipc_request_refused(benchmark::State& state)
{
    Bridge bridge;
    const SchemeRequest prototype = version_request();
    std::optional<SchemeResponse> answer;
    for (auto _ : state) {
        answer.reset();
        bridge::handle_ipc_request(bridge.context, bridge.webview, prototype,
            [&answer](SchemeResponse response) { answer = std::move(response); });
        benchmark::DoNotOptimize(answer);
    }
    // A run whose request was not refused by the policy measured something else.
    if (!answer || answer->body.find("not allowed by ACL") == Bytes::npos)
        state.SkipWithError("the request was not refused by the access policy");
}
BENCHMARK(ipc_request_refused);

} // namespace
