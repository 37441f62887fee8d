/*
 * Tests AccessPolicy::resolve, which looks a command name up in allowed and denied rule tables. It
 * returns the allowed rules that match the caller's window label, web-view label and origin, or
 * nothing when none match or a denial applies. A local rule serves only local pages, while a
 * remote rule carries a compiled URL pattern. A sample policy is queried with a table of cases,
 * and the built-in policy is checked to grant nothing.
 */
#include "policy/access_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace tw::policy;

// Local rule whose scope number is the given id.
CommandRule local_rule(uint64_t id, std::vector<std::string> windows, std::vector<std::string> webviews)
{
    return CommandRule {id, std::move(windows), std::move(webviews), LocalRuleOrigin {}};
}

// Compiles the URL pattern and keeps its source text beside the compiled form in the remote
// origin.
CommandRule remote_rule(uint64_t id, std::string_view pattern, std::vector<std::string> windows,
    std::vector<std::string> webviews)
{
    tw::Result<tw::UrlPattern> compiled = tw::UrlPattern::compile(pattern);
    EXPECT_TRUE(compiled.ok()) << pattern;
    return CommandRule {id, std::move(windows), std::move(webviews),
        RemoteRuleOrigin {std::string(pattern), std::move(compiled.value())}};
}

// An empty URL stands for a local page; anything else must parse and becomes a remote origin.
RequestOrigin origin_of(std::string_view url)
{
    if (url.empty())
        return LocalRequestOrigin {};
    std::optional<tw::Url> parsed = tw::Url::parse(url);
    EXPECT_TRUE(parsed.has_value()) << url;
    return RemoteRequestOrigin {*parsed};
}

// Scope numbers double as rule ids so results can be compared in order.
AccessPolicy sample_policy()
{
    AccessPolicy::RuleTable allowed;
    // Rule 2 admits any subdomain page from web views named view-*, and rule 3 admits the app host
    // from windows matching ma?n, so one page can match both.
    allowed["plugin:window|set_title"] = {
        local_rule(1, {"main"}, {}),
        remote_rule(2, "https://*.tidewell.vn/*", {}, {"view-*"}),
        remote_rule(3, "https://app.tidewell.vn/*", {"ma?n"}, {}),
    };
    allowed["plugin:event|listen"] = {local_rule(4, {}, {})};
    // Close is allowed remotely from any https host and any window, and locally from any window.
    allowed["plugin:window|close"] = {remote_rule(5, "https://*/*", {"*"}, {}), local_rule(6, {"*"}, {})};
    allowed["plugin:window|hide"] = {local_rule(7, {"*"}, {})};
    allowed["greet"] = {local_rule(8, {"[a-m]*"}, {})};

    // Denials 9 and 10 name only the window nobody, yet the cases below show they apply by origin
    // alone.
    AccessPolicy::RuleTable denied;
    denied["plugin:window|close"] = {remote_rule(9, "https://evil.example/*", {"nobody"}, {})};
    denied["plugin:window|hide"] = {local_rule(10, {"nobody"}, {"nobody"})};

    // Scope values are attached only to scope number 1.
    std::map<uint64_t, ScopeValues> scopes;
    scopes[1] = ScopeValues {{nlohmann::json {{"path", "$APP/*"}}}, {}};
    // The final true sets check_local_app_commands, as a later test reads back.
    return AccessPolicy({}, std::move(allowed), std::move(denied), std::move(scopes), {}, true);
}

// A remote rule needs its URL pattern to match and then either its web-view or its window pattern;
// matching rules come back in stored order, so an app-host page from window main and view-1 yields
// {2, 3}. Patterns use * for any run, ? for one character and [a-m] classes, and the command
// lookup is exact in case and suffix.
TEST(AccessPolicyResolve, SelectsRulesByOriginWindowAndWebview)
{
    struct Case {
        std::string_view command;
        std::string_view window;
        std::string_view webview;
        std::string_view origin; // empty: a local page
        std::optional<std::vector<uint64_t>> expected;
    };
    using Ids = std::vector<uint64_t>;
    const Case cases[] = {
        // local rule, window pattern
        {"plugin:window|set_title", "main", "wv", "", Ids {1}},
        {"plugin:window|set_title", "other", "wv", "", std::nullopt},
        // remote rules: URL pattern plus web-view or window pattern, in stored order
        {"plugin:window|set_title", "x", "view-1", "https://a.tidewell.vn/page", Ids {2}},
        {"plugin:window|set_title", "main", "view-1", "https://app.tidewell.vn/", Ids {2, 3}},
        {"plugin:window|set_title", "main", "other", "https://app.tidewell.vn/", Ids {3}},
        {"plugin:window|set_title", "main", "view-1", "https://tidewell.vn/", std::nullopt},
        {"plugin:window|set_title", "main", "view-1", "http://app.tidewell.vn/", std::nullopt},
        // a local rule never serves a remote page
        {"plugin:window|set_title", "main", "wv", "https://example.com/", std::nullopt},
        // empty pattern lists match nothing
        {"plugin:event|listen", "main", "main", "", std::nullopt},
        // not in the table, or differing only in case or suffix
        {"plugin:window|minimize", "main", "wv", "", std::nullopt},
        {"plugin:window|set_title|x", "main", "wv", "", std::nullopt},
        {"Plugin:window|set_title", "main", "wv", "", std::nullopt},
        // a denial applies by origin alone, whatever its window and web-view patterns
        {"plugin:window|close", "main", "wv", "https://evil.example/", std::nullopt},
        {"plugin:window|close", "main", "wv", "https://good.example/", Ids {5}},
        {"plugin:window|close", "main", "wv", "", Ids {6}},
        {"plugin:window|hide", "main", "wv", "", std::nullopt},
        // bare names and class patterns
        {"greet", "kitchen", "wv", "", Ids {8}},
        {"greet", "pond", "wv", "", std::nullopt},
    };
    const AccessPolicy policy = sample_policy();
    for (const Case& c : cases) {
        const std::optional<std::vector<CommandRule>> rules
            = policy.resolve(c.command, c.window, c.webview, origin_of(c.origin));
        std::optional<std::vector<uint64_t>> ids;
        // A missing scope number would show as 0; every sample rule has one.
        if (rules) {
            ids.emplace();
            for (const CommandRule& rule : *rules)
                ids->push_back(rule.scope_number.value_or(0));
        }
        EXPECT_EQ(ids, c.expected) << c.command << " window=" << c.window << " webview=" << c.webview
                                   << " origin=" << c.origin;
    }
}

// resolve returns full copies of the matched rules, including the pattern source text and a
// compiled pattern that still matches, and the policy exposes the flag and the scope values given
// at construction.
TEST(AccessPolicyResolve, ReturnsFullCopiesOfTheRules)
{
    const AccessPolicy policy = sample_policy();
    const auto rules
        = policy.resolve("plugin:window|set_title", "main", "view-1", origin_of("https://app.tidewell.vn/"));
    ASSERT_TRUE(rules.has_value());
    ASSERT_EQ(rules->size(), 2u);
    const CommandRule& first = rules->front();
    EXPECT_TRUE(first.windows.empty());
    EXPECT_EQ(first.webviews, std::vector<std::string> {"view-*"});
    const auto* remote = std::get_if<RemoteRuleOrigin>(&first.origin);
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->pattern_text, "https://*.tidewell.vn/*");
    EXPECT_TRUE(remote->pattern.matches(*tw::Url::parse("https://x.tidewell.vn/")));
    EXPECT_EQ(rules->back().windows, std::vector<std::string> {"ma?n"});

    EXPECT_TRUE(policy.check_local_app_commands());
    ASSERT_EQ(policy.command_scopes().count(1), 1u);
    EXPECT_EQ(policy.command_scopes().at(1).allow.front().at("path"), "$APP/*");
}

// The built-in policy has no rules or scopes and does not check local bare names, so resolve finds
// nothing for any listed command or origin, including the empty name and the channel fetch command
// that check_access admits through its own exemption.
TEST(AccessPolicyResolve, BuiltinPolicyGrantsNothing)
{
    const AccessPolicy policy = make_builtin_access_policy();
    EXPECT_FALSE(policy.check_local_app_commands());
    EXPECT_EQ(policy.catalogue().size(), 10u);
    EXPECT_TRUE(policy.command_scopes().empty());
    EXPECT_TRUE(policy.global_scopes().empty());
    const std::string_view commands[] = {
        "plugin:window|set_title", "plugin:event|listen", "set_title", "plugin:__SHELL_CHANNEL__|fetch", ""};
    for (std::string_view command : commands) {
        EXPECT_FALSE(policy.resolve(command, "main", "main", LocalRequestOrigin {}).has_value()) << command;
        EXPECT_FALSE(
            policy.resolve(command, "main", "main", origin_of("https://app.tidewell.vn/")).has_value())
            << command;
    }
}

} // namespace
