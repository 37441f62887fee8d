/*
 * Decides which rules admit a command. Denials are checked first and are decided by origin alone.
 * Allow rules must then match the origin and either the web-view or the window label. The policy
 * is built once from the catalogue and rule tables. The built-in policy has empty tables, so
 * resolve() returns nullopt for every command.
 */
#include "policy/access_policy.h"

#include "support/glob.h"

#include <utility>

namespace tw::policy {

namespace {

bool any_glob_matches(const std::vector<std::string>& patterns, std::string_view label)
{
    for (const std::string& pattern : patterns) {
        if (glob_match(pattern, label))
            return true;
    }
    return false;
}

const std::vector<CommandRule>* find_rules(const AccessPolicy::RuleTable& table, const std::string& command)
{
    // Returns a pointer into the table, or nullptr when the command has no entry. The pointer
    // stays valid while the table is unchanged.
    const auto it = table.find(command);
    return it == table.end() ? nullptr : &it->second;
}

} // namespace

AccessPolicy::AccessPolicy(PermissionCatalogue catalogue, RuleTable allowed, RuleTable denied,
    std::map<uint64_t, ScopeValues> command_scopes, std::map<std::string, ScopeValues> global_scopes,
    bool check_local_app_commands)
    : m_catalogue(std::move(catalogue))
    , m_allowed(std::move(allowed))
    , m_denied(std::move(denied))
    , m_command_scopes(std::move(command_scopes))
    , m_global_scopes(std::move(global_scopes))
    , m_check_local_app_commands(check_local_app_commands)
{
}

bool rule_origin_matches(const RuleOrigin& rule_origin, const RequestOrigin& request_origin)
{
    // A local rule matches only local requests. A remote rule matches only remote requests whose
    // URL fits its pattern.
    if (std::holds_alternative<LocalRuleOrigin>(rule_origin))
        return std::holds_alternative<LocalRequestOrigin>(request_origin);
    const auto* remote_request = std::get_if<RemoteRequestOrigin>(&request_origin);
    if (!remote_request)
        return false;
    // At this point the rule's origin can only be the remote alternative, since the local one
    // returned above.
    return std::get<RemoteRuleOrigin>(rule_origin).pattern.matches(remote_request->url);
}

std::optional<std::vector<CommandRule>> AccessPolicy::resolve(std::string_view command,
    std::string_view window_label, std::string_view webview_label, const RequestOrigin& origin) const
{
    // find_rules takes a std::string, so the view is copied once for both table lookups.
    const std::string key(command);
    // A denial is decided by origin alone, whatever window or web view asks.
    if (const std::vector<CommandRule>* denied = find_rules(m_denied, key)) {
        for (const CommandRule& rule : *denied) {
            // A single origin-matching denial ends the lookup, even when allow rules would match.
            if (rule_origin_matches(rule.origin, origin))
                return std::nullopt;
        }
    }

    const std::vector<CommandRule>* allowed = find_rules(m_allowed, key);
    if (!allowed)
        return std::nullopt;

    std::vector<CommandRule> matching;
    for (const CommandRule& rule : *allowed) {
        if (!rule_origin_matches(rule.origin, origin))
            continue;
        // The two label checks are joined by "or": a rule that lists only windows admits any web
        // view inside a matching window.
        if (any_glob_matches(rule.webviews, webview_label) || any_glob_matches(rule.windows, window_label))
            matching.push_back(rule);
    }
    // No match and a denial both give nullopt, so the caller cannot tell them apart.
    if (matching.empty())
        return std::nullopt;
    return matching;
}

AccessPolicy make_builtin_access_policy()
{
    return AccessPolicy(build_permission_catalogue(), {}, {}, {}, {}, false);
}

} // namespace tw::policy
