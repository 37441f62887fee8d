#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bridge/dispatch.h"
#include "bridge/groups.h"
#include "bridge/host.h"
#include "bridge/resources.h"
#include "policy/access_check.h"
#include "policy/access_policy.h"
#include "support/url.h"
#include "support/url_pattern.h"

// A bridge over a fake platform, for the request decoders' fuzz targets. The
// built-in command groups run their commands inline, so every answer has been
// given by the time a handler returns, and a policy admits those commands
// (from local pages, and from remote pages matching one pattern), so that
// fuzzed requests reach the commands' argument decoding too.
namespace tw::fuzz {

inline constexpr char kInvokeKey[] = "Hh4k.e-y0123456789Ab";
inline constexpr char kWebview[] = "main";

// Keeps the scripts it is asked to run; every platform operation succeeds.
class FakeHost final : public bridge::BridgeHost {
public:
    bool has_webview(std::string_view label) const override { return label == kWebview; }
    void evaluate_script(std::string_view label, std::string script) override
    {
        scripts.emplace_back(std::string(label), std::move(script));
    }
    Result<void> evaluate_script_checked(std::string_view label, std::string script) override
    {
        evaluate_script(label, std::move(script));
        return {};
    }
    Result<void> start_dragging(std::string_view) override { return {}; }
    Result<void> toggle_maximize(std::string_view) override { return {}; }
    Result<void> print(std::string_view) override { return {}; }
    Result<void> set_zoom(std::string_view, double) override { return {}; }

    std::vector<std::pair<std::string, std::string>> scripts;
};

inline policy::AccessPolicy fuzz_policy()
{
    static constexpr const char* kCommands[] = {
        "plugin:window|start_dragging",
        "plugin:window|internal_toggle_maximize",
        "plugin:webview|print",
        "plugin:webview|set_webview_zoom",
        "plugin:app|default_window_icon",
    };
    auto pattern = UrlPattern::compile("https://*.tidewell.example/*");
    policy::AccessPolicy::RuleTable allowed;
    for (const char* command : kCommands) {
        allowed[command] = {
            policy::CommandRule {std::nullopt, {"main-*"}, {}, policy::LocalRuleOrigin {}},
            policy::CommandRule {std::nullopt, {}, {"m?in"}, policy::RemoteRuleOrigin {"", *pattern}},
        };
    }
    policy::AccessPolicy::RuleTable denied;
    denied["plugin:webview|print"] = {
        policy::CommandRule {std::nullopt, {}, {}, policy::RemoteRuleOrigin {"", *pattern}},
    };
    return policy::AccessPolicy({}, std::move(allowed), std::move(denied), {}, {}, false);
}

// One fresh bridge per input, so no state carries over between inputs.
struct BridgeHarness {
    BridgeHarness()
    {
        static const uint8_t kPixel[4] = {1, 2, 3, 4};
        bridge::GroupServices services {
            .host = host,
            .resources = std::make_shared<bridge::ResourceTables>(),
            .default_window_icon = content::IconImage {kPixel, 1, 1},
            .spawn = [](std::function<void()> task) { task(); },
        };
        auto commands = std::make_shared<bridge::CommandRegistry>(
            bridge::make_builtin_command_registry(std::move(services)));
        auto guarded = std::shared_ptr<policy::GuardedPolicy>(new policy::GuardedPolicy {{}, fuzz_policy()});
        context = bridge::BridgeContext {
            kInvokeKey, *Url::parse("appcontent://localhost"), guarded, commands, host};

        auto window = std::make_shared<policy::WindowRef>();
        window->label = "main-window";
        auto schemes = std::make_shared<policy::SchemeRegistry>();
        schemes->add("appcontent");
        schemes->add("ipc");
        webview = bridge::WebviewBinding {kWebview, window, schemes};
    }

    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    bridge::BridgeContext context;
    bridge::WebviewBinding webview;
};

} // namespace tw::fuzz
