/*
 * Gives command groups their default hooks and keeps the registry that fans calls out over its
 * groups in registration order. The registry passes on start-up settings, page-script, navigation
 * and page-load calls. Lookup by name is a linear scan, and add refuses a second group with a name
 * already present, so find always gives one answer.
 */
#include "bridge/command_group.h"

#include <utility>

namespace tw::bridge {

// By default a group accepts whatever settings it is given, including none.
Result<void> CommandGroup::initialise(const std::optional<nlohmann::json>&)
{
    return {};
}

Result<std::string> CommandGroup::init_script(const ScriptEnvironment&) const
{
    return std::string();
}

NavigationVerdict CommandGroup::on_navigation(std::string_view, const Url&)
{
    return NavigationVerdict::Allow;
}

void CommandGroup::on_page_load(std::string_view, const Url&, PageLoadStage) { }

// `group` must be non-null, because its name is read before anything else.
Result<void> CommandRegistry::add(std::unique_ptr<CommandGroup> group)
{
    if (find(group->name()))
        return make_error("plugin " + std::string(group->name()) + " is already registered");
    m_groups.push_back(std::move(group));
    return {};
}

CommandGroup* CommandRegistry::find(std::string_view name) const
{
    for (const auto& group : m_groups)
        if (group->name() == name)
            return group.get();
    return nullptr;
}

std::vector<std::string_view> CommandRegistry::names() const
{
    std::vector<std::string_view> names;
    names.reserve(m_groups.size());
    for (const auto& group : m_groups)
        names.push_back(group->name());
    return names;
}

// A group with no entry in `plugin_settings` gets nullopt, not an empty object. Groups after a
// failing one are never initialised.
Result<void> CommandRegistry::initialise(const std::map<std::string, nlohmann::json>& plugin_settings)
{
    for (const auto& group : m_groups) {
        std::optional<nlohmann::json> settings;
        if (auto entry = plugin_settings.find(std::string(group->name())); entry != plugin_settings.end())
            settings = entry->second;
        if (auto initialised = group->initialise(settings); !initialised)
            return make_error("failed to initialise plugin " + std::string(group->name()) + ": "
                + initialised.error().message);
    }
    return {};
}

// An error from any group discards the scripts already collected. A group with an empty script
// adds nothing to the list.
Result<std::vector<std::string>> CommandRegistry::init_scripts(const ScriptEnvironment& environment) const
{
    std::vector<std::string> scripts;
    for (const auto& group : m_groups) {
        auto script = group->init_script(environment);
        if (!script)
            return script.error();
        if (!script->empty())
            scripts.push_back(std::move(*script));
    }
    return scripts;
}

// A Deny stops the loop, so later groups are not asked about that navigation at all.
NavigationVerdict CommandRegistry::on_navigation(std::string_view webview_label, const Url& url) const
{
    for (const auto& group : m_groups)
        if (group->on_navigation(webview_label, url) == NavigationVerdict::Deny)
            return NavigationVerdict::Deny;
    return NavigationVerdict::Allow;
}

// Every group is told of every stage. There is no early stop, unlike on_navigation.
void CommandRegistry::on_page_load(std::string_view webview_label, const Url& url, PageLoadStage stage) const
{
    for (const auto& group : m_groups)
        group->on_page_load(webview_label, url, stage);
}

} // namespace tw::bridge
