#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tw::policy {

struct PermissionScope {
    std::optional<std::vector<nlohmann::json>> allow;
    std::optional<std::vector<nlohmann::json>> deny;
};

struct CommandPermission {
    std::optional<uint64_t> version;
    std::string identifier;
    std::optional<std::string> description;
    // Group-local names ("set_title"), not the full name a page sends.
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    PermissionScope scope;
    // Absent means every platform.
    std::optional<std::vector<std::string>> platforms;
};

struct PermissionBundle {
    std::string identifier;
    std::string description;
    // Group-local identifiers, or "<group key>:<identifier>" across groups.
    std::vector<std::string> permissions;
};

struct PermissionManifest {
    std::optional<PermissionBundle> default_set;
    std::map<std::string, CommandPermission> permissions;
    std::map<std::string, PermissionBundle> permission_sets;
    std::optional<nlohmann::json> global_scope_schema;
};

// Keyed by command-group key ("core:window"); std::less on std::string orders byte-wise.
using PermissionCatalogue = std::map<std::string, PermissionManifest>;

PermissionCatalogue build_permission_catalogue();

} // namespace tw::policy
