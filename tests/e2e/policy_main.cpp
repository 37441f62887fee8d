// The program with an access policy that lets the hosted application use the
// event commands, plus a test-only command group whose command "stream"
// sends a fixed series of messages to a channel and whose command "echo"
// answers with the arguments it received, as they arrived (bytes as bytes,
// JSON as JSON). Never part of the program.
#include <string>
#include <utility>

#include "app/startup.h"
#include "bridge/groups.h"

namespace {

using namespace tw;

constexpr const char* kAdmitted[] = {
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:test|stream",
    "plugin:test|echo",
};

// Admits kAdmitted from pages of the main window's start address.
Result<shell::BuiltInConfig> build_config()
{
    auto config = shell::build_builtin_config();
    if (!config)
        return config;
    const auto* start = std::get_if<config::ExternalUrl>(&config->windows().front().url);
    if (!start)
        return make_error("the test policy needs an https start address");
    std::string pattern_text = start->url.origin() + "/*";
    auto pattern = UrlPattern::compile(pattern_text);
    if (!pattern)
        return pattern.error();
    policy::AccessPolicy::RuleTable allowed;
    for (const char* command : kAdmitted)
        allowed[command] = {policy::CommandRule {
            std::nullopt, {"*"}, {}, policy::RemoteRuleOrigin {pattern_text, pattern.value()}}};
    config->access_policy
        = policy::AccessPolicy(config->access_policy.catalogue(), std::move(allowed), {}, {}, {}, false);
    return config;
}

// "stream" {onMessage}: three small messages, a 100 kB JSON text and a 2000-byte
// buffer (both too large to go inline), then the end mark.
class StreamGroup final : public bridge::CommandGroup {
public:
    explicit StreamGroup(bridge::GroupServices services)
        : m_services(std::move(services))
    {
    }

    std::string_view name() const override { return "test"; }

    bool handle(bridge::CommandCall& call) override
    {
        if (call.command == "echo") {
            if (const auto* bytes = std::get_if<Bytes>(&call.request.body))
                call.answer(bridge::RawSuccess {*bytes});
            else
                call.answer(bridge::success(std::get<bridge::Json>(call.request.body)));
            return true;
        }
        if (call.command != "stream")
            return false;
        auto channel = bridge::channel_for(m_services, call, "onMessage");
        if (!channel) {
            call.answer(bridge::failure(channel.error().message));
            return true;
        }
        std::string large_raw(2000, '\0');
        for (size_t i = 0; i < large_raw.size(); ++i)
            large_raw[i] = static_cast<char>(i % 251);
        (void)channel->send("one");
        channel->send_raw(std::string("\x01\x02\x03", 3));
        (void)channel->send(nlohmann::json {{"n", 3}});
        (void)channel->send(std::string(100000, 'x'));
        channel->send_raw(std::move(large_raw));
        channel->close();
        call.answer(bridge::JsonSuccess {"null"});
        return true;
    }

private:
    bridge::GroupServices m_services;
};

} // namespace

int main()
{
    app::StartupHooks hooks;
    hooks.build_config = build_config;
    hooks.extra_command_groups
        = [](bridge::CommandRegistry& registry, const bridge::GroupServices& services) -> Result<void> {
        return registry.add(std::make_unique<StreamGroup>(services));
    };
    return app::run_application(hooks);
}
