#pragma once

#include "policy/access_policy.h"
#include "support/result.h"
#include "support/url.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tw::policy {

// URL schemes a web view serves itself; guarded by its own lock, which the
// access check takes and releases before it locks the policy.
class SchemeRegistry {
public:
    void add(std::string scheme);
    bool contains(std::string_view scheme) const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string, std::less<>> m_schemes;
};

struct GuardedPolicy {
    mutable std::mutex mutex;
    AccessPolicy policy;
};

// A web view's reference to its window; the label can change when the view is reparented.
struct WindowRef {
    mutable std::mutex mutex;
    std::string label;
};

struct CommandName {
    bool is_group_command = false;
    std::string group; // empty for a bare name
    std::string command; // group-local name, or the whole name when bare
};

// "plugin:<group>|<command>"; pieces after a second "|" are ignored.
CommandName split_command_name(std::string_view full_name);

inline constexpr std::string_view kChannelFetchCommand = "plugin:__SHELL_CHANNEL__|fetch";

// Local when the page is the application's own origin, shares scheme, host and
// port with `base`, or uses a scheme the web view serves; remote otherwise.
RequestOrigin classify_origin(const Url& origin, const Url& base, const SchemeRegistry& registry);

struct Admission {
    // nullopt when the request was exempt or not subject to the check.
    std::optional<std::vector<CommandRule>> rules;
};

// The policy part of the access decision; the caller has classified the origin
// and checked the invoke key. Refusal text: "Command <full name> not allowed by ACL".
Result<Admission> check_access(const GuardedPolicy& guarded, const WindowRef& window,
    std::string_view webview_label, std::string_view full_command, const RequestOrigin& origin);

} // namespace tw::policy
