#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "bridge/dispatch.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

using testing::Harness;

BridgeRequest request(std::string command, const char* origin, std::string key = testing::kKey)
{
    return BridgeRequest {
        .command = std::move(command),
        .callback = 1,
        .error = 2,
        .origin = *Url::parse(origin),
        .body = Json::object(),
        .headers = {},
        .invoke_key = std::move(key),
    };
}

// Runs one request and returns its answer, if it got one.
std::optional<BridgeResponse> run(Harness& harness, BridgeRequest bridge_request)
{
    std::optional<BridgeResponse> answered;
    int answers = 0;
    process_request(
        harness.context, harness.webview, std::move(bridge_request), Answer([&](BridgeResponse response) {
            ++answers;
            answered = std::move(response);
        }));
    EXPECT_LE(answers, 1);
    return answered;
}

std::string failure_text(const std::optional<BridgeResponse>& response)
{
    if (!response)
        return "<no answer>";
    const auto* failed = std::get_if<Failure>(&*response);
    if (!failed)
        return "<success>";
    return failed->value.is_string() ? failed->value.get<std::string>() : failed->value.dump();
}

TEST(ProcessRequest, FailureTexts)
{
    struct Case {
        std::vector<std::string> allowed;
        const char* command;
        const char* origin;
        const char* expected;
    };
    const std::vector<Case> cases {
        {{}, "plugin:window|set_title", testing::kRemote,
            "Command plugin:window|set_title not allowed by ACL"},
        {{}, "set_title", testing::kRemote, "Command set_title not allowed by ACL"},
        {{}, "set_title", testing::kLocal, "Command set_title not found"},
        {{}, "plugin:event|listen", testing::kLocal, "Command plugin:event|listen not allowed by ACL"},
        // A scheme the web view serves is local whatever its host.
        {{}, "set_title", "ipc://elsewhere", "Command set_title not found"},
        {{}, "Plugin:window|x", testing::kLocal, "Command Plugin:window|x not found"},
        {{"plugin:nope|x"}, "plugin:nope|x", testing::kLocal, "plugin nope not found"},
        {{"plugin:a|zz|b"}, "plugin:a|zz|b", testing::kLocal, "Command zz not found"},
        {{"plugin:window"}, "plugin:window", testing::kLocal, "Command  not found"},
    };
    for (const auto& test : cases) {
        Harness harness(testing::policy_allowing(test.allowed));
        EXPECT_EQ(failure_text(run(harness, request(test.command, test.origin))), test.expected)
            << test.command;
    }
}

TEST(ProcessRequest, GroupGetsTheSecondPieceOfTheName)
{
    Harness harness(testing::policy_allowing({"plugin:a|b|c"}));
    auto answer = run(harness, request("plugin:a|b|c", testing::kLocal));
    ASSERT_TRUE(answer && std::holds_alternative<JsonSuccess>(*answer));
    ASSERT_EQ(harness.group_a->calls.size(), 1u);
    const auto& call = harness.group_a->calls[0];
    EXPECT_EQ(call.command, "b");
    EXPECT_EQ(call.request.command, "plugin:a|b|c");
    EXPECT_EQ(call.window_label, "main-window");
    ASSERT_TRUE(call.rules.has_value());
    EXPECT_EQ(call.rules->size(), 1u);
}

TEST(ProcessRequest, ChannelFetchPassesThePolicyFromAnyOrigin)
{
    for (const char* origin : {testing::kRemote, testing::kLocal}) {
        Harness harness;
        auto answer = run(harness, request("plugin:__SHELL_CHANNEL__|fetch", origin));
        ASSERT_TRUE(answer && std::holds_alternative<JsonSuccess>(*answer)) << failure_text(answer);
        ASSERT_EQ(harness.channel_group->calls.size(), 1u);
        EXPECT_FALSE(harness.channel_group->calls[0].rules.has_value());
    }
    Harness harness;
    EXPECT_EQ(failure_text(run(harness, request("plugin:__SHELL_CHANNEL__|other", testing::kRemote))),
        "Command plugin:__SHELL_CHANNEL__|other not allowed by ACL");
}

TEST(ProcessRequest, WrongKeyGetsNoAnswerAndOneLine)
{
    for (const char* key : {"", "Hh4k.e-y0123456789AB", "much longer than any key of this run"}) {
        Harness harness(testing::policy_allowing({"plugin:a|b"}));
        ::testing::internal::CaptureStderr();
        auto answer = run(harness, request("plugin:a|b", testing::kLocal, key));
        std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(answer.has_value()) << key;
        EXPECT_TRUE(harness.group_a->calls.empty());
        EXPECT_EQ(written, invoke_key_mismatch_line(key));
        EXPECT_EQ(written.find(testing::kKey), std::string::npos);
    }
}

TEST(InvokeKey, Comparison)
{
    EXPECT_TRUE(invoke_key_matches("abc", "abc"));
    EXPECT_TRUE(invoke_key_matches("", ""));
    EXPECT_FALSE(invoke_key_matches("abc", "abd"));
    EXPECT_FALSE(invoke_key_matches("abc", "Abc"));
    EXPECT_FALSE(invoke_key_matches("abc", "ab"));
    EXPECT_FALSE(invoke_key_matches("abc", "abcd"));
    EXPECT_FALSE(invoke_key_matches("abc", std::string_view("abc\0", 4)));
}

TEST(InvokeKey, MismatchLineEscapesWhatThePageSent)
{
    EXPECT_EQ(invoke_key_mismatch_line("plain-KEY.0"),
        "request dropped: its __SHELL_INVOKE_KEY__ \"plain-KEY.0\" does not match this run's invoke key\n");
    std::string line = invoke_key_mismatch_line(std::string("\r\n\0\x7f\x80\\\"", 7));
    EXPECT_EQ(line,
        "request dropped: its __SHELL_INVOKE_KEY__ \"\\x0d\\x0a\\x00\\x7f\\x80\\\\\\\"\" does not match this "
        "run's "
        "invoke key\n");
}

TEST(AppBaseUrl, DirectoryMeansTheContentOrigin)
{
    EXPECT_EQ(app_base_url(std::nullopt).href(), "appcontent://localhost");
    EXPECT_EQ(app_base_url(config::FrontendSource {config::FrontendDirectory {"../dist"}}).href(),
        "appcontent://localhost");
    EXPECT_EQ(app_base_url(config::FrontendSource {*Url::parse("https://dev.example:8443/app/")}).href(),
        "https://dev.example:8443/app/");
}

} // namespace
} // namespace tw::bridge
