/*
 * Splits command names, classifies a request's origin as local or remote, and decides whether the
 * access policy admits a command. The caller classifies the origin first; classify_origin takes
 * only the scheme registry's lock, inside contains(). check_access then locks the guarded policy,
 * and nests the window's lock inside it just for the rule lookup. Whether a missing rule refuses
 * the call depends on the command's prefix, the origin and the policy's local-check flag.
 */
#include "policy/access_check.h"

#include <utility>

#include "support/schemes.h"

namespace tw::policy {

namespace {

constexpr std::string_view kGroupCommandPrefix = "plugin:";
constexpr std::string_view kLocalHost = "localhost";

bool same_host(const Url& a, const Url& b)
{
    // Both the host kind and the host text must agree, so equal text of a different kind does not
    // count as the same host.
    return a.host_kind() == b.host_kind() && a.hostname() == b.hostname();
}

bool relative_to_base(const Url& origin, const Url& base)
{
    // A base with an opaque path never makes an origin relative. Otherwise scheme, host and the
    // port_or_default() values must all match.
    return !base.has_opaque_path() && origin.scheme() == base.scheme() && same_host(origin, base)
        && origin.port_or_default() == base.port_or_default();
}

} // namespace

void SchemeRegistry::add(std::string scheme)
{
    std::lock_guard lock(m_mutex);
    m_schemes.insert(std::move(scheme));
}

bool SchemeRegistry::contains(std::string_view scheme) const
{
    std::lock_guard lock(m_mutex);
    return m_schemes.find(scheme) != m_schemes.end();
}

// Examples: "plugin:window|set_title" gives {true, "window", "set_title"}; "plugin:window" gives
// {true, "window", ""}; "plugin:a|b|c" gives command "b"; "open" gives {false, "", "open"}.
CommandName split_command_name(std::string_view full_name)
{
    if (!full_name.starts_with(kGroupCommandPrefix))
        return CommandName {false, {}, std::string(full_name)};
    const std::string_view rest = full_name.substr(kGroupCommandPrefix.size());
    const std::size_t first_bar = rest.find('|');
    if (first_bar == std::string_view::npos)
        return CommandName {true, std::string(rest), {}};
    const std::string_view command = rest.substr(first_bar + 1);
    return CommandName {
        true, std::string(rest.substr(0, first_bar)), std::string(command.substr(0, command.find('|')))};
}

RequestOrigin classify_origin(const Url& origin, const Url& base, const SchemeRegistry& registry)
{
    // The content scheme on localhost is local whatever the base is.
    if (origin.scheme() == kContentScheme && origin.domain() == kLocalHost)
        return LocalRequestOrigin {};
    if (relative_to_base(origin, base))
        return LocalRequestOrigin {};
    if (registry.contains(origin.scheme()))
        return LocalRequestOrigin {};
    return RemoteRequestOrigin {origin};
}

Result<Admission> check_access(const GuardedPolicy& guarded, const WindowRef& window,
    std::string_view webview_label, std::string_view full_command, const RequestOrigin& origin)
{
    std::optional<std::vector<CommandRule>> rules;
    bool check_local_app_commands = false;
    {
        // Lock order is policy first, then the window nested inside it, so resolve() sees a label
        // that cannot change under it. Other code taking both locks must keep this order or it can
        // deadlock.
        std::lock_guard policy_lock(guarded.mutex);
        {
            std::lock_guard window_lock(window.mutex);
            rules = guarded.policy.resolve(full_command, window.label, webview_label, origin);
        }
        check_local_app_commands = guarded.policy.check_local_app_commands();
    }

    const bool is_group_command = full_command.starts_with(kGroupCommandPrefix);
    const bool is_remote = std::holds_alternative<RemoteRequestOrigin>(origin);
    // For example, a bare command from a local origin with the flag off is not subject, so it is
    // admitted with nullopt rules even when no rule exists. The channel fetch command is never
    // subject.
    const bool subject
        = (is_group_command || is_remote || check_local_app_commands) && full_command != kChannelFetchCommand;
    if (subject && !rules)
        return make_error("Command " + std::string(full_command) + " not allowed by ACL");
    return Admission {std::move(rules)};
}

} // namespace tw::policy
