/*
 * Tests request dispatch: process_request checks the invoke key, the ACL and the command name
 * before handing a request to its command group. The invoke-key helpers compare keys, format the
 * line logged on a mismatch and limit how often that line is written. A Harness from the test
 * support supplies the context, web view, fake groups and a policy allowing chosen commands. The
 * run helper sends one request and captures its single answer, if any. A last test checks the base
 * URL each frontend source gives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bridge/dispatch.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

using testing::Harness;

// Callback 1 and error 2 are fixed. The origin must be a URL that parses, since the parse result
// is dereferenced directly. The key defaults to the harness's valid one.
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
    // A request answered twice fails here; no answer at all gives an empty result, which is how a
    // dropped request shows.
    EXPECT_LE(answers, 1);
    return answered;
}

// Turns an answer into comparable text: a marker for no answer or for success, otherwise the
// failure value, as it is when a string and as JSON otherwise.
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
    // Remote origins are refused by the ACL for anything not allowed, while local ones reach name
    // lookup, except event listening, which is refused unless allowed. The plugin prefix must be
    // exactly lowercase; the plugin is the first piece and the command the second, so
    // plugin:a|zz|b looks for zz. A name with no second piece looks for an empty command, hence
    // the double space.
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
    // The group receives only the second piece as its command, while the request keeps the full
    // name, together with the window label and the single policy rule that allowed it.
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
    // The channel fetch command needs no policy entry from either origin, and its group gets no
    // rules at all; any other command of that plugin is still refused.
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
    // Empty, plausible-looking and long keys are all dropped with no answer and no group call.
    // Each leaves exactly one mismatch line on stderr, and that line never contains the real key.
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
    // Keys must match byte for byte and in length, so a trailing NUL makes them differ.
    EXPECT_FALSE(invoke_key_matches("abc", std::string_view("abc\0", 4)));
}

TEST(InvokeKey, MismatchLineEscapesWhatThePageSent)
{
    EXPECT_EQ(invoke_key_mismatch_line("plain-KEY.0"),
        "request dropped: its __SHELL_INVOKE_KEY__ \"plain-KEY.0\" (11 bytes) does not match this run's "
        "invoke "
        "key\n");
    // Control bytes, DEL and bytes from 0x80 up are written as lowercase hex escapes, and
    // backslash and quote get a backslash. The byte count is that of the raw key, 7 here.
    std::string line = invoke_key_mismatch_line(std::string("\r\n\0\x7f\x80\\\"", 7));
    EXPECT_EQ(line,
        "request dropped: its __SHELL_INVOKE_KEY__ \"\\x0d\\x0a\\x00\\x7f\\x80\\\\\\\"\" (7 bytes) does not "
        "match "
        "this run's invoke key\n");
}

TEST(InvokeKey, MismatchLineShowsAPrefixAndTheLength)
{
    struct Case {
        std::string key;
        std::string shown;
    };
    const std::string at_limit(kShownKeyBytes, 'k');
    // Up to kShownKeyBytes bytes, 64, are shown; a longer key is cut there and gets an ellipsis
    // plus its full length. Ten million newlines therefore show as 64 escapes of four characters
    // each, which keeps the line within 4 × 64 bytes plus the fixed text.
    const std::vector<Case> cases {
        {at_limit, "\"" + at_limit + "\" (64 bytes)"},
        {at_limit + "x", "\"" + at_limit + "\"... (65 bytes)"},
        {std::string(10'000'000, '\n'),
            "\"" +
                [] {
                    std::string escaped;
                    for (size_t i = 0; i < kShownKeyBytes; ++i)
                        escaped += "\\x0a";
                    return escaped;
                }()
                + "\"... (10000000 bytes)"},
    };
    for (const auto& c : cases) {
        std::string line = invoke_key_mismatch_line(c.key);
        EXPECT_EQ(line,
            "request dropped: its __SHELL_INVOKE_KEY__ " + c.shown
                + " does not match this run's invoke key\n")
            << c.key.size();
        EXPECT_LE(line.size(), 4 * kShownKeyBytes + 120);
    }
}

TEST(InvokeKeyMismatchLog, BurstThenOneLinePerRefillWithASummary)
{
    using namespace std::chrono_literals;
    using Log = InvokeKeyMismatchLog;
    const auto start = Log::Clock::time_point {} + 1h;
    const std::string line = invoke_key_mismatch_line("k");
    Log log;
    // The burst, all at once.
    for (int i = 0; i < Log::kBurst; ++i)
        EXPECT_EQ(log.report("k", start), line) << i;
    // Then nothing, however many come, until a line's worth of time has passed.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(log.report("k", start + Log::kRefill / 2), "");
    // After one refill period the next report writes a line again, preceded by a summary of the
    // 1000 left out. The report after it at the same moment is counted toward the next summary.
    EXPECT_EQ(log.report("k", start + Log::kRefill), invoke_key_left_out_line(1000) + line);
    EXPECT_EQ(log.report("k", start + Log::kRefill), "");
    // flush writes the pending summary, here 1, and clears it, so a second flush writes nothing.
    EXPECT_EQ(log.flush(), invoke_key_left_out_line(1));
    EXPECT_EQ(log.flush(), "");
    // A quiet spell refills the burst, never beyond it.
    const auto later = start + 100 * Log::kRefill;
    for (int i = 0; i < Log::kBurst; ++i)
        EXPECT_EQ(log.report("k", later), line) << i;
    // However long the quiet spell, only kBurst lines come through before suppression resumes.
    EXPECT_EQ(log.report("k", later), "");
    // A clock reading from before the last one adds nothing.
    EXPECT_EQ(log.report("k", start), "");
    // The summary counts both the suppressed later report and the one with the earlier time.
    EXPECT_EQ(log.flush(), invoke_key_left_out_line(2));
}

TEST(InvokeKeyMismatchLog, AFloodWritesABoundedAmount)
{
    using namespace std::chrono_literals;
    InvokeKeyMismatchLog log;
    const auto start = InvokeKeyMismatchLog::Clock::time_point {} + 1h;
    const std::string key(1'000'000, '\x1b');
    size_t written = 0, lines = 0;
    // A million wrong keys over one minute.
    for (int i = 0; i < 1'000'000; ++i) {
        // At 60 µs apart, a million reports span 60 seconds. Each key is a megabyte of escape
        // bytes, yet output stays under 64 KiB because each line shows only a prefix and lines are
        // rate-limited.
        auto text = log.report(key, start + i * 60us);
        written += text.size();
        lines += static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    // The burst and one line (plus its summary) every 6 seconds.
    EXPECT_LE(lines, static_cast<size_t>(InvokeKeyMismatchLog::kBurst + 2 * 10));
    EXPECT_LE(written, 64u * 1024);
}

TEST(AppBaseUrl, DirectoryMeansTheContentOrigin)
{
    // No source, or a frontend directory, maps to the app content origin; a URL source is used
    // unchanged, path and port included.
    EXPECT_EQ(app_base_url(std::nullopt).href(), "appcontent://localhost");
    EXPECT_EQ(app_base_url(config::FrontendSource {config::FrontendDirectory {"../dist"}}).href(),
        "appcontent://localhost");
    EXPECT_EQ(app_base_url(config::FrontendSource {*Url::parse("https://dev.example:8443/app/")}).href(),
        "https://dev.example:8443/app/");
}

} // namespace
} // namespace tw::bridge
