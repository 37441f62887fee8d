/*
 * Checks the bridge's answer and serialisation helpers: an Answer whose copies share one use, the
 * conversion of failures and successes to JSON text, and the filling of placeholders in script
 * templates. When the JSON writer rejects some text, the helpers return a Failure whose
 * description names UTF-8 instead of throwing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "bridge/protocol.h"
#include "bridge/templates.h"

namespace tw::bridge {
namespace {

TEST(Answer, CopiesShareOneSingleUse)
{
    std::atomic<int> calls = 0;
    // The counter is atomic because all four threads below race to reach the function, and only
    // one call may get through.
    Answer answer([&](BridgeResponse) { ++calls; });
    Answer copy = answer;
    EXPECT_FALSE(copy.answered());
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([i, &answer, &copy] { (i % 2 ? answer : copy)(failure("x")); });
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(calls.load(), 1);
    EXPECT_TRUE(answer.answered());
}

TEST(Answer, ReleasesItsFunctionWhenUsed)
{
    auto owned = std::make_shared<int>(0);
    std::weak_ptr<int> watch = owned;
    // The lambda holds the only owner of the int, so the weak pointer expires only if answering
    // destroys the stored function.
    Answer answer([owned = std::move(owned)](BridgeResponse) {});
    answer(JsonSuccess {"null"});
    EXPECT_TRUE(watch.expired());
}

TEST(Serialise, FailuresAndSuccesses)
{
    EXPECT_EQ(serialise(failure("a\"b")).body, "\"a\\\"b\"");
    EXPECT_EQ(serialise(success(Json {{"x", 1}})).body, "{\"x\":1}");

    // A lone "\xc3" cannot be written as JSON, yet serialise still returns a Failure whose body is
    // a JSON string.
    auto broken = serialise(failure("\xc3"));
    EXPECT_EQ(broken.outcome, Outcome::Failure);
    auto description = Json::parse(broken.body);
    ASSERT_TRUE(description.is_string());
    EXPECT_NE(description.get<std::string>().find("UTF-8"), std::string::npos);

    // success() checks that the value can be serialised and turns one that cannot into the Failure
    // alternative.
    auto unserialisable = success(Json("\xc3"));
    EXPECT_TRUE(std::holds_alternative<Failure>(unserialisable));
}

TEST(FillTemplate, ReplacesEveryPlaceholderOnce)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    // Matching is leftmost, so "___RAW_x__" keeps its extra leading underscore, and "__RAW_xy__"
    // is never read as "__RAW_x__".
    const std::vector<Case> cases {
        {"a __RAW_x__ b __RAW_x__", "a X b X"},
        {"___RAW_x__", "_X"},
        {"__RAW_x____RAW_x__", "XX"},
        {"__RAW_xy__ __RAW_x__", "XY X"},
        {"__RAW_unknown__ __", "__RAW_unknown__ __"},
        // Inserted text is not searched again.
        {"__RAW_inner__", "__RAW_x__"},
        {"", ""},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(fill_template(test.text,
                      {raw_text("__RAW_x__", "X"), raw_text("__RAW_xy__", "XY"),
                          raw_text("__RAW_inner__", "__RAW_x__")}),
            test.expected)
            << test.text;
    }
}

TEST(FillTemplate, TemplateValuesBecomeJsonParseCalls)
{
    struct Case {
        Json value;
        const char* expected;
    };
    const std::vector<Case> cases {
        {"macos", "JSON.parse('\"macos\"')"},
        {"it's a \\ \"test\"", "JSON.parse('\"it\\'s a \\\\\\\\ \\\\\"test\\\\\"\"')"},
        {Json {{"pattern", "brownfield"}}, "JSON.parse('{\"pattern\":\"brownfield\"}')"},
        {"line\nbreak", "JSON.parse('\"line\\\\nbreak\"')"},
    };
    for (const auto& test : cases) {
        // The value is dumped, escaped for a single-quoted literal and wrapped in JSON.parse, so
        // the backslash of a dumped "\n" is doubled again.
        auto substitution = template_value("__TEMPLATE_v__", test.value);
        ASSERT_TRUE(substitution);
        EXPECT_EQ(substitution->text, test.expected);
    }
    // The optional is empty for a value the JSON writer rejects.
    EXPECT_FALSE(template_value("__TEMPLATE_v__", Json("\xff")));
}

TEST(EscapeSingleQuoted, LineBreaksCannotEndTheLiteral)
{
    // Escaping line breaks as \n and \r keeps the single-quoted literal on one line.
    EXPECT_EQ(escape_single_quoted("a\nb\rc'd\\e"), "a\\nb\\rc\\'d\\\\e");
}

} // namespace
} // namespace tw::bridge
