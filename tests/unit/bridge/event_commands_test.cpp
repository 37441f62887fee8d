/*
 * Exercises the "event" and "__SHELL_CHANNEL__" command groups through the shared Groups fixture,
 * reading each answer in describe's "ok ..." or "error ..." form and the scripts the fake host was
 * asked to evaluate. Malformed arguments must produce a precise error naming the argument and the
 * command, and must evaluate no script. Listen answers with ids that grow from 0, and each
 * emission evaluates a script listing the listener ids it reaches. The channel tests cover taking
 * a channel id from a request header and decoding a "__CHANNEL__:ID" argument into a channel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/groups.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

using testing::describe;
using testing::Groups;

// Prefix of every invalid-name error; the rejected name follows it directly, as in the "a b" and
// "e e" cases below.
constexpr char kNameRule[] = "only alphanumeric, '-', '/', ':', '_' permitted for event names: ";

// True when part occurs anywhere in text, so a test can match one fragment of an evaluated script
// without pinning down the whole script.
bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

// Groups fixture whose host knows one web view, "the-view", so every listen and emission script is
// evaluated there.
struct EventGroup : Groups {
    EventGroup() { host->webviews = {"the-view"}; }

    // Parses the JSON text into the call's arguments, calls the command in the "event" group, and
    // returns the rendered answer.
    std::string run(const char* command, const char* arguments)
    {
        return describe(call("event", command, Json::parse(arguments)));
    }
};

// Covers a bad name, a non-string name, a missing or unknown target kind, a handler outside the
// unsigned 32-bit range (4294967296 is one past the largest), a string eventId, a non-object
// argument list ("[]"), and a Window target with no label.
TEST(EventCommands, ArgumentErrors)
{
    struct Case {
        const char* command;
        const char* arguments;
        std::string error;
    };
    const Case cases[] = {
        {"listen", R"({"event":"a b","target":{"kind":"Any"},"handler":1})",
            "invalid args `event` for command `listen`: " + std::string(kNameRule) + "a b"},
        {"listen", R"({"event":7,"target":{"kind":"Any"},"handler":1})",
            "invalid args `event` for command `listen`: invalid type number, expected a string"},
        {"listen", R"({"event":"e","handler":1})",
            "invalid args `target` for command `listen`: missing required key target"},
        {"listen", R"({"event":"e","target":{"kind":"Nowhere"},"handler":1})",
            "invalid args `target` for command `listen`: unknown variant `Nowhere`, expected one of `Any`, "
            "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
        {"listen", R"({"event":"e","target":{"kind":"Any"}})",
            "invalid args `handler` for command `listen`: missing required key handler"},
        {"listen", R"({"event":"e","target":{"kind":"Any"},"handler":-1})",
            "invalid args `handler` for command `listen`: invalid value -1, expected an unsigned 32-bit "
            "integer"},
        {"listen", R"({"event":"e","target":{"kind":"Any"},"handler":4294967296})",
            "invalid args `handler` for command `listen`: invalid value 4294967296, expected an unsigned "
            "32-bit "
            "integer"},
        {"unlisten", R"({"event":"e","eventId":"1"})",
            "invalid args `eventId` for command `unlisten`: invalid type string, expected an unsigned 32-bit "
            "integer"},
        {"unlisten", R"({"event":"e e","eventId":1})",
            "invalid args `event` for command `unlisten`: " + std::string(kNameRule) + "e e"},
        {"emit", R"({"payload":1})", "invalid args `event` for command `emit`: missing required key event"},
        {"emit", R"([])", "invalid args `event` for command `emit`: expected an object of named arguments"},
        {"emit_to", R"({"event":"e"})",
            "invalid args `target` for command `emit_to`: missing required key target"},
        {"emit_to", R"({"target":{"kind":"Window"},"event":"e"})",
            "invalid args `target` for command `emit_to`: missing field `label`"},
    };
    for (const auto& test : cases) {
        // A fresh group for each case keeps one case's scripts from being counted against the next
        // case.
        EventGroup group;
        EXPECT_EQ(group.run(test.command, test.arguments), "error " + test.error)
            << test.command << " " << test.arguments;
        // Rejection happens before anything is installed in the page, so no script may have been
        // evaluated.
        EXPECT_TRUE(group.host->scripts().empty()) << test.command << " " << test.arguments;
    }
}

TEST(EventCommands, ListenEmitUnlisten)
{
    EventGroup group;
    // The four listens answer 0, 1, 2 and 3 in the order they are registered.
    EXPECT_EQ(group.run("listen", R"({"event":"e","target":{"kind":"Window","label":"main"},"handler":11})"),
        "ok 0");
    EXPECT_EQ(
        group.run("listen", R"({"event":"e","target":{"kind":"AnyLabel","label":"main"},"handler":12})"),
        "ok 1");
    EXPECT_EQ(group.run("listen", R"({"event":"e","target":{"kind":"Any"},"handler":13})"), "ok 2");
    EXPECT_EQ(group.run("listen", R"({"event":"e","target":{"kind":"Webview","label":"main"},"handler":14})"),
        "ok 3");
    // Each listen evaluates one script, and all four of them go to the only web view, "the-view".
    ASSERT_EQ(group.host->scripts().size(), 4u);
    for (const auto& [label, script] : group.host->scripts())
        EXPECT_EQ(label, "the-view");

    // Emission commands answer null; their effect shows only in the scripts checked below.
    EXPECT_EQ(
        group.run("emit_to", R"({"target":{"kind":"Window","label":"main"},"event":"e","payload":[true]})"),
        "ok null");
    EXPECT_EQ(group.run("emit", R"({"event":"e"})"), "ok null");
    EXPECT_EQ(group.run("unlisten", R"({"event":"e","eventId":2})"), "ok null");
    EXPECT_EQ(group.run("emit", R"({"event":"e","payload":"p"})"), "ok null");

    // Four listen scripts plus three emission scripts make seven. Window "main" reaches ids 0
    // (Window main), 1 (AnyLabel main) and 2 (Any), but not 3 (Webview main). The untargeted emit
    // reaches all four and sends a missing payload as null. After id 2 is removed, the last emit
    // reaches 0, 1 and 3.
    auto scripts = group.host->scripts();
    ASSERT_EQ(scripts.size(), 7u);
    EXPECT_TRUE(contains(scripts[4].second, "({ event: 'e', payload: [true] }, [0,1,2])"))
        << scripts[4].second;
    EXPECT_TRUE(contains(scripts[5].second, "({ event: 'e', payload: null }, [0,1,2,3])"))
        << scripts[5].second;
    EXPECT_TRUE(contains(scripts[6].second, "({ event: 'e', payload: \"p\" }, [0,1,3])"))
        << scripts[6].second;
}

TEST(EventCommands, RefusedScriptsFailTheCommand)
{
    EventGroup group;
    // The fake host refuses every evaluation with this message, and the listen command passes the
    // message back as its error.
    group.host->refused_scripts
        = "TypeError: Attempting to define property on object that is not extensible.";
    EXPECT_EQ(group.run("listen", R"({"event":"e","target":{"kind":"Any"},"handler":1})"),
        "error TypeError: Attempting to define property on object that is not extensible.");
    // Nothing was registered, so an emission evaluates nothing.
    group.host->refused_scripts.reset();
    EXPECT_EQ(group.run("emit", R"({"event":"e"})"), "ok null");
    // The one recorded script is the refused listen attempt; the emission added none.
    EXPECT_EQ(group.host->scripts().size(), 1u);

    // The answer is 1, not 0, so the refused listen had still used up id 0.
    EXPECT_EQ(group.run("listen", R"({"event":"e","target":{"kind":"Any"},"handler":1})"), "ok 1");
    group.host->webviews.clear(); // the page's web view is gone
    // An emission whose target web view is no longer known fails the whole command.
    EXPECT_EQ(group.run("emit", R"({"event":"e"})"), "error webview not found");
}

// Payloads pushed into channel_data are fetched by the id that push returned; the id is read from
// the Shell-Channel-Id header, not from the body.
TEST(ChannelCommands, FetchReadsItsHeader)
{
    Groups groups;
    uint32_t id = groups.channel_data->push(ChannelData {BodyKind::RawBytes, "\x01\x02"});
    auto fetch = [&](Headers headers) {
        return describe(groups.call("__SHELL_CHANNEL__", "fetch", Json(nullptr), std::move(headers)));
    };
    EXPECT_EQ(fetch({}), "error missing channel id header");
    // A well-formed id that no push returned is reported as missing data rather than as a bad
    // header.
    EXPECT_EQ(fetch({{"Shell-Channel-Id", "7"}}), "error data not found");
    EXPECT_EQ(fetch({{"Shell-Channel-Id", std::to_string(id)}}), "raw \x01\x02");
}

// Decodes the "onMessage" argument of a "stream" call into a channel; each failure reports the
// argument and the command name.
TEST(ChannelCommands, ChannelArgument)
{
    Groups groups;
    auto open = [&](Json arguments) {
        BridgeRequest request;
        request.body = std::move(arguments);
        // The fields in order are command, request, web view label, window label, rules and
        // answer.
        CommandCall call {"stream", std::move(request), "the-view", "the-window", std::nullopt, Answer({})};
        auto channel = channel_for(
            GroupServices {groups.host, nullptr, std::nullopt, {}, nullptr, groups.channel_data}, call,
            "onMessage");
        // Success renders as "channel <id>", and failure as the error's message.
        return channel ? "channel " + std::to_string(channel->id()) : channel.error().message;
    };
    EXPECT_EQ(open(Json {{"onMessage", "__CHANNEL__:5"}}), "channel 5");
    // The value must be a string beginning with "__CHANNEL__:" followed by a numeric id. A bare
    // number, a non-numeric id or a non-string value each give a different error.
    EXPECT_EQ(open(Json {{"onMessage", "5"}}),
        "invalid args `onMessage` for command `stream`: invalid channel string");
    EXPECT_EQ(open(Json {{"onMessage", "__CHANNEL__:x"}}),
        "invalid args `onMessage` for command `stream`: invalid channel ID");
    EXPECT_EQ(open(Json {{"onMessage", 5}}),
        "invalid args `onMessage` for command `stream`: invalid channel value `5`, expected a string in the "
        "`__CHANNEL__:ID` format");
    EXPECT_EQ(open(Json::object()),
        "invalid args `onMessage` for command `stream`: missing required key onMessage");
}

} // namespace
} // namespace tw::bridge
