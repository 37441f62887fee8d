#pragma once

#include "policy/catalogue.h"
#include "support/url.h"
#include "support/url_pattern.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tw::policy {

struct LocalRuleOrigin { };
struct RemoteRuleOrigin {
    std::string pattern_text;
    UrlPattern pattern;
};
using RuleOrigin = std::variant<LocalRuleOrigin, RemoteRuleOrigin>;

struct CommandRule {
    std::optional<uint64_t> scope_number;
    std::vector<std::string> windows; // glob patterns on window labels
    std::vector<std::string> webviews; // glob patterns on web-view labels
    RuleOrigin origin;
};

struct LocalRequestOrigin { };
struct RemoteRequestOrigin {
    Url url;
};
using RequestOrigin = std::variant<LocalRequestOrigin, RemoteRequestOrigin>;

struct ScopeValues {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

// The resolved allow-list. Built once, then only read (under GuardedPolicy's lock).
class AccessPolicy {
public:
    using RuleTable = std::map<std::string, std::vector<CommandRule>>;

    AccessPolicy(PermissionCatalogue catalogue, RuleTable allowed, RuleTable denied,
        std::map<uint64_t, ScopeValues> command_scopes, std::map<std::string, ScopeValues> global_scopes,
        bool check_local_app_commands);

    // Copies of the rules admitting `command` for this window, web view and
    // origin; nullopt when none does or a denial applies.
    std::optional<std::vector<CommandRule>> resolve(std::string_view command, std::string_view window_label,
        std::string_view webview_label, const RequestOrigin& origin) const;

    bool check_local_app_commands() const { return m_check_local_app_commands; }

    const PermissionCatalogue& catalogue() const { return m_catalogue; }
    const std::map<uint64_t, ScopeValues>& command_scopes() const { return m_command_scopes; }
    const std::map<std::string, ScopeValues>& global_scopes() const { return m_global_scopes; }

private:
    PermissionCatalogue m_catalogue;
    RuleTable m_allowed;
    RuleTable m_denied;
    std::map<uint64_t, ScopeValues> m_command_scopes;
    std::map<std::string, ScopeValues> m_global_scopes;
    bool m_check_local_app_commands;
};

bool rule_origin_matches(const RuleOrigin& rule_origin, const RequestOrigin& request_origin);

// The program's own policy: the catalogue and nothing granted.
AccessPolicy make_builtin_access_policy();

} // namespace tw::policy
