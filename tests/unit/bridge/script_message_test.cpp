/*
 * Tests how a web view's script message becomes a bridge request and how the answer goes back as a
 * script. handle_script_message decodes the text and checks it against the page address and the
 * invoke key. It then runs an allowed command through the harness's command group and answers
 * through runCallback, or it writes a console.error for text it cannot decode.
 * ScriptMessageChannel puts a WebviewIngress in front: on the main thread, each message is charged
 * to a rate and waiting budget before its text is taken. The text is then decoded on the
 * background executor in arrival order, and the command and its answer run on the main executor.
 * Answers meant for a replaced document, or for a web view the host no longer has, are dropped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "bridge/script_message.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

using testing::Harness;
using testing::kKey;

// Builds a valid message with callback id 11, error id 22, a payload object, options holding one
// header and a flag, and the given key, which defaults to the harness key.
Json message(std::string command, std::string origin_key = kKey)
{
    return Json {
        {"cmd", std::move(command)},
        {"callback", 11},
        {"error", 22},
        {"payload", {{"value", 1}}},
        {"options", {{"headers", {{"X-Extra", "1"}}}, {"customProtocolIpcBlocked", true}}},
        {"__SHELL_INVOKE_KEY__", std::move(origin_key)},
    };
}

// The text a console.error script shows.
std::string console_error_text(const std::string& script)
{
    // Returns the string argument of a console.error call, or a marker text for any other script,
    // so that a comparison fails and shows what was written.
    const std::string prefix = "console.error(";
    if (!script.starts_with(prefix) || !script.ends_with(")"))
        return "<not a console error: " + script + ">";
    // The argument is a JSON string literal, so parsing it undoes its escaping.
    return Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1)).get<std::string>();
}

TEST(ScriptMessage, UndecodableMessageShowsJsonErrorInTheConsole)
{
    // Each variant differs from a valid message in one member only, so each case tests one
    // decoding rule.
    auto without = [](const char* member) {
        Json json = message("plugin:a|b");
        json.erase(member);
        return json.dump();
    };
    auto with = [](const char* member, Json value) {
        Json json = message("plugin:a|b");
        json[member] = std::move(value);
        return json.dump();
    };
    // Ids must be whole numbers from 0 to 4294967295: -1, 4294967296 (2^32) and 1.5 each fall
    // outside that range.
    const std::vector<std::pair<const char*, std::string>> cases {
        {"not JSON", "{\"cmd\":"},
        {"not an object", "[1]"},
        {"missing cmd", without("cmd")},
        {"missing callback", without("callback")},
        {"missing error", without("error")},
        {"missing payload", without("payload")},
        {"missing key", without("__SHELL_INVOKE_KEY__")},
        {"cmd not a string", with("cmd", 5)},
        {"negative callback", with("callback", -1)},
        {"callback too large", with("callback", 4294967296ull)},
        {"fractional error", with("error", 1.5)},
        {"options not an object", with("options", "x")},
        {"header not a string", with("options", Json {{"headers", {{"X", 1}}}})},
        {"flag not a boolean", with("options", Json {{"customProtocolIpcBlocked", "yes"}})},
    };
    for (const auto& [name, body] : cases) {
        // A fresh harness for each case keeps the scripts and calls of one case out of the next.
        Harness harness(testing::policy_allowing({"plugin:a|b"}));
        handle_script_message(harness.context, harness.webview, body, testing::kLocal);
        auto scripts = harness.host->scripts();
        ASSERT_EQ(scripts.size(), 1u) << name;
        EXPECT_EQ(scripts[0].first, "main");
        EXPECT_TRUE(console_error_text(scripts[0].second).starts_with("JSON error: "))
            << name << ": " << scripts[0].second;
        // A decoding error must stop the message before any command runs.
        EXPECT_TRUE(harness.group_a->calls.empty()) << name;
    }
}

TEST(ScriptMessage, MissingKeyIsNamedInTheConsoleError)
{
    Harness harness;
    Json json = message("x");
    json.erase("__SHELL_INVOKE_KEY__");
    // There is no allowing policy and the page is remote, yet the missing key is still reported by
    // name, so decoding comes before any access check.
    handle_script_message(harness.context, harness.webview, json.dump(), testing::kRemote);
    auto scripts = harness.host->scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(console_error_text(scripts[0].second), "JSON error: missing field `__SHELL_INVOKE_KEY__`");
}

TEST(ScriptMessage, DecodesTheRequest)
{
    Harness harness(testing::policy_allowing({"plugin:a|b"}));
    // request.origin comes from the document address passed here, not from anything in the
    // message.
    handle_script_message(
        harness.context, harness.webview, message("plugin:a|b").dump(), "appcontent://localhost/page");
    ASSERT_EQ(harness.group_a->calls.size(), 1u);
    const auto& request = harness.group_a->calls[0].request;
    EXPECT_EQ(request.command, "plugin:a|b");
    EXPECT_EQ(request.callback, 11u);
    EXPECT_EQ(request.error, 22u);
    EXPECT_EQ(request.origin.href(), "appcontent://localhost/page");
    EXPECT_EQ(std::get<Json>(request.body), (Json {{"value", 1}}));
    ASSERT_EQ(request.headers.size(), 1u);
    EXPECT_EQ(*request.headers.find("X-Extra"), "1");
    EXPECT_EQ(request.invoke_key, kKey);

    auto scripts = harness.host->scripts();
    ASSERT_EQ(scripts.size(), 1u);
    // The answer goes to callback id 11 and carries the command group's "done" result.
    EXPECT_EQ(scripts[0].second, "window.__SHELL_INTERNALS__.runCallback(11, \"done\")");
}

TEST(ScriptMessage, OptionsMayBeAbsentOrNull)
{
    // Null options, an empty options object and null headers all decode to an empty header set.
    for (Json options : {Json(nullptr), Json::object(), Json {{"headers", nullptr}}}) {
        Harness harness(testing::policy_allowing({"plugin:a|b"}));
        Json json = message("plugin:a|b");
        json["options"] = options;
        handle_script_message(harness.context, harness.webview, json.dump(), testing::kLocal);
        ASSERT_EQ(harness.group_a->calls.size(), 1u) << options;
        EXPECT_TRUE(harness.group_a->calls[0].request.headers.empty());
    }
    Harness harness(testing::policy_allowing({"plugin:a|b"}));
    Json json = message("plugin:a|b");
    json.erase("options");
    handle_script_message(harness.context, harness.webview, json.dump(), testing::kLocal);
    EXPECT_EQ(harness.group_a->calls.size(), 1u);
}

TEST(ScriptMessage, RefusalGoesToTheErrorCallback)
{
    Harness harness;
    // The default harness refuses start_dragging from a remote page, and the refusal text goes to
    // error id 22 as a JSON string.
    handle_script_message(
        harness.context, harness.webview, message("plugin:window|start_dragging").dump(), testing::kRemote);
    auto scripts = harness.host->scripts();
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].second,
        "window.__SHELL_INTERNALS__.runCallback(22, \"Command plugin:window|start_dragging not allowed by "
        "ACL\")");
}

TEST(ScriptMessage, PagesOnInternationalisedHostsAreAnswered)
{
    // Hosts in xn-- form must parse as URLs, so the refusal is answered rather than dropped as it
    // is for an address that does not parse.
    for (const char* document :
        {"https://xn--caf-dma.example/", "https://xn--tm-8ja.xn--v-jga.example/a?b"}) {
        Harness harness;
        handle_script_message(
            harness.context, harness.webview, message("plugin:window|start_dragging").dump(), document);
        auto scripts = harness.host->scripts();
        ASSERT_EQ(scripts.size(), 1u) << document;
        EXPECT_EQ(scripts[0].second,
            "window.__SHELL_INTERNALS__.runCallback(22, \"Command plugin:window|start_dragging not allowed "
            "by "
            "ACL\")");
    }
}

TEST(ScriptMessage, DroppedWithoutAnyScript)
{
    {
        Harness harness;
        // An address that does not parse drops the message without even a console error.
        handle_script_message(harness.context, harness.webview, message("x").dump(), "not a url");
        EXPECT_TRUE(harness.host->scripts().empty());
    }
    {
        Harness harness;
        // With no web views in the host there is nowhere to write, so even undecodable text
        // produces no script.
        harness.host->webviews.clear();
        handle_script_message(harness.context, harness.webview, "garbage", testing::kRemote);
        EXPECT_TRUE(harness.host->scripts().empty());
    }
}

TEST(ScriptMessage, WrongKeyIsReportedOnStandardErrorOnly)
{
    Harness harness;
    ::testing::internal::CaptureStderr();
    handle_script_message(harness.context, harness.webview,
        message("x", "line\nbreak\x1b[2J\xc3\xa9\"").dump(), testing::kRemote);
    std::string written = ::testing::internal::GetCapturedStderr();
    // A wrong key is reported only on standard error and writes nothing to the page.
    EXPECT_TRUE(harness.host->scripts().empty());
    EXPECT_EQ(written,
        "request dropped: its __SHELL_INVOKE_KEY__ \"line\\x0abreak\\x1b[2J\\xc3\\xa9\\\"\" (17 bytes) does "
        "not "
        "match this run's invoke key\n");
}

TEST(AnswerScript, EachKindOfAnswer)
{
    struct Case {
        BridgeResponse answer;
        std::string expected;
    };
    // JSON successes are inserted as their text, raw bytes become an array of numbers from 0 to
    // 255 (empty bytes give []), and a failure goes to the error id. 4294967295 checks that the
    // largest uint32 id prints in full.
    const std::vector<Case> cases {
        {JsonSuccess {"{\"a\":1}"}, "window.__SHELL_INTERNALS__.runCallback(1, {\"a\":1})"},
        {RawSuccess {Bytes("\x00\x7f\xff", 3)}, "window.__SHELL_INTERNALS__.runCallback(1, [0,127,255])"},
        {RawSuccess {}, "window.__SHELL_INTERNALS__.runCallback(1, [])"},
        {failure("it's \"bad\""), "window.__SHELL_INTERNALS__.runCallback(4294967295, \"it's \\\"bad\\\"\")"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(answer_script(1, 4294967295u, test.answer), test.expected);
}

TEST(AnswerScript, UnserialisableFailureSendsTheWritersDescription)
{
    // Even when the failure text cannot be written as JSON, the error callback still receives a
    // string: the writer's description, which names UTF-8.
    std::string script = answer_script(1, 2, failure("\xff"));
    const std::string prefix = "window.__SHELL_INTERNALS__.runCallback(2, ";
    ASSERT_TRUE(script.starts_with(prefix)) << script;
    auto value = Json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1));
    ASSERT_TRUE(value.is_string());
    EXPECT_NE(value.get<std::string>().find("UTF-8"), std::string::npos) << value;
}

// A JSON array text of exactly `size` bytes whose strings hold quotes and backslashes.
std::string json_array_of_size(size_t size)
{
    // The opening element is 11 bytes. Each ,"'" adds 4 while it fits before the closing bracket,
    // and spaces fill the rest: for size 20 the length goes 11, 15, 19, then ']' makes 20.
    std::string text = "[\"it's \\\\ \"";
    while (text.size() + 4 <= size - 1)
        text += ",\"'\"";
    while (text.size() < size - 1)
        text += ' ';
    text += ']';
    return text;
}

TEST(AnswerValue, LargeObjectsAndArraysGoThroughJsonParse)
{
    std::string small = json_array_of_size(10240);
    ASSERT_EQ(small.size(), 10240u);
    // At 10240 bytes the array text is returned unchanged.
    EXPECT_EQ(format_answer_value(small), small);

    std::string large = json_array_of_size(20000);
    ASSERT_EQ(large.size(), 20000u);
    // At 20000 bytes it is wrapped in JSON.parse('...') with every quote and backslash escaped.
    std::string formatted = format_answer_value(large);
    ASSERT_TRUE(formatted.starts_with("JSON.parse('[\"it\\'s \\\\\\\\ \",\"\\'\""))
        << formatted.substr(0, 40);
    ASSERT_TRUE(formatted.ends_with("]')"));
    // Every quote and backslash of the text is escaped, nothing else changes.
    size_t specials = static_cast<size_t>(
        std::count_if(large.begin(), large.end(), [](char c) { return c == '\'' || c == '\\'; }));
    // The only bytes added are the 14 of JSON.parse('') and one backslash for each quote or
    // backslash.
    EXPECT_EQ(formatted.size(), large.size() + specials + std::string("JSON.parse('')").size());

    // Other JSON texts stay literal whatever their size.
    std::string long_string = "\"" + std::string(20000, 'x') + "\"";
    // Only objects and arrays are wrapped: a string value stays literal even at 20000 bytes.
    EXPECT_EQ(format_answer_value(long_string), long_string);
}

TEST(AnswerValue, EscapedFormAtTheLengthLimitStaysLiteral)
{
    std::string large = json_array_of_size(20000);
    // escaped is the length of the escaped text between JSON.parse(' and ').
    size_t escaped = format_answer_value(large).size() - std::string("JSON.parse('')").size();
    // With the second argument equal to that length the text stays literal, and one more switches
    // to JSON.parse, so wrapping needs an escaped text strictly shorter than the limit.
    EXPECT_EQ(format_answer_value(large, escaped), large);
    EXPECT_TRUE(format_answer_value(large, escaped + 1).starts_with("JSON.parse('"));
}

// A message `depth` levels deep (the envelope is the first) and at least
// `size` bytes long, valid in every other way.
std::string message_of(size_t depth, size_t size = 0)
{
    // The payload {"value":1} becomes depth-1 nested arrays around 0, so together with the
    // envelope the text is depth levels deep.
    Json json = message("plugin:a|b");
    std::string text = json.dump();
    std::string payload = "{\"value\":1}";
    std::string nested = std::string(depth - 1, '[') + "0" + std::string(depth - 1, ']');
    text.replace(text.find(payload), payload.size(), nested);
    if (text.size() < size) {
        // The "pad":"...", member adds 9 bytes besides its x's, so the text ends up exactly size
        // bytes; for example, a 300-byte text padded to 310 gets one x. Inserting it after the
        // opening brace keeps the JSON valid.
        std::string padding = "\"pad\":\"" + std::string(size - text.size() - 9, 'x') + "\",";
        text.insert(1, padding);
    }
    return text;
}

TEST(ScriptMessage, SizeAndNestingAreBoundedBeforeDecoding)
{
    struct Case {
        std::string name;
        std::string body;
        std::string error; // empty: decoded and answered
    };
    // The expected texts fix the limits at 1048576 bytes and 128 levels, with the envelope
    // counting as the first level.
    const std::string too_long = "JSON error: message longer than 1048576 bytes";
    const std::string too_deep = "JSON error: message nested deeper than 128 levels";
    // A million unmatched openers must be refused as too deep, not parsed. Brackets and an escaped
    // quote inside a string add no depth. Four stray closers before a 128-level message still end
    // in a JSON error, never in a decoded request.
    const std::vector<Case> cases {
        {"128 levels", message_of(128), ""},
        {"129 levels", message_of(129), too_deep},
        {"a million brackets", std::string(1'000'000, '['), too_deep},
        {"a million objects", std::string(1'000'000, '{'), too_deep},
        {"1 MiB exactly", message_of(2, kMaxScriptMessageBytes), ""},
        {"one byte more", message_of(2, kMaxScriptMessageBytes + 1), too_long},
        // Brackets inside strings are text, escaped quotes do not end them.
        {"brackets in a string",
            [] {
                Json json = message("plugin:a|b");
                json["payload"] = std::string(1000, '[') + "\"" + std::string(1000, '{');
                return json.dump();
            }(),
            ""},
        {"closing brackets first", "]]]]" + message_of(128), "JSON error: "},
    };
    for (const auto& c : cases) {
        Harness harness(testing::policy_allowing({"plugin:a|b"}));
        handle_script_message(harness.context, harness.webview, c.body, testing::kLocal);
        auto scripts = harness.host->scripts();
        ASSERT_EQ(scripts.size(), 1u) << c.name;
        // An empty expected error means the message is decoded and answered with "done".
        if (c.error.empty()) {
            EXPECT_EQ(harness.group_a->calls.size(), 1u) << c.name;
            EXPECT_EQ(scripts[0].second, "window.__SHELL_INTERNALS__.runCallback(11, \"done\")") << c.name;
        } else {
            EXPECT_TRUE(harness.group_a->calls.empty()) << c.name;
            // Only the start of the console text is compared, because the stray-closers case names
            // no particular error.
            EXPECT_TRUE(console_error_text(scripts[0].second).starts_with(c.error))
                << c.name << ": " << scripts[0].second.substr(0, 200);
        }
    }
}

// Connects a channel to an ingress that runs on manual executors, so a test decides when pool work
// and main-thread work run and what time the budget sees.
struct ChannelHarness {
    explicit ChannelHarness(IngressLimits limits = {})
        : harness(testing::policy_allowing({"plugin:a|b"}))
    {
        // The clock lambda reads now, so a test moves time by changing that field, and the last
        // callback counts the ingress's release notices in released.
        ingress = WebviewIngress::create(
            executors.background_executor(), executors.main_executor(), limits, [this] { return now; },
            [this] { ++released; });
        channel = ScriptMessageChannel::create(std::make_shared<BridgeContext>(harness.context),
            std::make_shared<WebviewBinding>(harness.webview), ingress);
        // A channel drops messages until a document is committed, so the harness starts on the
        // local page.
        channel->document_committed(testing::kLocal);
    }
    std::vector<std::string> scripts() const
    {
        std::vector<std::string> texts;
        for (const auto& [label, script] : harness.host->scripts())
            texts.push_back(script);
        return texts;
    }
    // A message as the web-view layer hands it over; the text is taken
    // (and that counted) only if the channel asks.
    void send(const std::string& text, std::optional<size_t> length = std::nullopt)
    {
        // The length is what the channel is told before it takes the text; passing one unlike the
        // text's size charges the budget for any length. The producer also checks that it runs on
        // the main executor.
        channel->receive(length.value_or(text.size()), [this, text] {
            ++taken;
            EXPECT_EQ(executors.where, "main");
            return text;
        });
    }

    Harness harness;
    testing::ManualExecutors executors;
    // Time starts one hour past the clock's epoch, and tests move it forward to refill the budget.
    IngressBudget::Clock::time_point now = IngressBudget::Clock::time_point {} + std::chrono::hours(1);
    std::shared_ptr<WebviewIngress> ingress;
    std::shared_ptr<ScriptMessageChannel> channel;
    int taken = 0;
    int released = 0;
};

std::string message_with_ids(uint32_t callback, size_t size = 0)
{
    Json json = message("plugin:a|b");
    json["callback"] = callback;
    // A nonzero size adds a pad member of that many x's.
    if (size)
        json["pad"] = std::string(size, 'x');
    return json.dump();
}

std::string done(uint32_t callback)
{
    return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(callback) + ", \"done\")";
}

TEST(ScriptMessageChannel, EveryMessageIsDecodedOnThePoolInOrderAndRunOnTheMainThread)
{
    ChannelHarness test;
    test.send(message_with_ids(1, 200000));
    // A short one behind a long one waits for it.
    test.send(message_with_ids(2));
    test.send("{\"cmd\":");
    test.send(message_with_ids(3));
    // The main thread took the texts and nothing more.
    EXPECT_EQ(test.taken, 4);
    EXPECT_TRUE(test.scripts().empty());
    EXPECT_TRUE(test.harness.group_a->calls.empty());
    // All four messages share one background task, so they are decoded in order and a short
    // message cannot overtake a long one.
    EXPECT_EQ(test.executors.background.size(), 1u);
    // Until they are decoded, all four count as waiting.
    EXPECT_EQ(test.ingress->budget->waiting_requests(), 4u);

    // Decoded and checked on the pool; the commands wait for the main thread.
    test.executors.run_background();
    EXPECT_TRUE(test.harness.group_a->calls.empty());
    // After decoding, both waiting counts drop back to zero even though no command has run yet.
    EXPECT_EQ(test.ingress->budget->waiting_requests(), 0u);
    EXPECT_EQ(test.ingress->budget->waiting_bytes(), 0u);
    EXPECT_EQ(test.released, 1); // after the long one only

    test.executors.run_all();
    auto scripts = test.scripts();
    // Answers come in arrival order, with the undecodable message's console error in its own
    // place.
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0], done(1));
    EXPECT_EQ(scripts[1], done(2));
    EXPECT_TRUE(console_error_text(scripts[2]).starts_with("JSON error: ")) << scripts[2];
    EXPECT_EQ(scripts[3], done(3));
    EXPECT_EQ(test.harness.group_a->calls.size(), 3u);
}

TEST(ScriptMessageChannel, TheBudgetCountsEveryMessageAndItsLengthThreeTimesBeforeTheTextIsTaken)
{
    using namespace std::chrono_literals;
    struct Case {
        const char* name;
        IngressLimits limits;
        std::vector<size_t> lengths; // each message's UTF-16 length, in order
        std::vector<bool> admitted;
        std::string refusal;
    };
    const std::string small = message_with_ids(1);
    // Each rate gets a burst equal to its per-second amount.
    auto limits = [](double requests, double bytes, size_t waiting_requests, size_t waiting_bytes) {
        return IngressLimits {requests, requests, bytes, bytes, waiting_requests, waiting_bytes};
    };
    // A message costs three bytes per UTF-16 unit: 1000 units use all 3000, so one more unit is
    // refused, while 999 units use 2997 and leave room for 3. Waiting bytes work the same way,
    // with two 1000-unit messages filling 6000. A length above kMaxScriptMessageBytes is refused
    // whatever the budget, while one exactly at the limit is admitted.
    const std::vector<Case> cases {
        {"count, small ones included", limits(3, 1e9, 100, 1 << 30), {1, 1, 1, 1}, {true, true, true, false},
            "JSON error: too many messages (at most 3 a second)"},
        {"bytes: three a code unit", limits(100, 3000, 100, 1 << 30), {1000, 1}, {true, false},
            "JSON error: too many bytes in messages (at most 3000 a second)"},
        {"bytes at the edge", limits(100, 3000, 100, 1 << 30), {999, 1}, {true, true}, ""},
        {"waiting count", limits(100, 1e9, 2, 1 << 30), {1, 1, 1}, {true, true, false},
            "JSON error: too many messages waiting to be decoded"},
        {"waiting bytes", limits(100, 1e9, 100, 6000), {1000, 1000, 1}, {true, true, false},
            "JSON error: too many messages waiting to be decoded"},
        {"too long, whatever the budget", limits(100, 1e12, 100, size_t(1) << 40),
            {kMaxScriptMessageBytes + 1, kMaxScriptMessageBytes}, {false, true},
            "JSON error: message longer than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        ChannelHarness test(c.limits);
        int expected_taken = 0;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            size_t scripts_before = test.scripts().size();
            // The same small text is sent with the case's length, so the budget is charged for
            // that length rather than the text's.
            test.send(small, c.lengths[i]);
            if (c.admitted[i]) {
                EXPECT_EQ(test.taken, ++expected_taken) << c.name << " #" << i;
                EXPECT_EQ(test.scripts().size(), scripts_before) << c.name << " #" << i;
            } else {
                EXPECT_EQ(test.taken, expected_taken) << c.name << " #" << i;
                // A refusal is written at once, before the text is taken and without waiting for
                // the executors.
                ASSERT_EQ(test.scripts().size(), scripts_before + 1) << c.name << " #" << i;
                EXPECT_EQ(console_error_text(test.scripts().back()), c.refusal) << c.name;
            }
        }
        // Once everything has run, both waiting counts are back to zero.
        test.executors.run_all();
        EXPECT_EQ(test.ingress->budget->waiting_bytes(), 0u) << c.name;
        EXPECT_EQ(test.ingress->budget->waiting_requests(), 0u) << c.name;
    }
}

TEST(ScriptMessageChannel, TheBudgetRefillsWithTimeUpToItsBurst)
{
    using namespace std::chrono_literals;
    // The rate is 10 requests a second with a burst of 5; the byte and waiting limits are too high
    // to matter.
    ChannelHarness test(IngressLimits {10, 5, 1e9, 1e9, 1000, 1 << 30});
    const std::string small = message_with_ids(1);
    for (int i = 0; i < 5; ++i)
        test.send(small);
    // The sixth message is refused because the burst of 5 is spent.
    test.send(small);
    EXPECT_EQ(test.taken, 5);
    // 100 ms at 10 a second refills one message, so only the first of the next two is taken.
    test.now += 100ms; // one more
    test.send(small);
    test.send(small);
    EXPECT_EQ(test.taken, 6);
    // An hour refills only up to the burst of 5, so five of the next six are taken: 6 + 5 = 11.
    test.now += 1h; // never more than the burst
    for (int i = 0; i < 6; ++i)
        test.send(small);
    EXPECT_EQ(test.taken, 11);
    test.executors.run_all();
    EXPECT_EQ(test.harness.group_a->calls.size(), 11u);
}

TEST(ScriptMessageChannel, AnswersToAnEarlierDocumentAreDropped)
{
    ChannelHarness test;
    test.send(message_with_ids(1));
    test.send("not json");
    // The next document is committed while both wait to be decoded.
    test.channel->document_committed("appcontent://localhost/next");
    test.send(message_with_ids(2));
    test.executors.run_all();
    // Message 1 and the undecodable text belonged to the earlier document, so neither the answer
    // nor the console error is written.
    EXPECT_EQ(test.scripts(), std::vector<std::string> {done(2)});
    ASSERT_EQ(test.harness.group_a->calls.size(), 1u);
    EXPECT_EQ(test.harness.group_a->calls[0].request.origin.href(), "appcontent://localhost/next");

    // Admitted before the commit, answered after it: dropped as well.
    test.send(message_with_ids(3));
    // Message 3 is decoded before the commit, but its command has not yet run, and after the
    // commit it is not run at all.
    test.executors.run_background();
    test.channel->document_committed(testing::kLocal);
    test.executors.run_all();
    EXPECT_EQ(test.scripts(), std::vector<std::string> {done(2)});
    EXPECT_EQ(test.harness.group_a->calls.size(), 1u);
}

TEST(ScriptMessageChannel, EachMessageCarriesTheAddressOfItsDocument)
{
    ChannelHarness test(IngressLimits {100, 100, 1e9, 1e9, 100, 1 << 30});
    test.channel->document_committed("https://tidewell.example/a");
    test.send(message_with_ids(1));
    test.channel->document_committed("appcontent://localhost/b");
    test.send(message_with_ids(2));
    test.executors.run_all();
    // Only message 2, sent under the second document, reaches the command group, and it carries
    // that document's address as origin.
    ASSERT_EQ(test.harness.group_a->calls.size(), 1u);
    EXPECT_EQ(test.harness.group_a->calls[0].request.origin.href(), "appcontent://localhost/b");
    EXPECT_EQ(test.harness.group_a->calls[0].request.callback, 2u);
}

TEST(ScriptMessageChannel, ALongAddressIsChargedToTheMessagesThatCopyIt)
{
    // The address is over 10000 bytes, and each message takes its own copy.
    const std::string address = "appcontent://localhost/?" + std::string(10000, 'q');
    ChannelHarness test(IngressLimits {100, 100, 15000, 15000, 100, 1 << 30});
    test.channel->document_committed(address);
    test.send(message_with_ids(1));
    test.send(message_with_ids(2));
    test.executors.run_all();
    auto scripts = test.scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0], done(1));
    EXPECT_EQ(
        console_error_text(scripts[1]), "JSON error: too many bytes in messages (at most 15000 a second)");
    // A wrong key copies nothing and is not charged for it.
    test.now += std::chrono::hours(1);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        test.send(message("plugin:a|b", "wrong").dump());
    test.executors.run_all();
    std::string written = ::testing::internal::GetCapturedStderr();
    // Each wrong-key message is reported once on standard error; a refusal for bytes would have
    // added a console error to the scripts.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3) << written;
    EXPECT_EQ(test.scripts().size(), 2u);
}

TEST(ScriptMessageChannel, DroppedBeforeAnyDocumentOrForAWebViewThatIsGone)
{
    ChannelHarness test;
    auto fresh = ScriptMessageChannel::create(std::make_shared<BridgeContext>(test.harness.context),
        std::make_shared<WebviewBinding>(test.harness.webview), test.ingress);
    // Before any document is committed, the text must not even be taken.
    fresh->receive(10, [] {
        ADD_FAILURE() << "taken before any document";
        return std::string();
    });
    // An address that does not parse leaves the channel dropping messages.
    test.channel->document_committed("not a url");
    test.send(message_with_ids(1));
    test.channel->document_committed(testing::kLocal);
    test.send(message_with_ids(2));
    // Gone while the message was being decoded.
    test.executors.run_background();
    // Removing the web view after decoding drops message 2, and its command never runs.
    test.harness.host->webviews.clear();
    test.executors.run_all();
    test.send(message_with_ids(3));
    // Message 4 is over the length limit, but with no web view its refusal has nowhere to go.
    test.send(message_with_ids(4), kMaxScriptMessageBytes + 1);
    test.executors.run_all();
    EXPECT_TRUE(test.scripts().empty());
    EXPECT_TRUE(test.harness.group_a->calls.empty());
    // Dropped messages still bring the waiting count back to zero.
    EXPECT_EQ(test.ingress->budget->waiting_requests(), 0u);
}

} // namespace
} // namespace tw::bridge
