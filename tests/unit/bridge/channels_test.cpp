/*
 * Tests the channel bridge: decoding channel ids from page values, how a Channel delivers each
 * message to its web view, and how the data queue hands out and gives up entries. A Channel either
 * puts the message inline in a callback script or parks it in a shared queue that the page then
 * fetches. The Channels fixture wires a channel to a fake host with one web view and a queue. It
 * then reads back the scripts the host was asked to run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/channels.h"
#include "bridge_test_support.h"

namespace tw::bridge {
namespace {

using testing::describe;
using testing::FakeHost;

bool contains(const std::string& text, std::string_view part)
{
    return text.find(part) != std::string::npos;
}

TEST(ChannelIds, Decoding)
{
    struct Case {
        Json value;
        std::string expected; // the id, or the error
    };
    // Only the exact, case-sensitive prefix followed by plain decimal digits that fit in 32 bits
    // is accepted, so 4294967295 passes but 4294967296, a sign or a leading space do not. Values
    // that are not strings put their JSON dump in the error.
    const Case cases[] = {
        {"__CHANNEL__:0", "0"},
        {"__CHANNEL__:4294967295", "4294967295"},
        {"__CHANNEL__:4294967296", "invalid channel ID"},
        {"__CHANNEL__:", "invalid channel ID"},
        {"__CHANNEL__:-1", "invalid channel ID"},
        {"__CHANNEL__:12x", "invalid channel ID"},
        {"__CHANNEL__: 12", "invalid channel ID"},
        {"__channel__:12", "invalid channel string"},
        {"12", "invalid channel string"},
        {12, "invalid channel value `12`, expected a string in the `__CHANNEL__:ID` format"},
        {Json {{"id", 1}},
            "invalid channel value `{\"id\":1}`, expected a string in the `__CHANNEL__:ID` format"},
    };
    for (const auto& test : cases) {
        auto id = parse_channel_id(test.value);
        EXPECT_EQ(id ? std::to_string(*id) : id.error().message, test.expected) << test.value.dump();
    }
}

struct Channels {
    Channels() { host->webviews = {"page"}; }

    // Every channel opened here shares the fixture's host and queue, so scripts and queued data
    // from any copy reach the fixture's helpers.
    Channel open(uint32_t callback = 77) { return Channel(callback, "page", host, queue); }

    std::string fetch(std::string_view data_id)
    {
        Headers headers;
        headers.add("shell-channel-id", std::string(data_id));
        // The id travels in the same header that the queued-message script sets, and describe
        // renders the result as text starting with ok, raw or error.
        return describe(fetch_channel_data(*queue, headers));
    }

    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<ChannelDataQueue> queue = std::make_shared<ChannelDataQueue>();
};

TEST(Channels, SmallMessagesInlineLargeOnesQueued)
{
    struct Case {
        const char* name;
        BodyKind kind;
        size_t size;
        bool queued;
    };
    // A body of exactly the limit already goes through the queue, so the inline path only takes
    // sizes strictly below it.
    const Case cases[] = {
        {"JSON just below the limit", BodyKind::JsonText, kInlineJsonLimit - 1, false},
        {"JSON at the limit", BodyKind::JsonText, kInlineJsonLimit, true},
        {"raw just below the limit", BodyKind::RawBytes, kInlineRawLimit - 1, false},
        {"raw at the limit", BodyKind::RawBytes, kInlineRawLimit, true},
    };
    for (const auto& test : cases) {
        Channels c;
        Channel channel = c.open();
        std::string body;
        if (test.kind == BodyKind::JsonText) {
            // A JSON string of exactly `size` bytes, quotes included.
            body = "\"" + std::string(test.size - 2, 'a') + "\"";
            channel.send_json(body);
        } else {
            body = std::string(test.size, '\x01');
            channel.send_raw(body);
        }
        auto scripts = c.host->scripts();
        ASSERT_EQ(scripts.size(), 1u) << test.name;
        EXPECT_EQ(scripts[0].first, "page");
        const std::string& script = scripts[0].second;
        // A queued message leaves a short script that fetches data id 0 and passes the result to
        // callback 77 at index 0. The first fetch returns the body and removes it, so the second
        // finds nothing.
        if (test.queued) {
            EXPECT_LT(script.size(), 1024u) << test.name;
            EXPECT_TRUE(contains(script, "'Shell-Channel-Id': JSON.parse('\"0\"')")) << test.name;
            EXPECT_TRUE(contains(script, "JSON.parse('\"plugin:__SHELL_CHANNEL__|fetch\"')")) << test.name;
            EXPECT_TRUE(contains(script, "bridge.runCallback(77, { message: message, index: 0 })"))
                << test.name;
            EXPECT_FALSE(contains(script, "__RAW_") || contains(script, "__TEMPLATE_")) << test.name;
            EXPECT_EQ(c.fetch("0"), (test.kind == BodyKind::JsonText ? "ok " : "raw ") + body) << test.name;
            EXPECT_EQ(c.fetch("0"), "error data not found") << test.name;
        } else if (test.kind == BodyKind::JsonText) {
            EXPECT_EQ(
                script, "window.__SHELL_INTERNALS__.runCallback(77, { message: " + body + ", index: 0 });");
            EXPECT_EQ(c.fetch("0"), "error data not found");
        } else {
            EXPECT_TRUE(contains(script, "runCallback(77, { message: new Uint8Array([1,1,1,")) << test.name;
            EXPECT_TRUE(contains(script, "1]).buffer, index: 0 });")) << test.name;
        }
    }
}

TEST(Channels, IndexesFollowSendingOrderThenTheEndMark)
{
    Channels c;
    Channel channel = c.open(5);
    Channel copy = channel; // shares the count
    channel.send_json("1");
    copy.send_raw(std::string("\x00\xff", 2));
    ASSERT_TRUE(channel.send(Json(std::string(kInlineJsonLimit, 'x'))));
    EXPECT_FALSE(channel.send(Json("\xff"))); // not serialisable: nothing sent
    copy.close();
    channel.close(); // only once

    auto scripts = c.host->scripts();
    // Four scripts: indexes 0 to 2 for the sends that succeeded (inline, inline, then queued,
    // since the third body plus its quotes exceeds the limit), then the end mark at 3. The failed
    // send used no index, and the second close added nothing.
    ASSERT_EQ(scripts.size(), 4u);
    EXPECT_EQ(scripts[0].second, "window.__SHELL_INTERNALS__.runCallback(5, { message: 1, index: 0 });");
    EXPECT_EQ(scripts[1].second,
        "window.__SHELL_INTERNALS__.runCallback(5, { message: new Uint8Array([0,255]).buffer, index: 1 });");
    EXPECT_TRUE(contains(scripts[2].second, "{ message: message, index: 2 }"));
    EXPECT_EQ(scripts[3].second, "window.__SHELL_INTERNALS__.runCallback(5, { end: true, index: 3 });");
}

TEST(Channels, FetchFailures)
{
    Channels c;
    c.queue->push(ChannelData {BodyKind::JsonText, "[1]"});
    EXPECT_EQ(describe(fetch_channel_data(*c.queue, {})), "error missing channel id header");
    // Ids that are empty, non-numeric, negative, beyond 32 bits or padded count as no header at
    // all. None of them consumes the entry, so id 0 still finds it afterwards.
    for (const char* bad : {"", "abc", "-1", "4294967296", " 0"})
        EXPECT_EQ(c.fetch(bad), "error missing channel id header") << bad;
    EXPECT_EQ(c.fetch("7"), "error data not found");
    EXPECT_EQ(c.fetch("0"), "ok [1]");
}

TEST(Channels, DataIdsCountUp)
{
    ChannelDataQueue queue;
    EXPECT_EQ(queue.push({}), 0u);
    EXPECT_EQ(queue.push({}), 1u);
    ASSERT_TRUE(queue.take(0));
    // Taking id 0 does not free it for the next push.
    EXPECT_EQ(queue.push({}), 2u); // ids are not reused
}

} // namespace
} // namespace tw::bridge
