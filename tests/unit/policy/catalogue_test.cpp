/*
 * Checks the catalogue from build_permission_catalogue: its groups and their order, each group's
 * counts of commands, permissions and default entries, a matching allow and deny permission for
 * every command, what a permission id repeated across groups names in each, and the exact order of
 * default sets. The helpers share one catalogue built on first use, and gather the commands that a
 * manifest's permissions mention on either side. The tests only read the shared instance, so the
 * order they run in does not matter.
 */
#include "policy/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tw::policy::PermissionCatalogue;

const PermissionCatalogue& catalogue()
{
    // The catalogue is a function-local static, so it is built once, on the first call from any
    // test, and that same instance is returned after that.
    static const PermissionCatalogue instance = tw::policy::build_permission_catalogue();
    return instance;
}

std::vector<std::string> keys()
{
    std::vector<std::string> out;
    for (const auto& [key, manifest] : catalogue())
        out.push_back(key);
    return out;
}

// The commands a manifest's permissions speak of.
std::set<std::string> commands_of(const tw::policy::PermissionManifest& manifest)
{
    // A set drops repeats and sorts, so a command named by both an allow and a deny permission
    // counts once: allow-new and deny-new both give the one entry "new".
    std::set<std::string> out;
    for (const auto& [id, permission] : manifest.permissions) {
        out.insert(permission.allowed_commands.begin(), permission.allowed_commands.end());
        out.insert(permission.denied_commands.begin(), permission.denied_commands.end());
    }
    return out;
}

// Rows run in byte order of key: "core" comes before "core:app" because a prefix sorts first, and
// "core:window" ends the list.
TEST(PermissionCatalogue, GroupsInByteOrderWithTheirSizes)
{
    struct Row {
        std::string_view key;
        std::size_t commands;
        std::size_t permissions;
        std::size_t default_entries;
        bool default_allows_every_command;
    };
    // Outside "core", each group has twice as many permissions as commands, one allow and one deny
    // each, as core:window shows with 78 and 156. The flag is true where the default set allows
    // every command, as in core:event with 4 commands and 4 default entries.
    const Row rows[] = {
        {"core", 0, 0, 9, false},
        {"core:app", 15, 30, 8, false},
        {"core:event", 4, 8, 4, true},
        {"core:image", 5, 10, 5, true},
        {"core:menu", 22, 44, 22, true},
        {"core:path", 8, 16, 8, true},
        {"core:resources", 1, 2, 1, true},
        {"core:tray", 12, 24, 12, true},
        {"core:webview", 18, 36, 4, false},
        {"core:window", 78, 156, 28, false},
    };
    std::vector<std::string> expected_keys;
    for (const Row& row : rows)
        expected_keys.emplace_back(row.key);
    // ASSERT ends the test on a key mismatch, since the at() lookups below would throw for a
    // missing group.
    ASSERT_EQ(keys(), expected_keys);

    std::size_t commands = 0;
    std::size_t permissions = 0;
    std::size_t default_sets = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const auto& manifest = catalogue().at(std::string(row.key));
        const std::set<std::string> group_commands = commands_of(manifest);
        EXPECT_EQ(group_commands.size(), row.commands);
        EXPECT_EQ(manifest.permissions.size(), row.permissions);
        ASSERT_TRUE(manifest.default_set.has_value());
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->description, "");
        EXPECT_EQ(manifest.default_set->permissions.size(), row.default_entries);
        EXPECT_TRUE(manifest.permission_sets.empty());
        EXPECT_FALSE(manifest.global_scope_schema.has_value());

        std::set<std::string> allowed_by_default;
        for (const std::string& reference : manifest.default_set->permissions) {
            // The "core" default lists other groups' default sets, such as "core:path:default",
            // rather than permissions of its own, which are empty, so there is nothing to look up.
            if (row.key == "core")
                continue;
            const auto found = manifest.permissions.find(reference);
            ASSERT_NE(found, manifest.permissions.end()) << reference;
            // Each entry must be an allow permission; its allowed commands are collected to
            // compare with all of the group's commands.
            EXPECT_TRUE(reference.starts_with("allow-")) << reference;
            allowed_by_default.insert(
                found->second.allowed_commands.begin(), found->second.allowed_commands.end());
        }
        if (row.key != "core") {
            // This holds only when the defaults allow exactly the group's commands; core:webview,
            // with 18 commands and 4 default entries, must come out false.
            EXPECT_EQ(allowed_by_default == group_commands, row.default_allows_every_command);
        }

        commands += group_commands.size();
        permissions += manifest.permissions.size();
        if (manifest.default_set)
            ++default_sets;
    }
    // These are the column sums of the table: 15+4+5+22+8+1+12+18+78 gives 163 commands, and 326
    // permissions is twice that.
    EXPECT_EQ(commands, 163u);
    EXPECT_EQ(permissions, 326u);
    EXPECT_EQ(default_sets, 10u);
}

// Each command maps to permission ids by swapping underscores for hyphens, so set_title gives
// allow-set-title and deny-set-title. Each must name only that command, on its own side, and carry
// its map key as identifier.
TEST(PermissionCatalogue, EveryCommandHasOneAllowAndOneDenyPermission)
{
    for (const auto& [key, manifest] : catalogue()) {
        for (const std::string& command : commands_of(manifest)) {
            std::string hyphenated = command;
            for (char& c : hyphenated)
                c = c == '_' ? '-' : c;
            SCOPED_TRACE(key + " " + command);
            const auto allow = manifest.permissions.find("allow-" + hyphenated);
            const auto deny = manifest.permissions.find("deny-" + hyphenated);
            ASSERT_NE(allow, manifest.permissions.end());
            ASSERT_NE(deny, manifest.permissions.end());
            EXPECT_EQ(allow->second.identifier, allow->first);
            EXPECT_EQ(allow->second.allowed_commands, std::vector<std::string> {command});
            EXPECT_TRUE(allow->second.denied_commands.empty());
            EXPECT_EQ(deny->second.identifier, deny->first);
            EXPECT_TRUE(deny->second.allowed_commands.empty());
            EXPECT_EQ(deny->second.denied_commands, std::vector<std::string> {command});
            for (const auto* permission : {&allow->second, &deny->second}) {
                EXPECT_FALSE(permission->version.has_value());
                EXPECT_FALSE(permission->description.has_value());
                EXPECT_FALSE(permission->scope.allow.has_value());
                EXPECT_FALSE(permission->scope.deny.has_value());
                EXPECT_FALSE(permission->platforms.has_value());
            }
        }
    }
}

// Permission ids are keyed per group, so allow-new in the image, menu and tray groups are separate
// entries. Each row checks the command list on the side its prefix names.
TEST(PermissionCatalogue, SameIdentifierInDifferentGroupsNamesDifferentCommands)
{
    struct Case {
        std::string_view group;
        std::string_view permission;
        std::string_view command;
    };
    const Case cases[] = {
        {"core:image", "allow-new", "new"},
        {"core:menu", "allow-new", "new"},
        {"core:tray", "allow-new", "new"},
        {"core:resources", "allow-close", "close"},
        {"core:window", "allow-close", "close"},
        {"core:window", "deny-set-title", "set_title"},
        {"core:app", "allow-shell-version", "shell_version"},
        {"core:menu", "allow-set-as-windows-menu-for-nsapp", "set_as_windows_menu_for_nsapp"},
    };
    for (const Case& c : cases) {
        const auto& manifest = catalogue().at(std::string(c.group));
        const auto& permission = manifest.permissions.at(std::string(c.permission));
        const auto& commands
            = c.permission.starts_with("allow-") ? permission.allowed_commands : permission.denied_commands;
        EXPECT_EQ(commands, std::vector<std::string> {std::string(c.command)})
            << c.group << " " << c.permission;
    }
    // "new" of the image group and of the menu group are the same name in separate manifests.
    EXPECT_NE(&catalogue().at("core:image").permissions.at("allow-new"),
        &catalogue().at("core:menu").permissions.at("allow-new"));
    // from_bytes is among the image group's commands only, so the groups' command sets differ even
    // where ids repeat.
    EXPECT_EQ(commands_of(catalogue().at("core:image")).count("from_bytes"), 1u);
    EXPECT_EQ(commands_of(catalogue().at("core:menu")).count("from_bytes"), 0u);
}

// Default lists are compared as vectors, so order matters and need not be sorted: the core list
// starts at path and event, not at app.
TEST(PermissionCatalogue, DefaultSetsInStoredOrder)
{
    const auto default_of
        = [](std::string_view key) { return catalogue().at(std::string(key)).default_set->permissions; };
    EXPECT_TRUE(catalogue().at("core").permissions.empty());
    const std::vector<std::string> core = {
        "core:path:default",
        "core:event:default",
        "core:window:default",
        "core:webview:default",
        "core:app:default",
        "core:image:default",
        "core:resources:default",
        "core:menu:default",
        "core:tray:default",
    };
    EXPECT_EQ(default_of("core"), core);
    for (const std::string& reference : core) {
        // rfind splits at the last colon, so "core:path:default" gives the group "core:path" and
        // the set name "default", which must match that group's default set identifier.
        const std::string group = reference.substr(0, reference.rfind(':'));
        ASSERT_TRUE(catalogue().contains(group)) << reference;
        EXPECT_EQ(reference.substr(group.size() + 1), catalogue().at(group).default_set->identifier);
    }
    EXPECT_EQ(default_of("core:app"),
        (std::vector<std::string> {"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
            "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
            "allow-supports-multiple-windows"}));
    EXPECT_EQ(default_of("core:event"),
        (std::vector<std::string> {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));
    EXPECT_EQ(default_of("core:webview"),
        (std::vector<std::string> {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
            "allow-internal-toggle-devtools"}));
    EXPECT_EQ(default_of("core:path").front(), "allow-resolve-directory");
    EXPECT_EQ(default_of("core:window").front(), "allow-get-all-windows");
    EXPECT_EQ(default_of("core:window").back(), "allow-internal-toggle-maximize");
    EXPECT_EQ(default_of("core:tray").back(), "allow-set-show-menu-on-left-click");
}

} // namespace
