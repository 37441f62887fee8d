#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/protocol.h"
#include "policy/access_policy.h"
#include "support/result.h"
#include "support/url.h"

namespace tw::bridge {

// One admitted command on its way to its group.
struct CommandCall {
    std::string command; // group-local name
    BridgeRequest request;
    std::string webview_label;
    std::string window_label;
    // Rules that admitted the call; nullopt when it was not subject to the check.
    std::optional<std::vector<policy::CommandRule>> rules;
    Answer answer;
};

// What the page scripts are filled with.
struct ScriptEnvironment {
    std::string_view os_name;
};

enum class NavigationVerdict { Allow, Deny };
enum class PageLoadStage { Started, Finished };

// A named set of commands pages can call as "plugin:<name>|<command>".
class CommandGroup {
public:
    virtual ~CommandGroup() = default;

    virtual std::string_view name() const = 0;

    // Once, at start-up, with the group's entry of the plugin settings if any.
    virtual Result<void> initialise(const std::optional<nlohmann::json>& settings);

    // When the group knows `call.command`, takes the call (moving from it) and
    // answers it, now or later, from any thread; returns true. Otherwise
    // returns false and leaves `call` untouched.
    virtual bool handle(CommandCall& call) = 0;

    // The group's page script, installed into every top-level document; empty
    // when it has none.
    virtual Result<std::string> init_script(const ScriptEnvironment& environment) const;

    // Main thread.
    virtual NavigationVerdict on_navigation(std::string_view webview_label, const Url& url);
    virtual void on_page_load(std::string_view webview_label, const Url& url, PageLoadStage stage);
};

// The registered groups, in registration order. Built at start-up, then only read.
class CommandRegistry {
public:
    Result<void> add(std::unique_ptr<CommandGroup> group);

    CommandGroup* find(std::string_view name) const;
    std::vector<std::string_view> names() const;

    // In registration order; the first failure ends it.
    Result<void> initialise(const std::map<std::string, nlohmann::json>& plugin_settings);

    // The groups' non-empty scripts, in registration order.
    Result<std::vector<std::string>> init_scripts(const ScriptEnvironment& environment) const;

    // Asks the groups in order; the first that objects decides.
    NavigationVerdict on_navigation(std::string_view webview_label, const Url& url) const;
    void on_page_load(std::string_view webview_label, const Url& url, PageLoadStage stage) const;

private:
    std::vector<std::unique_ptr<CommandGroup>> m_groups;
};

} // namespace tw::bridge
