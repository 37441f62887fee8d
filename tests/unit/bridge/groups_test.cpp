/*
 * Tests the builtin command registry that the Groups fixture builds: the order of its groups,
 * commands forwarded to the host, zoom argument checks, copying the default icon into the resource
 * tables, commands left unanswered, init scripts, and answers produced off the calling thread. It
 * also checks CommandRegistry's refusal of duplicate names and its ordered initialisation, which
 * stops at the first group that fails.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge/groups.h"
#include "bridge/init_scripts.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

using testing::FakeHost;

using testing::describe;
using testing::Groups;
using testing::kPixels;

TEST(BuiltinGroups, RegisteredInOrder)
{
    Groups groups;
    std::vector<std::string_view> expected {
        "path", "event", "window", "webview", "app", "resources", "image", "menu", "__SHELL_CHANNEL__"};
    // names() reports the groups in the order they were added.
    EXPECT_EQ(groups.registry.names(), expected);
}

// Each command runs twice: on a working host, where exactly one host call is recorded with the web
// view or window label, and on a failing host, whose message becomes the command's error. An
// integer zoom value is accepted as a number, so 2 becomes 2.000000.
TEST(BuiltinGroups, CommandsReachTheHost)
{
    struct Case {
        const char* group;
        const char* command;
        Json arguments;
        const char* host_call;
    };
    const std::vector<Case> cases {
        {"window", "start_dragging", Json::object(), "start_dragging the-window"},
        {"window", "internal_toggle_maximize", Json::object(), "toggle_maximize the-window"},
        {"webview", "print", Json::object(), "print the-view"},
        {"webview", "set_webview_zoom", Json {{"value", 1.5}}, "set_zoom the-view 1.500000"},
        {"webview", "set_webview_zoom", Json {{"value", 2}}, "set_zoom the-view 2.000000"},
    };
    for (const auto& test : cases) {
        Groups groups;
        EXPECT_EQ(describe(groups.call(test.group, test.command, test.arguments)), "ok null") << test.command;
        // known is set once some group has recognised the command.
        EXPECT_TRUE(groups.known);
        EXPECT_EQ(groups.host->calls(), std::vector<std::string> {test.host_call});

        Groups failing;
        failing.host->failure = "no window";
        EXPECT_EQ(describe(failing.call(test.group, test.command, test.arguments)), "error no window");
    }
}

TEST(BuiltinGroups, ZoomArgumentErrors)
{
    struct Case {
        RequestBody body;
        const char* expected;
    };
    // The arguments must be an object with a numeric "value"; an array or a raw byte body is
    // refused before any host call.
    const std::vector<Case> cases {
        {Json::object(), "invalid args `value` for command `set_webview_zoom`: missing required key value"},
        {Json {{"value", "2"}},
            "invalid args `value` for command `set_webview_zoom`: invalid type string, expected a number"},
        {Json::array({2}),
            "invalid args `value` for command `set_webview_zoom`: expected an object of named arguments"},
        {Bytes("2"),
            "invalid args `value` for command `set_webview_zoom`: expected an object of named arguments"},
    };
    for (const auto& test : cases) {
        Groups groups;
        EXPECT_EQ(describe(groups.call("webview", "set_webview_zoom", test.body)),
            std::string("error ") + test.expected);
        EXPECT_TRUE(groups.host->calls().empty());
    }
}

TEST(BuiltinGroups, DefaultWindowIconIsCopiedIntoTheResourceTable)
{
    Groups groups;
    auto first = groups.call("app", "default_window_icon");
    auto second = groups.call("app", "default_window_icon");
    ASSERT_TRUE(first && std::holds_alternative<JsonSuccess>(*first)) << describe(first);
    ASSERT_TRUE(second && std::holds_alternative<JsonSuccess>(*second)) << describe(second);
    auto first_id = Json::parse(std::get<JsonSuccess>(*first).json).get<ResourceTables::Id>();
    auto second_id = Json::parse(std::get<JsonSuccess>(*second).json).get<ResourceTables::Id>();
    // Each call stores a new copy under a new id rather than reusing the first entry.
    EXPECT_NE(first_id, second_id);

    auto resource = groups.resources->get("the-view", first_id);
    ASSERT_NE(resource, nullptr);
    const auto& image = std::get<Image>(*resource);
    EXPECT_EQ(image.rgba, Bytes(reinterpret_cast<const char*>(kPixels), sizeof kPixels));
    // A different address shows that the table owns its own copy of the pixels and does not point
    // at kPixels.
    EXPECT_NE(static_cast<const void*>(image.rgba.data()), static_cast<const void*>(kPixels));
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 1u);
    // Tables are per web view.
    EXPECT_EQ(groups.resources->get("other-view", first_id), nullptr);

    // A fixture built with no default icon answers null instead of an id.
    Groups without_icon(std::nullopt);
    EXPECT_EQ(describe(without_icon.call("app", "default_window_icon")), "ok null");
}

TEST(BuiltinGroups, UnknownCommandsAreLeftToTheCaller)
{
    struct Case {
        const char* group;
        const char* command;
    };
    // Commands a group does not handle, including an empty name, get no answer and leave known
    // false.
    const std::vector<Case> cases {
        {"path", "resolve_directory"},
        {"event", "emit_filter"},
        {"window", "set_title"},
        {"window", ""},
        {"webview", "start_dragging"},
        {"app", "version"},
        {"resources", "close"},
        {"image", "new"},
        {"menu", "new"},
        {"__SHELL_CHANNEL__", "send"},
    };
    for (const auto& test : cases) {
        Groups groups;
        EXPECT_EQ(describe(groups.call(test.group, test.command)), "<no answer>")
            << test.group << " " << test.command;
        EXPECT_FALSE(groups.known) << test.group << " " << test.command;
    }
}

TEST(BuiltinGroups, ScriptsComeFromFourGroupsInOrder)
{
    Groups groups;
    // Four of the groups contribute one script each, in registration order. The third script
    // embeds the environment's OS name.
    auto scripts = groups.registry.init_scripts(ScriptEnvironment {kScriptOsName});
    ASSERT_TRUE(scripts);
    ASSERT_EQ(scripts->size(), 4u);
    EXPECT_NE((*scripts)[0].find("JSON.parse('\":\"')"), std::string::npos);
    EXPECT_NE((*scripts)[1].find("__SHELL_EVENT_PLUGIN_INTERNALS__"), std::string::npos);
    EXPECT_NE(
        (*scripts)[1].find("JSON.parse('\"__internal_unstable_listeners_object_id__\"')"), std::string::npos);
    EXPECT_NE((*scripts)[2].find("data-shell-drag-region"), std::string::npos);
    EXPECT_NE((*scripts)[2].find("JSON.parse('\"macos\"')"), std::string::npos);
    EXPECT_NE((*scripts)[3].find("window.print = "), std::string::npos);
}

TEST(BuiltinGroups, CommandsRunOnTheTaskPool)
{
    auto host = std::make_shared<FakeHost>();
    auto registry = make_builtin_command_registry(
        GroupServices {host, std::make_shared<ResourceTables>(), std::nullopt, {}});
    std::promise<BridgeResponse> answered;
    auto main_thread = std::this_thread::get_id();
    std::thread::id answering_thread;
    CommandCall call {
        .command = "print",
        .request = {},
        .webview_label = "main",
        .window_label = "main",
        .rules = std::nullopt,
        .answer = Answer([&](BridgeResponse response) {
            answering_thread = std::this_thread::get_id();
            answered.set_value(std::move(response));
        }),
    };
    // handle returns true once it accepts the call; the response arrives later through the answer
    // callback.
    ASSERT_TRUE(registry.find("webview")->handle(call));
    auto future = answered.get_future();
    // A guard against a hang, not a speed check.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(describe(future.get()), "ok null");
    // The answer is produced on a thread other than the caller's.
    EXPECT_TRUE(answering_thread != main_thread);
}

TEST(CommandRegistry, RefusesADuplicateName)
{
    CommandRegistry registry;
    EXPECT_TRUE(registry.add(std::make_unique<testing::RecordingGroup>("a", std::set<std::string> {})));
    auto again = registry.add(std::make_unique<testing::RecordingGroup>("a", std::set<std::string> {}));
    ASSERT_FALSE(again);
    // The second add fails with a message naming the duplicate.
    EXPECT_EQ(again.error().message, "plugin a is already registered");
}

// Fails initialisation when given settings; records what it saw.
class SettingsGroup final : public CommandGroup {
public:
    // The log is held by reference, so it must outlive the group.
    SettingsGroup(std::string name, std::vector<std::string>& log)
        : m_name(std::move(name))
        , m_log(log)
    {
    }
    std::string_view name() const override { return m_name; }
    bool handle(CommandCall&) override { return false; }
    Result<void> initialise(const std::optional<Json>& settings) override
    {
        // Logs the name, followed by the settings JSON when the group was given any.
        m_log.push_back(m_name + (settings ? " " + settings->dump() : ""));
        if (settings && settings->contains("fail"))
            return make_error("bad settings");
        return {};
    }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

TEST(CommandRegistry, InitialisesInOrderUntilTheFirstFailure)
{
    std::vector<std::string> log;
    CommandRegistry registry;
    for (const char* name : {"one", "two", "three"})
        ASSERT_TRUE(registry.add(std::make_unique<SettingsGroup>(name, log)));

    // Each group receives the settings stored under its own name, or none, in registration order.
    EXPECT_TRUE(registry.initialise({{"two", Json {{"x", 1}}}}));
    EXPECT_EQ(log, (std::vector<std::string> {"one", "two {\"x\":1}", "three"}));

    log.clear();
    auto failed = registry.initialise({{"two", Json {{"fail", true}}}});
    ASSERT_FALSE(failed);
    // The first failure stops initialisation and is wrapped with the plugin's name; "three" is
    // never reached.
    EXPECT_EQ(failed.error().message, "failed to initialise plugin two: bad settings");
    EXPECT_EQ(log, (std::vector<std::string> {"one", "two {\"fail\":true}"}));
}

} // namespace
} // namespace tw::bridge
