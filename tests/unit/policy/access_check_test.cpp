/*
 * Tests how command invocations from web pages are admitted. split_command_name parses
 * plugin:group|command names. classify_origin decides whether a page URL is local (the app's
 * content origin, a registered scheme or same-origin with a base URL) or remote. check_access
 * combines that origin with a GuardedPolicy and the calling window's label to admit a call or
 * refuse it with a fixed message. Both the policy and the window carry mutexes, and the tests
 * check that decisions release them and stay consistent while the label and the scheme registry
 * change on another thread.
 */
#include "policy/access_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace tw::policy;

// Parses a URL for a test table; on a parse failure it records the failure and substitutes
// about:blank so the case still runs.
tw::Url url(std::string_view text)
{
    std::optional<tw::Url> parsed = tw::Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(*tw::Url::parse("about:blank"));
}

// Copies each scheme into a std::string for the registry; an empty list leaves the registry empty.
void register_schemes(SchemeRegistry& registry, std::initializer_list<std::string_view> schemes)
{
    for (std::string_view scheme : schemes)
        registry.add(std::string(scheme));
}

// Only the exact lowercase plugin: prefix makes a group command. The group runs up to the first |,
// the command up to the next |, and anything after a second | is dropped, so
// plugin:window|set_title|x splits like plugin:window|set_title. Without the prefix the whole text
// is the command and the group is empty.
TEST(SplitCommandName, PluginPrefixGroupAndCommand)
{
    struct Case {
        std::string_view full;
        bool is_group;
        std::string_view group;
        std::string_view command;
    };
    const Case cases[] = {
        {"plugin:window|set_title", true, "window", "set_title"},
        {"plugin:", true, "", ""},
        {"plugin:window", true, "window", ""},
        {"plugin:window|", true, "window", ""},
        {"plugin:|set_title", true, "", "set_title"},
        {"plugin:window|set_title|x", true, "window", "set_title"},
        {"plugin:window|set_title|x|y", true, "window", "set_title"},
        {"plugin:__SHELL_CHANNEL__|fetch", true, "__SHELL_CHANNEL__", "fetch"},
        {"Plugin:window|set_title", false, "", "Plugin:window|set_title"},
        {"plugin", false, "", "plugin"},
        {"set_title", false, "", "set_title"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        const CommandName name = split_command_name(c.full);
        EXPECT_EQ(name.is_group_command, c.is_group) << c.full;
        EXPECT_EQ(name.group, c.group) << c.full;
        EXPECT_EQ(name.command, c.command) << c.full;
    }
}

// appcontent with host localhost is local whatever its port, path or base, while another
// appcontent host needs the scheme registered. Registered schemes are local for any host.
// Otherwise a page is local only when scheme, host and port match the base, and a default port
// counts as equal to an omitted one, so :443 matches https and :8443 does not. A base with an
// opaque path, such as a data: URL, matches nothing.
TEST(ClassifyOrigin, LocalByContentOriginBaseOrRegisteredScheme)
{
    struct Case {
        std::string_view origin;
        std::string_view base;
        std::initializer_list<std::string_view> registered;
        bool local;
    };
    const Case cases[] = {
        // the application's own origin, with or without a registry
        {"appcontent://localhost", "appcontent://localhost", {}, true},
        {"appcontent://localhost/index.html", "https://app.tidewell.vn/", {}, true},
        {"appcontent://localhost:8080/", "https://app.tidewell.vn/", {}, true},
        // appcontent with another host is local only through the registry
        {"appcontent://other/", "https://app.tidewell.vn/", {}, false},
        {"appcontent://other/", "https://app.tidewell.vn/", {"appcontent"}, true},
        {"appcontent://127.0.0.1/", "https://app.tidewell.vn/", {}, false},
        // the hosted application and other web pages
        {"https://app.tidewell.vn", "appcontent://localhost", {"appcontent", "ipc"}, false},
        {"http://localhost:8080", "appcontent://localhost", {"appcontent", "ipc"}, false},
        {"http://127.0.0.1", "appcontent://localhost", {"appcontent", "ipc"}, false},
        {"file:///tmp/page.html", "appcontent://localhost", {"appcontent", "ipc"}, false},
        // a registered scheme is local whatever its host
        {"ipc://example.org", "appcontent://localhost", {"appcontent", "ipc"}, true},
        {"ipc://127.0.0.1", "appcontent://localhost", {"appcontent", "ipc"}, true},
        {"ipc://example.org", "appcontent://localhost", {"appcontent"}, false},
        // relative to a base URL: same scheme, host and port (default ports count)
        {"https://app.tidewell.vn", "https://app.tidewell.vn/", {}, true},
        {"https://app.tidewell.vn:443", "https://app.tidewell.vn/", {}, true},
        {"https://app.tidewell.vn:8443", "https://app.tidewell.vn/", {}, false},
        {"http://app.tidewell.vn", "https://app.tidewell.vn/", {}, false},
        {"https://other.tidewell.vn", "https://app.tidewell.vn/", {}, false},
        {"http://127.0.0.1:5173/", "http://127.0.0.1:5173/dist/", {}, true},
        // a base with an opaque path cannot serve as a base
        {"data:text/plain,y", "data:text/html,x", {}, false},
    };
    // A fresh registry per case keeps schemes from leaking between rows.
    for (const Case& c : cases) {
        SchemeRegistry registry;
        register_schemes(registry, c.registered);
        const tw::Url origin = url(c.origin);
        const RequestOrigin result = classify_origin(origin, url(c.base), registry);
        EXPECT_EQ(std::holds_alternative<LocalRequestOrigin>(result), c.local)
            << c.origin << " base " << c.base;
        // A remote result carries the page URL as it was parsed.
        if (const auto* remote = std::get_if<RemoteRequestOrigin>(&result)) {
            EXPECT_EQ(remote->url, origin) << c.origin;
        }
    }
}

// Expected outcome of check_access; a refusal is compared against the full error message, not a
// prefix.
struct Expectation {
    bool admitted;
    std::string_view refusal; // the whole error text when refused
};

constexpr Expectation kAdmitted {true, ""};

constexpr Expectation refused(std::string_view text)
{
    return Expectation {false, text};
}

// Compares admission with the expectation and, on refusal, the exact message; what labels the
// failure with the page and command.
void expect_decision(
    const tw::Result<Admission>& decision, const Expectation& expected, std::string_view what)
{
    ASSERT_EQ(decision.ok(), expected.admitted) << what;
    if (!decision.ok()) {
        EXPECT_EQ(decision.error().message, expected.refusal) << what;
    }
}

// The program's policy, with pages classified as the web view would.
TEST(CheckAccess, BuiltinPolicyAtTheBoundary)
{
    constexpr std::string_view remote = "https://app.tidewell.vn/ponds";
    constexpr std::string_view local = "appcontent://localhost/index.html";
    struct Case {
        std::string_view page;
        std::string_view command;
        Expectation expected;
    };
    const Case cases[] = {
        {remote, "plugin:window|set_title", refused("Command plugin:window|set_title not allowed by ACL")},
        {remote, "set_title", refused("Command set_title not allowed by ACL")},
        {local, "set_title", kAdmitted}, // dispatch answers "Command set_title not found"
        {local, "plugin:event|listen", refused("Command plugin:event|listen not allowed by ACL")},
        {remote, "plugin:event|listen", refused("Command plugin:event|listen not allowed by ACL")},
        // the channel fetch is exempt from both kinds of origin, compared as a whole
        {local, "plugin:__SHELL_CHANNEL__|fetch", kAdmitted},
        {remote, "plugin:__SHELL_CHANNEL__|fetch", kAdmitted},
        {remote, "plugin:__SHELL_CHANNEL__|fetch|x",
            refused("Command plugin:__SHELL_CHANNEL__|fetch|x not allowed by ACL")},
        {remote, "plugin:__shell_channel__|fetch",
            refused("Command plugin:__shell_channel__|fetch not allowed by ACL")},
        {local, "plugin:__SHELL_CHANNEL__|other",
            refused("Command plugin:__SHELL_CHANNEL__|other not allowed by ACL")},
        // odd group names are still group commands
        {local, "plugin:", refused("Command plugin: not allowed by ACL")},
        {local, "plugin:window", refused("Command plugin:window not allowed by ACL")},
        {local, "plugin:window|set_title|x", refused("Command plugin:window|set_title|x not allowed by ACL")},
        // a capital P makes a bare name
        {remote, "Plugin:window|set_title", refused("Command Plugin:window|set_title not allowed by ACL")},
        {local, "Plugin:window|set_title", kAdmitted},
        // in the catalogue but not registered: refused like the rest
        {local, "plugin:tray|new", refused("Command plugin:tray|new not allowed by ACL")},
        {remote, "plugin:tray|new", refused("Command plugin:tray|new not allowed by ACL")},
        // a registered scheme is local whatever its host; an IP address host is not the content origin
        {"ipc://some.host/", "set_title", kAdmitted},
        {"ipc://some.host/", "plugin:window|set_title",
            refused("Command plugin:window|set_title not allowed by ACL")},
        {"http://127.0.0.1/", "set_title", refused("Command set_title not allowed by ACL")},
        {"http://127.0.0.1/", "plugin:__SHELL_CHANNEL__|fetch", kAdmitted},
    };

    const GuardedPolicy guarded {{}, make_builtin_access_policy()};
    const WindowRef window {{}, "main"};
    SchemeRegistry registry;
    register_schemes(registry, {"appcontent", "ipc"});
    const tw::Url base = url("appcontent://localhost");
    for (const Case& c : cases) {
        // Each page is classified as the web view would classify it, so origin and command rules
        // are exercised together.
        const RequestOrigin origin = classify_origin(url(c.page), base, registry);
        const tw::Result<Admission> decision = check_access(guarded, window, "main", c.command, origin);
        expect_decision(decision, c.expected, std::string(c.page) + " " + std::string(c.command));
        // Admissions here carry no rules, since the built-in policy has none to match.
        if (decision.ok()) {
            EXPECT_FALSE(decision->rules.has_value()) << c.command;
        }
    }
}

// The policy is built with the local-app-commands flag set as its last constructor argument, so
// bare names from local pages go through the rule table too. Rule 7 matches by window label main,
// rule 8 by web-view label panel, and an admission returns the matched rule with its scope number.
// The channel fetch stays exempt and is admitted without rules.
TEST(CheckAccess, PolicyWithRulesAndLocalAppCommandsChecked)
{
    AccessPolicy::RuleTable allowed;
    allowed["plugin:window|set_title"] = {CommandRule {7, {"main"}, {}, LocalRuleOrigin {}}};
    allowed["greet"] = {CommandRule {8, {}, {"panel"}, LocalRuleOrigin {}}};
    const GuardedPolicy guarded {{}, AccessPolicy({}, std::move(allowed), {}, {}, {}, true)};

    struct Case {
        std::string_view window;
        std::string_view webview;
        std::string_view command;
        Expectation expected;
        std::optional<uint64_t> rule;
    };
    const Case cases[] = {
        {"main", "panel", "plugin:window|set_title", kAdmitted, 7},
        {"second", "panel", "plugin:window|set_title",
            refused("Command plugin:window|set_title not allowed by ACL"), std::nullopt},
        {"main", "panel", "greet", kAdmitted, 8},
        {"main", "other", "greet", refused("Command greet not allowed by ACL"), std::nullopt},
        // with the flag set, bare names from local pages are checked too
        {"main", "panel", "set_title", refused("Command set_title not allowed by ACL"), std::nullopt},
        {"main", "panel", "plugin:__SHELL_CHANNEL__|fetch", kAdmitted, std::nullopt},
    };
    for (const Case& c : cases) {
        // The window label comes from the WindowRef, while the web-view label is passed to
        // check_access directly.
        const WindowRef window {{}, std::string(c.window)};
        const tw::Result<Admission> decision
            = check_access(guarded, window, c.webview, c.command, LocalRequestOrigin {});
        expect_decision(decision, c.expected, c.command);
        if (!decision.ok())
            continue;
        ASSERT_EQ(decision->rules.has_value(), c.rule.has_value()) << c.command;
        if (c.rule) {
            ASSERT_EQ(decision->rules->size(), 1u);
            EXPECT_EQ(decision->rules->front().scope_number, c.rule);
        }
    }
}

// check_access locks the policy's and the window's mutexes; after an admission (a bare name from a
// local page) and after a refusal (an unlisted plugin command) both must be free again, which
// try_lock checks.
TEST(CheckAccess, ReleasesBothLocksWhetherAdmittedOrRefused)
{
    const GuardedPolicy guarded {{}, make_builtin_access_policy()};
    const WindowRef window {{}, "main"};
    for (std::string_view command : {"set_title", "plugin:window|set_title"}) {
        (void)check_access(guarded, window, "main", command, LocalRequestOrigin {});
        ASSERT_TRUE(guarded.mutex.try_lock()) << command;
        guarded.mutex.unlock();
        ASSERT_TRUE(window.mutex.try_lock()) << command;
        window.mutex.unlock();
    }
}

TEST(CheckAccess, DecisionsWhileTheWindowIsRelabelledAndSchemesAreAdded)
{
    // A web view moved between windows changes its window's label while
    // command tasks check access; schemes are registered while origins are
    // classified. Each decision sees one label or the other, never a torn one.
    AccessPolicy::RuleTable allowed;
    // Only window main may call set_title, so each decision is admitted or refused with the single
    // known message, depending on the label it read.
    allowed["plugin:window|set_title"] = {CommandRule {1, {"main"}, {}, LocalRuleOrigin {}}};
    const GuardedPolicy guarded {{}, AccessPolicy({}, std::move(allowed), {}, {}, {}, false)};
    WindowRef window {{}, "main"};
    SchemeRegistry registry;
    const tw::Url base = url("https://tidewell.example/");
    const tw::Url custom = url("late-scheme://x/");

    std::atomic<bool> running = true;
    // Toggles the label under the window's mutex 2000 times; the last index, 1999, is odd, so the
    // final label is main. The scheme is added only after the loop.
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            std::lock_guard lock(window.mutex);
            window.label = i % 2 ? "main" : "second";
        }
        registry.add("late-scheme");
        running = false;
    });
    int decisions = 0;
    // Keeps deciding until the writer has finished and at least 100 decisions have run, so the
    // checks run a minimum number of times even if the writer finishes early.
    while (running.load() || decisions < 100) {
        auto decision
            = check_access(guarded, window, "main", "plugin:window|set_title", LocalRequestOrigin {});
        if (!decision.ok()) {
            EXPECT_EQ(decision.error().message, "Command plugin:window|set_title not allowed by ACL");
        }
        (void)classify_origin(custom, base, registry);
        ++decisions;
    }
    // Joining before the final checks makes the writer's last label and scheme visible.
    writer.join();
    // The scheme registered last makes its pages local.
    EXPECT_TRUE(std::holds_alternative<LocalRequestOrigin>(classify_origin(custom, base, registry)));
    // The last label given was "main", which the rule names.
    EXPECT_TRUE(check_access(guarded, window, "main", "plugin:window|set_title", LocalRequestOrigin {}).ok());
}

} // namespace
